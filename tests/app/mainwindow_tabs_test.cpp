// The main window's channel tabs end to end: long names, leaving a channel, unread and mention
// marks, against a scripted chat server on 127.0.0.1.

#include "app/errorbox.h"
#include "app/mainwindow.h"
#include "channels/channels.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/logview.h"
#include "chat/chatsession.h"
#include "loopbackpeer.h"
#include "windowtest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

using namespace korvex;

namespace {

using test::child;

ChannelTabRow* tabRow(const QWidget& window) {
    return child<ChannelTabRow>(window, QStringLiteral("ChatChannelTabControl"));
}

QString description(QAbstractButton* tab) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tab);
    return iface ? iface->text(QAccessible::Description) : QStringLiteral("<none>");
}

// Index of the first line of a channel's log that ends with `text`.
std::size_t lineEndingWith(const Channel& channel, const std::string& text) {
    for (std::size_t i = 0; i < channel.log.size(); ++i) {
        const std::string& line = channel.log[i];
        if (line.size() >= text.size() &&
            line.compare(line.size() - text.size(), text.size(), text) == 0)
            return i;
    }
    return channel.log.size();
}

} // namespace

class MainWindowTabsTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    AppPaths writeIni(const QByteArray& content) { return test::writeIni(m_dir, content); }
    AppPaths iniFor(const test::LoopbackPeer& peer) {
        return writeIni("[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                        QByteArray::fromStdString(peer.port()) +
                        "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n");
    }
    // Connects the window to the peer and waits until the session is up.
    static bool connectTo(MainWindow& w, test::LoopbackPeer& peer) {
        child<QAction>(w, QStringLiteral("Connect1"))->trigger();
        return peer.accept() &&
               test::waitFor([&] { return child<QAction>(w, "Disconnect1")->isVisible(); });
    }
    // Reads from the peer until `line` has come.
    static bool peerGets(test::LoopbackPeer& peer, std::string& got, const std::string& line) {
        return test::waitFor([&] {
            got += peer.readAvailable();
            return got.find(line) != std::string::npos;
        });
    }

