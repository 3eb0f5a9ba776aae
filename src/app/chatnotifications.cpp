/*
 * Feeds every named chat channel message to the notification policy and shows any notice it
 * returns through the desktop notifier. The constructor registers an observer with the channels
 * and the destructor removes it. Notices the policy holds back are shown by showDue when the
 * single-shot timer fires, and showDue rearms the timer after each batch. Times come from m_clock,
 * which gives monotonic milliseconds unless setClock replaces it.
 */
#include "app/chatnotifications.h"

#include "app/desktopnotifier.h"
#include "channels/channels.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace korvex {

ChatNotifications::ChatNotifications(ChatChannels& channels, DesktopNotifier& notifier,
                                     StateFile* modes, SituationFn situation, QObject* parent)
    : QObject(parent), m_channels(channels), m_notifier(notifier), m_policy(modes),
      m_situation(std::move(situation)) {
    m_clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    m_dueTimer.setSingleShot(true);
    connect(&m_dueTimer, &QTimer::timeout, this, &ChatNotifications::showDue);
    m_channels.setMessageObserver(
        this, [this](const Channel& channel, std::string_view message, bool mention) {
            if (channel.name.empty())
                return; // not named yet: no tab to bring back
            const auto notice =
                m_policy.messageArrived(channel.name, message, mention, m_situation(), m_clock());
            if (notice)
                show(*notice);
            else
                armTimer(); // the line may wait for its channel's next turn
        });
}

ChatNotifications::~ChatNotifications() {
    // Passing null for this owner removes the observer, so the channels stop calling a lambda that
    // captures this object.
    m_channels.setMessageObserver(this, nullptr);
}

void ChatNotifications::show(const NotificationThrottle::Notice& notice) {
    m_notifier.notify(QString::fromLatin1(notice.channel),
                      QString::fromLatin1(notificationBody(notice)));
}

void ChatNotifications::showDue() {
    for (const NotificationThrottle::Notice& notice : m_policy.due(m_situation(), m_clock()))
        show(notice);
    armTimer();
}

void ChatNotifications::armTimer() {
    const std::optional<std::int64_t> next = m_policy.nextDueMs();
    if (!next) {
        m_dueTimer.stop();
        return;
    }
    // A running timer keeps its current wait instead of being restarted for each held line.
    if (m_dueTimer.isActive())
        return;
    // A due time already past gives 0, for example next 900 with the clock at 1000. A due time far
    // ahead is capped at kIntervalMs.
    const std::int64_t wait =
        std::clamp<std::int64_t>(*next - m_clock(), 0, NotificationThrottle::kIntervalMs);
    m_dueTimer.start(static_cast<int>(wait));
}

} // namespace korvex
