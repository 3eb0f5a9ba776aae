/*
 * Spaces out notifications per channel. For each channel name it keeps when the channel last
 * notified, how many lines came since and the newest of them. offer shows a line at once when the
 * channel is free and otherwise counts it. due later sends each channel whose interval has passed
 * as one notice, and nextDueMs tells the caller when to call due. clear drops the waiting lines
 * but keeps the times.
 */
#include "chat/notificationthrottle.h"

#include <algorithm>

namespace korvex {

std::optional<NotificationThrottle::Notice>
NotificationThrottle::offer(const std::string& channel, std::string line, std::int64_t nowMs) {
    // The state is created on first use, and shownOnce false lets the first line through whatever
    // nowMs is, even 0.
    ChannelState& state = m_channels[channel];
    if (state.shownOnce && nowMs - state.lastShownMs < kIntervalMs) {
        ++state.waiting;
        state.newest = std::move(line);
        return std::nullopt;
    }
    // Lines counted while waiting go out as heldBack with this line, so a line arriving after the
    // interval also reports what was skipped.
    Notice notice{channel, std::move(line), state.waiting};
    state.waiting = 0;
    state.newest.clear();
    state.shownOnce = true;
    state.lastShownMs = nowMs;
    return notice;
}

std::vector<NotificationThrottle::Notice> NotificationThrottle::due(std::int64_t nowMs) {
    std::vector<Notice> notices;
    for (auto& [channel, state] : m_channels) {
        if (state.waiting == 0 || nowMs - state.lastShownMs < kIntervalMs)
            continue;
        // The newest waiting line is shown; the others are counted.
        notices.push_back({channel, std::move(state.newest), state.waiting - 1});
        state.waiting = 0;
        state.newest.clear();
        // Moving lastShownMs to now throttles the channel's next line for another full interval.
        state.lastShownMs = nowMs;
    }
    // The map's order is unspecified, so sorting by channel name makes the result order stable.
    std::sort(notices.begin(), notices.end(),
              [](const Notice& a, const Notice& b) { return a.channel < b.channel; });
    return notices;
}

std::optional<std::int64_t> NotificationThrottle::nextDueMs() const {
    std::optional<std::int64_t> next;
    for (const auto& [channel, state] : m_channels) {
        if (state.waiting == 0)
            continue;
        const std::int64_t at = state.lastShownMs + kIntervalMs;
        if (!next || at < *next)
            next = at;
    }
    return next;
}

void NotificationThrottle::clear() {
    // lastShownMs and shownOnce stay, so a channel that just notified is still throttled
    // afterwards.
    for (auto& [channel, state] : m_channels) {
        state.waiting = 0;
        state.newest.clear();
    }
}

} // namespace korvex
