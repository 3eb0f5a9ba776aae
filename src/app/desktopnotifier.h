#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications): the channel as summary, the line as body, one notification
// per channel that replaces its predecessor, and a default action that brings the window back
// on that channel. Calls are asynchronous, so a slow service never holds up the window. Where
// no service answers: the tray's message where there is a tray, and the taskbar alert.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

class QDBusPendingCallWatcher;
class QSystemTrayIcon;
class QWidget;

namespace korvex {

class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDesktopEntry = "net.trevane.Korvex";
    static constexpr std::size_t kMaxWaiting = 64;

    explicit DesktopNotifier(QWidget& window, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const QString& channel, const QString& body);

signals:
    // The user chose the notification (or the tray message) of this channel.
    void activated(const QString& channel);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void notifyOnBus(const QString& channel, const QString& body);
    void replied(QDBusPendingCallWatcher* call, const QString& channel, const QString& body);
    void fallBack(const QString& channel, const QString& body);

    QWidget& m_window;
    bool m_busChecked = false;
    bool m_onBus = false;
    bool m_markup = false; // the service reads the body as markup
    // Until the service has said whether it reads markup, notifications wait here.
    bool m_capabilitiesKnown = false;
    std::vector<std::pair<QString, QString>> m_waiting;
    QHash<QString, uint> m_idOfChannel;
    QHash<uint, QString> m_channelOfId;
    QPointer<QSystemTrayIcon> m_tray;
    QString m_trayChannel; // whose message the tray shows
};

} // namespace korvex
