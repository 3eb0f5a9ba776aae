#pragma once
// Brings the policy of which lines become desktop notifications together with the window, the
// chat channels, the game and the notifier: every channel message is offered to the policy,
// held-back lines go out when their channel may notify again.

#include "chat/notificationpolicy.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace korvex {

class ChatChannels;
class DesktopNotifier;

class ChatNotifications final : public QObject {
    Q_OBJECT
public:
    // What the policy needs to know at each line; the window answers.
    using SituationFn = std::function<NotificationPolicy::Situation()>;
    using ClockFn = std::function<std::int64_t()>; // monotonic milliseconds

    // channels and notifier must outlive this object; modes may be null.
    ChatNotifications(ChatChannels& channels, DesktopNotifier& notifier, StateFile* modes,
                      SituationFn situation, QObject* parent = nullptr);
    ~ChatNotifications() override;

    NotificationPolicy& policy() { return m_policy; }
    void setClock(ClockFn clock) { m_clock = std::move(clock); }
    // Shows the held-back lines that are due; the timer's tick, callable by tests.
    void showDue();

private:
    void show(const NotificationThrottle::Notice& notice);
    void armTimer();

    ChatChannels& m_channels;
    DesktopNotifier& m_notifier;
    NotificationPolicy m_policy;
    SituationFn m_situation;
    ClockFn m_clock;
    QTimer m_dueTimer;
};

} // namespace korvex
