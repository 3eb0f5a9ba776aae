/*
 * Sends chat notifications to the freedesktop notification service on the session bus. Where there
 * is no bus or the service does not answer, it falls back to the taskbar alert and a tray message.
 * The first notify looks for the bus, subscribes to the service's ActionInvoked and
 * NotificationClosed signals and asks for its capabilities without waiting; notifications queue in
 * m_waiting until that answer comes. Each Notify reply records the notification id per channel in
 * two hashes, so the channel's next notification replaces the shown one and a click maps back to
 * its channel through activated.
 */
#include "app/desktopnotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>

namespace korvex {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifier::DesktopNotifier(QWidget& window, QObject* parent)
    : QObject(parent), m_window(window) {}

DesktopNotifier::~DesktopNotifier() {
    delete m_tray;
}

// Only the first call sets up the bus; later calls go straight to the fallback, to Notify, or to
// the waiting list.
void DesktopNotifier::notify(const QString& channel, const QString& body) {
    if (!m_busChecked) {
        // The bus is looked for at the first notification, not at start-up.
        m_busChecked = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_onBus = bus.isConnected();
        if (m_onBus) {
            bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
            bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
            QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                              QStringLiteral("GetCapabilities"));
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this,
                    [this](QDBusPendingCallWatcher* call) {
                        const QDBusPendingReply<QStringList> reply = *call;
                        // A failed or unanswered capability request counts as no markup, and the
                        // waiting notifications are still sent.
                        m_markup = reply.isValid() &&
                                   reply.value().contains(QStringLiteral("body-markup"));
                        call->deleteLater();
                        m_capabilitiesKnown = true;
                        // Moving the list out empties m_waiting before sending, so it stays empty
                        // once the capabilities are known.
                        for (const auto& [waitingChannel, waitingBody] :
                             std::exchange(m_waiting, {}))
                            notifyOnBus(waitingChannel, waitingBody);
                    });
        }
    }
    if (!m_onBus) {
        fallBack(channel, body);
        return;
    }
    if (m_capabilitiesKnown) {
        notifyOnBus(channel, body);
        return;
    }
    // One waiting notification per channel is enough: the newest replaces it anyway.
    for (auto& waiting : m_waiting) {
        if (waiting.first == channel) {
            waiting.second = body;
            return;
        }
    }
    // Once kMaxWaiting (64) channels are waiting, a notification for a further channel is dropped
    // until the capabilities arrive.
    if (m_waiting.size() < kMaxWaiting)
        m_waiting.emplace_back(channel, body);
}

void DesktopNotifier::notifyOnBus(const QString& channel, const QString& body) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    // A chat line such as "<bob> hi" is text, not markup.
    const QString shownBody = m_markup ? body.toHtmlEscaped() : body;
    // The arguments follow the Notify method of the freedesktop spec. The channel's last id (0
    // asks for a new notification) makes the service replace that one. The channel is the summary,
    // the action list pairs the key "default" with the label "Show", and -1 leaves the timeout to
    // the server.
    call << QStringLiteral("Korvex") << m_idOfChannel.value(channel, 0u) << QString() << channel
         << shownBody << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << hints
         << qint32(-1);
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, channel, body](QDBusPendingCallWatcher* done) { replied(done, channel, body); });
}

void DesktopNotifier::replied(QDBusPendingCallWatcher* call, const QString& channel,
                              const QString& body) {
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    if (!reply.isValid()) {
        fallBack(channel, body); // no service on this bus
        return;
    }
    const uint id = reply.value();
    const uint before = m_idOfChannel.value(channel, 0u);
    // Example: "#a" had id 5 and the service answers 7, so 5 no longer maps back to "#a"; an
    // unchanged id only rewrites the same entries.
    if (before != 0 && before != id)
        m_channelOfId.remove(before);
    m_idOfChannel.insert(channel, id);
    m_channelOfId.insert(id, channel);
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
    const auto it = m_channelOfId.constFind(id);
    // Ids that match no recorded notification, and actions other than the default one, are
    // ignored.
    if (it != m_channelOfId.constEnd() && action == QStringLiteral("default"))
        emit activated(*it);
}

void DesktopNotifier::notificationClosed(uint id, uint /*reason*/) {
    // A closed notification cannot be replaced; the channel's next one is a new one.
    const auto it = m_channelOfId.find(id);
    if (it == m_channelOfId.end())
        return;
    m_idOfChannel.remove(*it);
    m_channelOfId.erase(it);
}

void DesktopNotifier::fallBack(const QString& channel, const QString& body) {
    // The taskbar alert is given even when a tray message follows.
    QApplication::alert(&m_window);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        // The tray icon is made once and reused; its click reports whichever channel last showed a
        // message.
        m_tray = new QSystemTrayIcon(m_window.windowIcon(), this);
        m_tray->setToolTip(m_window.windowTitle());
        connect(m_tray, &QSystemTrayIcon::messageClicked, this,
                [this] { emit activated(m_trayChannel); });
    }
    m_trayChannel = channel;
    m_tray->show();
    m_tray->showMessage(channel, body, QSystemTrayIcon::Information);
}

} // namespace korvex
