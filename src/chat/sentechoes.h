#pragma once
// The user's own lines as the server echoes them back. The server's format for a channel line is
// not ours to know ("<alice> hi", "alice: hi", "[alice] hi" ...), so an own line is recognised by
// its text alone: a line that ends with a text the client sent a moment ago is that text's echo.
// Each sent text answers for one echo; texts not echoed within a minute are forgotten.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace korvex {

class SentLineEchoes final {
public:
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::int64_t kForgetAfterMs = 60'000;

    // A text the user sent to channel `channelId`.
    void noteSent(std::int32_t channelId, std::string_view text, std::int64_t nowMs);

    // True when `line`, received in channel `channelId`, is the echo of a sent text; that text
    // is then forgotten, so a later line of the same text from someone else counts as theirs.
    bool takeEcho(std::int32_t channelId, std::string_view line, std::int64_t nowMs);

    std::size_t pendingCount() const { return m_pending.size(); }

private:
    struct Sent {
        std::int32_t channelId;
        std::string text;
        std::int64_t atMs;
    };
    void forgetOld(std::int64_t nowMs);

    std::deque<Sent> m_pending; // oldest first
};

} // namespace korvex