private slots:
    void init() {
        setErrorBoxHandler([](QWidget*, const QString& m) { qWarning("%s", qPrintable(m)); });
    }
    void cleanup() { setErrorBoxHandler({}); }

    void aLongChannelNameNeverWidensTheWindow() {
        MainWindow w(writeIni("[Servers]\nMetaServer.Adress=127.0.0.1\n"), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int width = w.width();
        const std::string name(499, 'x'); // with the "#", the longest name a channel keeps
        QVERIFY(w.channels().addChannel(3));
        w.channels().setChannelName("3 #" + name);
        for (int id = 4; id < 60; ++id) {
            w.channels().addChannel(id);
            w.channels().setChannelName(std::to_string(id) + " #" + std::string(40 + id, 'y'));
        }
        test::drainEvents();
        QTest::qWait(50);
        QCOMPARE(w.width(), width);
        QVERIFY(w.minimumSizeHint().width() <= width);
        // Nothing asks for more than the screen has.
        if (const QScreen* screen = w.screen())
            QVERIFY(w.minimumSizeHint().width() <= screen->availableGeometry().width());
        QCOMPARE(tabRow(w)->caption(1), QString::fromStdString("#" + name));
        QVERIFY(tabRow(w)->tabButton(1)->width() < width / 2);
        // The upper area keeps room for the log under the tabs.
        QVERIFY(tabRow(w)->height() <= ChannelTabRow::kVisibleRows * 40);
        QVERIFY(child<LogView>(w, "DisplayMemo")->height() > tabRow(w)->height());
    }

    void closingATabSendsPartAndTheServerRemovesIt() {
        test::LoopbackPeer peer;
        MainWindow w(iniFor(peer), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(connectTo(w, peer));
        peer.send("/JoinDone 7\r\n/ChanName 7 #Lobby\r\n/JoinDone 8\r\n/ChanName 8 #Clan\r\n");
        QVERIFY(test::waitFor([&] { return tabRow(w)->count() == 3; }));
        QCOMPARE(tabRow(w)->leaveControl(0), nullptr); // "#Korvex" cannot be left
        QVERIFY(!tabRow(w)->isLeavable(0));

        QWidget* close = tabRow(w)->leaveControl(1);
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        std::string got;
        QVERIFY(peerGets(peer, got, "/part 7\r\n"));
        QCOMPARE(tabRow(w)->count(), 3); // the tab stays until the server says it is gone
        peer.send("/PartDone 7\r\n");
        QVERIFY(test::waitFor([&] { return tabRow(w)->count() == 2; }));
        QCOMPARE(tabRow(w)->caption(1), QStringLiteral("#Clan"));

        // The tab's context menu does the same.
        QWidget* clan = tabRow(w)->tabButton(1);
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                clan->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(clan, &byKey);
        auto* action = tabRow(w)->findChild<QAction*>(QStringLiteral("LeaveChannelAction"));
        QVERIFY(action);
        action->trigger();
        QVERIFY(peerGets(peer, got, "/part 8\r\n"));
        QVERIFY(got.find("/part 0") == std::string::npos);
    }

    void withoutAConnectionATabIsSimplyClosed() {
        MainWindow w(writeIni("[Servers]\nMetaServer.Adress=127.0.0.1\n"), 0);
        QVERIFY(w.channels().addChannel(3));
        w.channels().setChannelName("3 #Old");
        QCOMPARE(tabRow(w)->count(), 2);
        emit tabRow(w)->leaveRequested(1);
        QCOMPARE(tabRow(w)->count(), 1);
        QCOMPARE(w.channels().list().findById(3), nullptr);
        emit tabRow(w)->leaveRequested(0); // the system channel stays whatever asks
        QCOMPARE(tabRow(w)->count(), 1);
        QVERIFY(w.channels().list().findById(0));
    }

    void hiddenChannelsAreMarkedAndMentionsMarkedMoreStrongly() {
        test::LoopbackPeer peer;
        MainWindow w(iniFor(peer), 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(connectTo(w, peer));
        peer.send("/Key abcdefgh\r\n");
        std::string got;
        QVERIFY(peerGets(peer, got, "/password "));
        QVERIFY(got.find("/setnick alice ") != std::string::npos);
        QCOMPARE(w.chat().nickInUse(), std::string("alice"));

        peer.send("/JoinDone 5\r\n/ChanName 5 #Lobby\r\n/JoinDone 6\r\n/ChanName 6 #Clan\r\n");
        QVERIFY(test::waitFor([&] { return w.channels().currentChannelId() == 6; }));
        // The user's own line to #Lobby comes back in the server's format, whatever that is:
        // it names the user but is no mention.
        auto* input = child<QLineEdit>(w, "SendEditMemo");
        input->setText(QStringLiteral("/msg:5 me, alice"));
        child<QPushButton>(w, "SendChatMsgButton")->click();
        QVERIFY(peerGets(peer, got, "/msg:5 me, alice\r\n"));
        peer.send("/Msg 5 carol: hi alice\r\n/Msg 5 [carol] anyone?\r\n"
                  "/Msg 5 alice: me, alice\r\n/Msg 6 <dan> seen at once\r\n");
        QAbstractButton* lobby = nullptr;
        QVERIFY(test::waitFor([&] {
            lobby = tabRow(w)->tabButton(1);
            return lobby && tabRow(w)->marks(1).unread() == 3;
        }));
        QCOMPARE(tabRow(w)->marks(1).mentions(), 1u);
        QCOMPARE(description(lobby), QStringLiteral("3 unread, 1 mention"));
        QCOMPARE(description(tabRow(w)->tabButton(2)), QString()); // #Clan is shown
        QTRY_COMPARE(lobby->text(), QStringLiteral("#Lobby (3, 1@)"));

        // A rename of the user carries the mentions over to the new nick.
        peer.send("/Nick alice alicia\r\n/Msg 5 <carol> alicia?\r\n");
        QVERIFY(test::waitFor([&] { return tabRow(w)->marks(1).unread() == 4; }));
        QCOMPARE(description(lobby), QStringLiteral("4 unread, 2 mentions"));

        // Showing the channel clears its marks; the log marks where reading resumes and
        // highlights the lines that name the user.
        QTest::mouseClick(lobby, Qt::LeftButton);
        QCOMPARE(w.channels().currentChannelId(), 5);
        QCOMPARE(description(lobby), QString());
        QTRY_COMPARE(lobby->text(), QStringLiteral("#Lobby"));
        const Channel& channel = *w.channels().list().findById(5);
        auto* log = child<LogView>(w, "DisplayMemo");
        QCOMPARE(log->firstUnreadLine(), lineEndingWith(channel, "carol: hi alice"));
        QVERIFY(log->isHighlighted(lineEndingWith(channel, "carol: hi alice")));
        QVERIFY(log->isHighlighted(lineEndingWith(channel, "<carol> alicia?")));
        QVERIFY(!log->isHighlighted(lineEndingWith(channel, "[carol] anyone?")));
        QVERIFY(!log->isHighlighted(lineEndingWith(channel, "alice: me, alice")));
    }
};

QTEST_MAIN(MainWindowTabsTest)
#include "mainwindow_tabs_test.moc"
