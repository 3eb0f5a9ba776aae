#pragma once
// What the user has not seen of a channel: the lines that came while its tab was not shown,
// and how many of them speak to the user. The tab row shows these marks; showing the channel
// clears them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvex {

// Whether a channel message from the server speaks to the user. Set by the chat session, which
// knows the nicks and what the user sent; without one no line does.
using MentionRule = std::function<bool(std::int32_t channelId, std::string_view message)>;
// Whether line `index` of the log on screen is highlighted.
using LineHighlight = std::function<bool(std::size_t index)>;

class ChannelMarks final {
public:
    void lineArrived(bool mention) {
        ++m_unread;
        if (mention)
            ++m_mentions;
    }
    void clear() { *this = ChannelMarks(); }

    std::uint64_t unread() const { return m_unread; }
    std::uint64_t mentions() const { return m_mentions; }
    bool empty() const { return m_unread == 0; }

    // Where the unread lines begin in a log of logSize lines that ends with them; logSize when
    // there are none. Lines that already left the log (scrollback limit) are not counted.
    std::size_t firstUnreadLine(std::size_t logSize) const {
        return m_unread >= logSize ? 0 : logSize - static_cast<std::size_t>(m_unread);
    }

    friend bool operator==(const ChannelMarks&, const ChannelMarks&) = default;

private:
    std::uint64_t m_unread = 0;
    std::uint64_t m_mentions = 0;
};

// The marks in words, as a screen reader says them: "3 unread, 1 mention", "12 unread, 2
// mentions", "4 unread"; empty when there is nothing unread.
std::string marksText(const ChannelMarks& marks);

// The short form a tab shows after its caption: " (3)", " (3, 1@)"; counts above 999 are
// shown as "999+". Empty when there is nothing unread.
std::string marksBadge(const ChannelMarks& marks);

} // namespace korvex
