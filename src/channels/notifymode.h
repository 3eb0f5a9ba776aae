#pragma once
// What of a channel reaches the desktop as a notification while the window is not looked at.
// Chosen per channel in its tab's menu and remembered in the state file.

#include <optional>
#include <string_view>

namespace korvex {

enum class NotifyMode {
    EveryLine, // every message
    Mentions,  // messages that mention the user (the default)
    Never,
};

inline constexpr NotifyMode kDefaultNotifyMode = NotifyMode::Mentions;

// The form kept in the state file.
inline std::string_view notifyModeText(NotifyMode mode) {
    switch (mode) {
    case NotifyMode::EveryLine:
        return "every";
    case NotifyMode::Never:
        return "never";
    case NotifyMode::Mentions:
        break;
    }
    return "mentions";
}

inline std::optional<NotifyMode> parseNotifyMode(std::string_view text) {
    for (NotifyMode mode : {NotifyMode::EveryLine, NotifyMode::Mentions, NotifyMode::Never})
        if (text == notifyModeText(mode))
            return mode;
    return std::nullopt;
}

} // namespace korvex
