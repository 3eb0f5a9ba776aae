// Desktop notifications of chat lines, end to end: the window against a scripted chat peer and a
// stand-in notification service on a private session bus of its own.

#include "app/chatnotifications.h"
#include "app/errorbox.h"
#include "app/mainwindow.h"
#include "channels/channels.h"
#include "channels/ui/channeltabrow.h"
#include "loopbackpeer.h"
#include "settings/statefile.h"
#include "windowtest.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

using namespace korvex;

namespace {

using test::child;

// What a notification service was asked to show.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    uint id = 0; // the id it answered
};

// Stands in for the desktop's notification service: records each Notify and answers with a new
// id, or the replaced one, as a real service does.
class FakeNotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<NotifyCall> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int /*timeout*/) {
        const uint id = replacesId != 0 ? replacesId : m_nextId++;
        calls.push_back({appName, replacesId, summary, body, actions, hints, id});
        return id;
    }
    QStringList GetCapabilities() {
        return {QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("body-markup")};
    }
    void CloseNotification(uint /*id*/) {}

private:
    uint m_nextId = 41;
};

} // namespace

class NotificationsTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_busAddress;
    FakeNotificationService m_service;
    std::int64_t m_now = 1'000'000; // the notifications' clock

    AppPaths iniFor(const test::LoopbackPeer& peer) {
        return test::writeIni(m_dir, "[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                                         QByteArray::fromStdString(peer.port()) +
                                         "\nMetaServer.Adress=127.0.0.1\n[Profile]\n"
                                         "Nick.Primary=alice\n");
    }
    static bool peerGets(test::LoopbackPeer& peer, std::string& got, const std::string& line) {
        return test::waitFor([&] {
            got += peer.readAvailable();
            return got.find(line) != std::string::npos;
        });
    }
    // A window logged in to the peer, in #Lobby (5) and #Clan (6), #Clan shown; not looked at
    // unless `active` says so.
    bool openWindow(MainWindow& w, test::LoopbackPeer& peer, const bool& active) {
        w.setWindowActiveProbe([&active] { return active; });
        w.notifications().setClock([this] { return m_now; });
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        child<QAction>(w, QStringLiteral("Connect1"))->trigger();
        if (!peer.accept() ||
            !test::waitFor([&] { return child<QAction>(w, "Disconnect1")->isVisible(); }))
            return false;
        peer.send("/Key abcdefgh\r\n");
        std::string got;
        if (!peerGets(peer, got, "/password "))
            return false;
        peer.send("/JoinDone 5\r\n/ChanName 5 #Lobby\r\n/JoinDone 6\r\n/ChanName 6 #Clan\r\n");
        return test::waitFor([&] { return w.channels().currentChannelId() == 6; });
    }
    // Sends a line to #Lobby and waits until the window has it.
    static bool lobbySays(MainWindow& w, test::LoopbackPeer& peer, const std::string& text) {
        peer.send("/Msg 5 " + text + "\r\n");
        return test::waitFor([&] {
            const Channel* lobby = w.channels().list().findById(5);
            return lobby && !lobby->log.empty() && lobby->log.back().ends_with(text);
        });
    }
    // Gives calls on their way through the bus time to arrive.
    void settle() {
        QTest::qWait(200);
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        QTest::qWait(100);
    }

