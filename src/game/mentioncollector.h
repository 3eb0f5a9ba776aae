#pragma once
// Counts the channel messages that mention the user while a game runs, so that one line can
// tell the player afterwards where people spoke to them:
//   "While you were playing: 3 mentions in #Lobby, 1 in #Clan"
// Channels are listed in the order of their first mention. The server's lines are not ours to
// trust, so only the first kMaxChannels channels are named; mentions elsewhere are summed up
// as "N in other channels".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class MentionCollector final {
public:
    static constexpr std::size_t kMaxChannels = 16;

    // Starts a new collection.
    void start();
    // Ends the collection; the summary line, or "" when nobody mentioned the user.
    std::string finish();
    bool isCollecting() const { return m_collecting; }

    // A message in that channel mentioned the user (as the chat decided when it came).
    void noteMention(std::string_view channelName);

    struct ChannelCount {
        std::string channel;
        std::uint64_t mentions = 0;
        bool operator==(const ChannelCount&) const = default;
    };
    const std::vector<ChannelCount>& counts() const { return m_counts; }
    std::uint64_t otherMentions() const { return m_otherMentions; }

private:
    bool m_collecting = false;
    std::vector<ChannelCount> m_counts;
    std::uint64_t m_otherMentions = 0; // in channels past the named ones
};

// The summary line for counts in order; "" when there are none.
std::string mentionSummary(const std::vector<MentionCollector::ChannelCount>& counts,
                           std::uint64_t otherMentions = 0);

} // namespace korvex
