#pragma once
// How often a channel may call the user: at most one desktop notification per channel in any
// 10 seconds. Lines that come within that time are counted, and the count goes out with the
// channel's next notification, at the latest when its 10 seconds are over.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvex {

class NotificationThrottle final {
public:
    static constexpr std::int64_t kIntervalMs = 10'000;

    struct Notice {
        std::string channel;
        std::string line; // the newest line
        int heldBack = 0; // lines of this channel not notified on their own before `line`

        friend bool operator==(const Notice&, const Notice&) = default;
    };

    // A line worth a notification. Returns the notice to show now, or nothing when the
    // channel was notified less than 10 s ago (the line waits, counted, for `due`).
    std::optional<Notice> offer(const std::string& channel, std::string line, std::int64_t nowMs);

    // The held-back lines of the channels whose 10 seconds are over, one notice each.
    std::vector<Notice> due(std::int64_t nowMs);

    // When `due` has something next; nothing when no line waits.
    std::optional<std::int64_t> nextDueMs() const;

    // Forget everything held back (the user looked at the window).
    void clear();

private:
    struct ChannelState {
        std::int64_t lastShownMs = 0;
        bool shownOnce = false;
        int waiting = 0;
        std::string newest;
    };
    std::unordered_map<std::string, ChannelState> m_channels;
};

} // namespace korvex