private slots:
    void initTestCase() {
        setErrorBoxHandler([](QWidget*, const QString& m) { qWarning("%s", qPrintable(m)); });
        // A session bus of this test's own, gone with it.
        m_bus.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address"),
                     QStringLiteral("--address=unix:path=") + m_dir.filePath("bus")});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon (Debian package dbus-daemon) is needed");
        QVERIFY(test::waitFor([&] { return m_bus.canReadLine(); }));
        m_busAddress = QString::fromLatin1(m_bus.readLine()).trimmed();
        QVERIFY(!m_busAddress.isEmpty());
        // The client's session bus is this one; nothing asked for a session bus before.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toLatin1());
        QDBusConnection service =
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("fake-service"));
        QVERIFY(service.isConnected());
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
        m_bus.kill();
        m_bus.waitForFinished();
    }
    void init() {
        m_service.calls.clear();
        // Each test starts without what an earlier window remembered (its shown channel).
        QFile::remove(m_dir.filePath(QStringLiteral("Korvex.state")));
    }

    void awayMentionsReachTheServicePerChannelAndItsActionBringsTheChannelBack() {
        test::LoopbackPeer peer;
        MainWindow w(iniFor(peer), 0);
        bool active = false;
        QVERIFY(openWindow(w, peer, active));

        // The user's own line comes back in the server's format: it names the user, but is
        // not a mention; neither is a line that does not name the user.
        child<QLineEdit>(w, "SendEditMemo")->setText(QStringLiteral("/msg:5 alice is back"));
        child<QPushButton>(w, "SendChatMsgButton")->click();
        std::string got;
        QVERIFY(peerGets(peer, got, "/msg:5 alice is back\r\n"));
        QVERIFY(lobbySays(w, peer, "alice: alice is back"));
        QVERIFY(lobbySays(w, peer, "bob: hello all"));
        settle();
        QCOMPARE(m_service.calls.size(), 0u);

        QVERIFY(lobbySays(w, peer, "bob: alice, look"));
        QTRY_COMPARE(m_service.calls.size(), 1u);
        const NotifyCall first = m_service.calls[0];
        QCOMPARE(first.appName, QStringLiteral("Korvex"));
        QCOMPARE(first.summary, QStringLiteral("#Lobby"));
        QCOMPARE(first.body, QStringLiteral("bob: alice, look"));
        QCOMPARE(first.replacesId, 0u);
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("net.trevane.Korvex"));
        QVERIFY(first.actions.contains(QStringLiteral("default")));

        // Another channel has a notification of its own; a later mention in #Lobby replaces
        // that channel's one.
        peer.send("/Msg 6 [carol] see you, Alice\r\n");
        QTRY_COMPARE(m_service.calls.size(), 2u);
        QCOMPARE(m_service.calls[1].summary, QStringLiteral("#Clan"));
        QCOMPARE(m_service.calls[1].body, QStringLiteral("[carol] see you, Alice"));
        QCOMPARE(m_service.calls[1].replacesId, 0u);
        m_now += 11'000;
        QVERIFY(lobbySays(w, peer, "<dave> alice?"));
        QTRY_COMPARE(m_service.calls.size(), 3u);
        QCOMPARE(m_service.calls[2].summary, QStringLiteral("#Lobby"));
        QCOMPARE(m_service.calls[2].replacesId, first.id);
        // The service reads markup: a chat line is text, not tags.
        QCOMPARE(m_service.calls[2].body, QStringLiteral("&lt;dave&gt; alice?"));

        // Choosing the notification brings the window back on #Lobby.
        QCOMPARE(w.channels().currentChannelId(), 6);
        QDBusMessage invoked = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        invoked << first.id << QStringLiteral("default");
        QVERIFY(QDBusConnection(QStringLiteral("fake-service")).send(invoked));
        QTRY_COMPARE(w.channels().currentChannelId(), 5);
    }

    void aBurstOfFortyMentionsGivesAtMostFiveNotifications() {
        test::LoopbackPeer peer;
        MainWindow w(iniFor(peer), 0);
        bool active = false;
        QVERIFY(openWindow(w, peer, active));
        for (int i = 0; i < 40; ++i) {
            QVERIFY(lobbySays(w, peer, "bob: alice " + std::to_string(i)));
            m_now += 250; // 40 lines in 10 seconds
        }
        m_now += 10'000;
        w.notifications().showDue();
        settle();
        QVERIFY(m_service.calls.size() >= 2);
        QVERIFY(m_service.calls.size() <= 5);
        QCOMPARE(m_service.calls.front().body, QStringLiteral("bob: alice 0"));
        QCOMPARE(m_service.calls.back().body.left(12), QStringLiteral("bob: alice 3"));
        QVERIFY(m_service.calls.back().body.endsWith(QStringLiteral(" more lines)")));
        for (std::size_t i = 1; i < m_service.calls.size(); ++i)
            QCOMPARE(m_service.calls[i].replacesId, m_service.calls[0].id);
    }

    void noneWhileTheWindowIsActiveAndEachTabChoosesWhatCounts() {
        test::LoopbackPeer peer;
        MainWindow w(iniFor(peer), 0);
        bool active = true;
        QVERIFY(openWindow(w, peer, active));
        for (int i = 0; i < 40; ++i) {
            QVERIFY(lobbySays(w, peer, "bob: alice " + std::to_string(i)));
            m_now += 1000;
        }
        w.notifications().showDue();
        settle();
        QCOMPARE(m_service.calls.size(), 0u);

        // A channel set to "never" in its tab's menu stays quiet even when away; the choice
        // is kept in the state file.
        active = false;
        auto* row = child<ChannelTabRow>(w, "ChatChannelTabControl");
        QWidget* lobbyTab = row->tabButton(1);
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                lobbyTab->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(lobbyTab, &byKey);
        auto* mentions = row->findChild<QAction*>(QStringLiteral("NotifyMentionsAction"));
        auto* never = row->findChild<QAction*>(QStringLiteral("NotifyNeverAction"));
        QVERIFY(mentions && never);
        QVERIFY(mentions->isChecked());
        QCOMPARE(never->text(), QStringLiteral("Notify: &never"));
        never->trigger();
        QVERIFY(lobbySays(w, peer, "bob: alice, now?"));
        settle();
        QCOMPARE(m_service.calls.size(), 0u);
        StateFile saved(w.stateFile().path());
        saved.load();
        QCOMPARE(saved.value("v1.notify.236c6f626279"), std::optional<std::string>("never"));

        // "every line" on #Clan: any line there, mention or not.
        QWidget* clanTab = row->tabButton(2);
        QContextMenuEvent onClan(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                 clanTab->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(clanTab, &onClan);
        QAction* every = nullptr;
        for (const QMenu* menu : row->findChildren<QMenu*>(QStringLiteral("ChannelTabMenu")))
            if (menu->isVisible())
                every = menu->findChild<QAction*>(QStringLiteral("NotifyEveryLineAction"));
        QVERIFY(every);
        every->trigger();
        peer.send("/Msg 6 <erin> just chatting\r\n");
        QTRY_COMPARE(m_service.calls.size(), 1u);
        QCOMPARE(m_service.calls[0].summary, QStringLiteral("#Clan"));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Not the desktop's session bus: the test's own is set in initTestCase().
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication app(argc, argv);
    NotificationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "notifications_test.moc"
