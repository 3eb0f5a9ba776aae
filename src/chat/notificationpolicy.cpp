/*
 * Decides for each incoming channel line whether a desktop notification goes out now, and hands
 * over held-back lines later. messageArrived and due both pass through quiet first. quiet drops
 * everything held back once notifications are off, the window is active or a game runs. The
 * channel's mode then filters the line, and the throttle spaces out what remains. Modes go to the
 * state file under a key built from the channel name, and the default mode is never stored.
 */
#include "chat/notificationpolicy.h"

#include "channels/channeltext.h"
#include "settings/statefile.h"

namespace korvex {

std::string notifyModeKey(std::string_view channel) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key = "v1.notify.";
    key.reserve(key.size() + 2 * channel.size());
    // ASCII capitals are folded before each byte becomes two lowercase hex digits, so 'A' (0x41)
    // turns into 0x61 and writes "61". "#Foo" and "#foo" therefore share one key, while bytes
    // above 127 are encoded as they are.
    for (char c : channel) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'Z')
            u = static_cast<unsigned char>(u - 'A' + 'a');
        key += kHex[u >> 4];
        key += kHex[u & 15];
    }
    return key;
}

std::string notificationBody(const NotificationThrottle::Notice& notice) {
    std::string body;
    channeltext::appendVisible(body, notice.line);
    if (notice.heldBack > 0)
        body += " (+" + std::to_string(notice.heldBack) +
                (notice.heldBack == 1 ? " more line)" : " more lines)");
    return body;
}

NotifyMode NotificationPolicy::mode(std::string_view channel) const {
    if (m_modes == nullptr)
        return kDefaultNotifyMode;
    const std::optional<std::string> text = m_modes->value(notifyModeKey(channel));
    // Both a missing value and a text parseNotifyMode rejects give the default mode.
    return text ? parseNotifyMode(*text).value_or(kDefaultNotifyMode) : kDefaultNotifyMode;
}

void NotificationPolicy::setMode(std::string_view channel, NotifyMode mode) {
    if (m_modes == nullptr)
        return;
    const std::string key = notifyModeKey(channel);
    // The default is kept as the absence of the key, so the file lists only channels set to
    // something else.
    if (mode == kDefaultNotifyMode)
        m_modes->remove(key);
    else if (!m_modes->setValue(key, notifyModeText(mode)))
        return;
    // A failed setValue returns early. Otherwise the save runs only when the state file reports
    // itself dirty.
    if (m_modes->isDirty())
        m_modes->save();
}

bool NotificationPolicy::quiet(const Situation& situation) {
    if (situation.enabled && !situation.windowActive && !situation.gameRunning)
        return false;
    // What was held back is stale once the user looks or plays.
    if (m_holding) {
        m_throttle.clear();
        m_holding = false;
    }
    return true;
}

std::optional<NotificationThrottle::Notice>
NotificationPolicy::messageArrived(const std::string& channel, std::string_view message,
                                   bool mention, const Situation& situation, std::int64_t nowMs) {
    if (quiet(situation))
        return std::nullopt;
    const NotifyMode wanted = mode(channel);
    // Never passes nothing, and Mentions passes only lines the caller marked as mentions.
    if (wanted == NotifyMode::Never || (wanted == NotifyMode::Mentions && !mention))
        return std::nullopt;
    std::optional<NotificationThrottle::Notice> notice =
        m_throttle.offer(channel, std::string(message), nowMs);
    // Once a line is held back the flag stays set until quiet clears the throttle, so clear runs
    // only when something may be waiting.
    m_holding = m_holding || !notice;
    return notice;
}

std::vector<NotificationThrottle::Notice> NotificationPolicy::due(const Situation& situation,
                                                                  std::int64_t nowMs) {
    // Held lines are dropped rather than delivered when the user has meanwhile come back or
    // started a game.
    if (quiet(situation))
        return {};
    return m_throttle.due(nowMs);
}

} // namespace korvex
