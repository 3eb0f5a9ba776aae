#pragma once
// Which channel messages become desktop notifications, and when: only while the window is not
// active, no game runs and notifications are switched on; per channel as its mode says (every
// line, mentions, never); at most one per channel in 10 seconds, the rest counted into the
// next. The modes live in the state file under "v1.notify.<channel name in hex>".

#include "channels/notifymode.h"
#include "chat/notificationthrottle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class StateFile;

// The key of a channel's mode; names are compared without regard to ASCII case.
std::string notifyModeKey(std::string_view channel);

// A notice's text as a notification shows it: the line without control characters, and how
// many lines it stands for beside itself.
std::string notificationBody(const NotificationThrottle::Notice& notice);

class NotificationPolicy final {
public:
    struct Situation {
        bool enabled = true; // the settings switch
        bool windowActive = false;
        bool gameRunning = false;
    };

    // The modes are read from and written to `modes` (may be null: every channel the default).
    explicit NotificationPolicy(StateFile* modes = nullptr) : m_modes(modes) {}

    NotifyMode mode(std::string_view channel) const;
    // Kept in the state file, which is saved at once.
    void setMode(std::string_view channel, NotifyMode mode);

    // A message written to a channel; the notice to show now, if any.
    std::optional<NotificationThrottle::Notice>
    messageArrived(const std::string& channel, std::string_view message, bool mention,
                   const Situation& situation, std::int64_t nowMs);
    // Held-back lines whose channel may notify again.
    std::vector<NotificationThrottle::Notice> due(const Situation& situation, std::int64_t nowMs);
    std::optional<std::int64_t> nextDueMs() const { return m_throttle.nextDueMs(); }

private:
    bool quiet(const Situation& situation);

    StateFile* m_modes;
    NotificationThrottle m_throttle;
    bool m_holding = false; // the throttle may hold lines back
};

} // namespace korvex
