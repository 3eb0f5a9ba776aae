// The main window as a player and a screen reader see it.

#include "app/errorbox.h"
#include "app/mainwindow.h"
#include "app/statusbar.h"
#include "browser/serverbrowser.h"
#include "channels/channels.h"
#include "channels/channeltabrow.h"
#include "channels/logview.h"
#include "fakenameserver.h"
#include "loopbackpeer.h"
#include "net/datagramsocket.h"
#include "unansweredport.h"

#include <QGroupBox>
#include <QTreeView>

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace korvex;

namespace {

// The server browser binds any free port, so that tests and a running client do not collide.
constexpr std::uint16_t kAnyPort = 0;

// Walks the accessibility tree depth-first, parent before children, and collects each node's Name
// text; a null interface gives an empty list, and the depth cap of 12 bounds the recursion on deep
// or looping trees.
QStringList accessibleNamesBelow(QAccessibleInterface* iface, int depth = 0) {
    QStringList names;
    if (!iface || depth > 12)
        return names;
    names << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        names << accessibleNamesBelow(iface->child(i), depth + 1);
    return names;
}

// Widgets are private; tests find them by objectName as screen readers do.
template <typename T> T* child(const QWidget& window, const QString& name) {
    // findChild searches all descendants, not just direct children; qFatal ends the whole run when
    // the name is missing, so callers can dereference the result without a null check.
    T* found = window.findChild<T*>(name);
    if (!found)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

// Reads column 0 of whatever model NickListBox shows, so it reports what is on screen rather than
// a channel's user set; with no model the loop guard yields an empty list.
QStringList nickRows(const QWidget& window) {
    QStringList rows;
    const QAbstractItemModel* model = child<QListView>(window, "NickListBox")->model();
    for (int i = 0; model && i < model->rowCount(); ++i)
        rows << model->index(i, 0).data().toString();
    return rows;
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    // Installs itself on the watched widget at construction, so only paints after this point are
    // counted.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    // Counts Paint events and still passes each one through to the base handler, so the widget
    // keeps painting normally.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};

// The system channel's log lines without their time stamps.
std::vector<std::string> systemTexts(MainWindow& w) {
    // Channel 0 is the system channel; if it is absent the result is empty.
    std::vector<std::string> texts;
    if (const Channel* system = w.channels().list().findById(0)) {
        for (const std::string& line : system->log)
            texts.push_back(line.substr(line.find("] ") + 2));
    }
    return texts;
}

} // namespace

// Each private slot is one test case; init and cleanup run around every one of them.
class MainWindowTest final : public QObject {
    Q_OBJECT

private:
    // Holds the ini file, the state file and the channel logs for every test of the run.
    QTemporaryDir m_dir;
    // Messages the error box would have shown, gathered so a test can assert on them.
    QStringList m_errors;

    // Truncates on open, so each call replaces the previous test's ini; the returned paths are the
    // ini file and its directory.
    AppPaths writeIni(const QByteArray& content) {
        const QString ini = m_dir.filePath(QStringLiteral("Korvex.ini"));
        QFile f(ini);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        return AppPaths{ini.toStdString(), m_dir.path().toStdString()};
    }

    AppPaths localIni() {
        // Requests go to the discard port, where no metaserver answers.
        return writeIni("[Servers]\r\nMetaServer.Adress=127.0.0.1\r\nMetaServer.Port=9\r\n"
                        "[Profile]\r\nNick.Primary=alice\r\n");
    }

private slots:
    // Error boxes go into m_errors instead of being shown; each test starts with an empty list.
    void init() {
        m_errors.clear();
        setErrorBoxHandler([this](QWidget*, const QString& m) { m_errors << m; });
    }
    // Removes the handler so nothing is collected between test cases.
    void cleanup() { setErrorBoxHandler({}); }

    void startsWithCaptionMenuTabAndPanels() {
        // Constructed without show(), so the start-up lookups have not answered yet and the panels
        // still hold their initial values.
        MainWindow w(localIni(), kAnyPort);
        // Before the start-up lookups answer: the browser is off, nothing counted yet.
        const QStringList panels{"0", "0", "0", "0", "Update: OFF"};
        // Panels 0 to 4, in order; the last is the browser state.
        for (int i = 0; i < panels.size(); ++i)
            QCOMPARE(child<QLabel>(w, "StatusPanel" + QString::number(i))->text(), panels[i]);
        QCOMPARE(child<QGroupBox>(w, "ServerListGroupBox")->title(),
                 QStringLiteral("Active Servers"));
        // Zero means the browser has not bound a port yet; it is bound only once the start-up
        // finishes.
        QCOMPARE(w.browserBoundPort(), std::uint16_t{0});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Korvex Client Public Beta 4"));
        QCOMPARE(w.size(), QSize(811, 627));
        QVERIFY(m_errors.isEmpty());

        QStringList captions;
        QStringList visible;
        // Disconnect is among the menu actions but hidden until a session starts, hence two
        // separate lists.
        for (QAction* a : w.menuBar()->actions()) {
            captions << a->text();
            if (a->isVisible())
                visible << a->text();
        }
        QCOMPARE(captions,
                 (QStringList{"Connect", "Disconnect", "Settings", "About", "Launch Trevane"}));
        QCOMPARE(visible, (QStringList{"Connect", "Settings", "About", "Launch Trevane"}));

        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->count(), 1);
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->caption(0),
                 QStringLiteral("#Korvex"));
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->currentIndex(), 0);
        QCOMPARE(w.channels().currentChannelId(), 0);

        // Masking with AlignHorizontal_Mask ignores any vertical alignment flags, so only left,
        // right or centre is compared.
        QCOMPARE(child<QLabel>(w, "StatusPanel4")->alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignRight);
        QCOMPARE(child<QLabel>(w, "StatusPanel5")->width(), 50);

        QCOMPARE(child<QListView>(w, "NickListBox")->width(), 130);
        QCOMPARE(child<QLineEdit>(w, "SendEditMemo")->maxLength(), 250);
        QVERIFY(child<QPushButton>(w, "SendChatMsgButton")->isDefault());
        QCOMPARE(child<QPushButton>(w, "SendChatMsgButton")->text(), QStringLiteral("Send"));
        // Once the start-up lookups have answered: the browser runs, the first server-list
        // request (33 bytes) has gone out, the empty list is counted and the record-handle
        // column is hidden.
        QTRY_COMPARE(child<QLabel>(w, "StatusPanel4")->text(), QStringLiteral("Browser: ON"));
        QVERIFY(w.browserBoundPort() != 0);
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->text(), QStringLiteral("33"));
        QCOMPARE(child<QGroupBox>(w, "ServerListGroupBox")->title(),
                 QStringLiteral("Active Servers (0)"));
        QVERIFY(child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
        QVERIFY(child<QTreeView>(w, "Filtered_ServerListView")->isColumnHidden(0));
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(child<QWidget>(w, "BottomPanel")->height(), 354);
        // Either a fixed-pitch font or a monospace style hint is accepted.
        QVERIFY(child<LogView>(w, "DisplayMemo")->font().fixedPitch() ||
                child<LogView>(w, "DisplayMemo")->font().styleHint() == QFont::Monospace);
    }

    void statusBarSettersFillTheirOwnPanels() {
        StatusBar bar;
        // 1 << 40 is 1099511627776, far above the 32-bit range, so a truncating setter would show
        // a different number.
        const qint64 big = qint64{1} << 40; // browser and chat totals are 64-bit
        bar.setBrowserBytesSent(big);
        bar.setBrowserBytesReceived(big + 1);
        bar.setChatBytesSent(7);
        bar.setChatBytesReceived(big + 3);
        bar.setBrowserState(QStringLiteral("Update: ON"));
        bar.setRelease(QStringLiteral("Beta 4"));
        // The expected text in panel order: browser sent, browser received, chat sent, chat
        // received, browser state, release.
        const QStringList expected{QString::number(big),         QString::number(big + 1),
                                   QStringLiteral("7"),          QString::number(big + 3),
                                   QStringLiteral("Update: ON"), QStringLiteral("Beta 4")};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(child<QLabel>(bar, QStringLiteral("StatusPanel%1").arg(i))->text(),
                     expected[i]);
        QCOMPARE(bar.objectName(), QStringLiteral("StatusBar1"));
    }

    void splitterKeepsBottomPanelAtLeast100() {
        // 100 is the lowest height allowed for the bottom panel; 99 is refused.
        QVERIFY(!MainWindow::allowsBottomPanelHeight(99));
        QVERIFY(MainWindow::allowsBottomPanelHeight(100));
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Asks for a 10-pixel bottom panel; the splitter keeps it at 100.
        child<QSplitter>(w, "Splitter1")->setSizes({2000, 10});
        QCOMPARE(child<QSplitter>(w, "Splitter1")->sizes().at(1), 100);
    }

    void unresolvableMetaserverShowsErrorAndWindowStillOpens() {
        // The reserved .invalid name never resolves, so the metaserver lookup must fail.
        MainWindow w(writeIni("[Servers]\nMetaServer.Adress=no-such-host.invalid\n"), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The long timeout covers a name lookup that only fails after the system resolver gives
        // up.
        QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 60000);
        QVERIFY2(m_errors[0].startsWith(
                     "WSocketResolveHost: Cannot convert host address 'no-such-host.invalid'"),
                 qPrintable(m_errors[0]));
        // After the failed lookup the browser stays off and the system tab is still there.
        QCOMPARE(child<QLabel>(w, "StatusPanel4")->text(), QStringLiteral("Update: OFF"));
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->caption(0),
                 QStringLiteral("#Korvex"));
    }

    // A name server that never answers, at start-up and at Connect: the window keeps
    // painting and taking clicks, Disconnect ends the attempt, and closing the window does
    // not wait for the lookups.
    void hangingLookupsLeaveTheWindowResponsive() {
        // Both names hang: meta.test is looked up at start-up, chat.test only when Connect is
        // clicked.
        test::FakeNameServer names;
        names.hang("meta.test");
        names.hang("chat.test");
        auto w = std::make_unique<MainWindow>(
            writeIni("[Servers]\nKorvex.Adress=chat.test\nKorvex.Port=27097\n"
                     "MetaServer.Adress=meta.test\n[Profile]\nNick.Primary=alice\n"),
            kAnyPort);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // One lookup is stuck, so the start-up has not reached the step that hides the
        // record-handle column.
        QVERIFY(names.waitUntilHanging(1));
        QVERIFY(!child<QTreeView>(*w, "ServerListView")->isColumnHidden(0));

        // A 10 ms timer ticking at least five times shows the event loop is not blocked by the
        // pending lookup.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        QTRY_VERIFY(ticks >= 5);

        // Clicks on the menu bar, as a player makes them.
        QMenuBar* menu = w->menuBar();
        // Clicks at the action's rectangle on the menu bar, so the click goes through the menu bar
        // as a real click would.
        auto click = [&](const char* name) {
            QAction* action = child<QAction>(*w, name);
            QVERIFY(action->isVisible() && action->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        };
        click("Connect1");
        QTRY_VERIFY(child<QAction>(*w, "Disconnect1")->isVisible());
        QVERIFY(!child<QAction>(*w, "Connect1")->isVisible());
        // The second hanging lookup is chat.test, started by Connect.
        QVERIFY(names.waitUntilHanging(2));
        const int before = ticks;
        QTRY_VERIFY(ticks >= before + 5);
        // Forcing an update and seeing a paint arrive shows the log view still repaints during the
        // hang.
        PaintCounter paints(child<LogView>(*w, "DisplayMemo"));
        child<LogView>(*w, "DisplayMemo")->update();
        QTRY_VERIFY(paints.count() > 0);
        // Nothing is logged while the chat address is unresolved; the "Connecting to" line comes
        // only after the lookup.
        const std::vector<std::string> waiting = {};
        QCOMPARE(systemTexts(*w), waiting);

        click("Disconnect1");
        QTRY_VERIFY(child<QAction>(*w, "Connect1")->isVisible());
        QVERIFY(child<QAction>(*w, "Connect1")->isEnabled());
        QVERIFY(!child<QAction>(*w, "Disconnect1")->isVisible());
        // Disconnect ends the pending attempt and logs exactly these two lines.
        QCOMPARE(systemTexts(*w), (std::vector<std::string>{"Shutting down", "Session closed"}));

        // Both lookups still hang; the window goes without waiting for them.
        QVERIFY(names.waitUntilHanging(2));
        // Destroying the window must return while both lookups are still hanging.
        w.reset();
        QVERIFY(m_errors.isEmpty());
    }

    // The start-up steps after the lookups run when the answer comes, or stop at its error.
    void startupGoesOnWhenTheMetaserverIsFound() {
        // Runs twice: once with an answer held back by the hang, once with the hang alone, which
        // ends in a lookup error on release.
        for (const bool known : {true, false}) {
            m_errors.clear();
            test::FakeNameServer names;
            if (known)
                names.answer("meta.test", "192.0.2.1");
            names.hang("meta.test");
            MainWindow w(writeIni("[Servers]\nMetaServer.Adress=meta.test\n"), kAnyPort);
            QVERIFY(names.waitUntilHanging(1));
            // The short wait gives any start-up step that ran too early a chance to hide the
            // column before the check.
            QTest::qWait(20);
            QVERIFY(!child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
            names.release();
            if (known) {
                QTRY_VERIFY(child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
                QVERIFY(m_errors.isEmpty());
            } else {
                QTRY_COMPARE(m_errors.size(), 1);
                // The failure text is the exact message the error box receives, error number
                // included.
                QCOMPARE(m_errors[0], QStringLiteral("WSocketResolveHost: Cannot convert host "
                                                     "address 'meta.test', Error #11001"));
                // After the error the start-up stops, so the column stays visible even after
                // waiting.
                QTest::qWait(20);
                QVERIFY(!child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
            }
        }
    }

    // A second copy of the client on the same machine finds the browser's port taken: it
    // says so, its browser stays off and the record-handle column shows; chat works.
    void takenBrowserPortLeavesTheBrowserOff() {
        // Opening on port 0 lets the system pick a free port; passing that port to the window
        // makes its browser bind fail.
        DatagramSocket first;
        first.open(0);
        MainWindow w(localIni(), first.localPort());
        QTRY_COMPARE(m_errors.size(), 1);
        QCOMPARE(m_errors[0], QStringLiteral("winsock.bind failed, error #10048"));
        QCOMPARE(child<QLabel>(w, "StatusPanel4")->text(), QStringLiteral("Update: OFF"));
        // No server-list request could be sent, so the bytes-sent counter stays at zero.
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->text(), QStringLiteral("0"));
        QVERIFY(!w.browser().isRunning());
        QVERIFY(!child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->caption(0),
                 QStringLiteral("#Korvex"));

        // A player list that cannot be sent is reported on the display, in no channel's log.
        w.browser().requestPlayerList("10.0.0.5", "5010");
        QCOMPARE(child<LogView>(w, "DisplayMemo")->visibleLines().last(),
                 QStringLiteral("Failed to send!"));
        QVERIFY(systemTexts(w).empty());
    }

    // The browser's buttons hand the keyboard back to the chat line.
    void browserButtonsReturnFocusToTheChatLine() {
        MainWindow w(localIni(), kAnyPort);
        w.show();
        // Waits for the window to be active, not just exposed, because keyboard focus is only
        // given inside the active window.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_VERIFY(w.browser().isRunning());
        // Update is clicked twice and ends on its first caption; Filters once, so the filter panel
        // ends up shown.
        for (const char* name :
             {"ToggleUpdateButton", "ToggleFiltersButton", "ToggleUpdateButton"}) {
            auto* button = child<QPushButton>(w, name);
            button->setFocus();
            QVERIFY(button->hasFocus());
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(child<QLineEdit>(w, "SendEditMemo")->hasFocus(), name);
        }
        QCOMPARE(child<QPushButton>(w, "ToggleUpdateButton")->text(),
                 QStringLiteral("* Automatic *"));
        QCOMPARE(child<QPushButton>(w, "ToggleFiltersButton")->text(),
                 QStringLiteral("Hide Filters"));
        QVERIFY(child<QWidget>(w, "FilterPanel")->isVisible());
    }

    void numbersUseDotWhateverTheLocale() {
        // If de_DE is installed its comma would make "%.1f" give "1,5"; the asserts then hold only
        // when the window's construction leaves a dot in both C formatting and the default
        // QLocale.
        std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; C stays then
        MainWindow w(localIni(), kAnyPort);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        QCOMPARE(QByteArray(text), QByteArray("1.5"));
        QCOMPARE(QLocale().toString(1.5), QStringLiteral("1.5"));
        bool ok = false;
        QCOMPARE(QLocale().toDouble(QStringLiteral("2.25"), &ok), 2.25);
        QVERIFY(ok);
    }

    void tabsFollowChannelsAndUserSelection() {
        MainWindow w(localIni(), kAnyPort);
        ChatChannels& c = w.channels();
        // addChannel is expected to return true for a new id; the name line is the channel id, a
        // space, then the name.
        QVERIFY(c.addChannel(5));
        c.setChannelName("5 #Lobby");
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->count(), 2);
        // A newly added channel becomes current, so its tab at index 1 is selected.
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->currentIndex(), 1);
        QCOMPARE(c.currentChannelId(), 5);
        // User lines carry the channel id first, as channel names do; the list shows Alice before
        // bob.
        c.addUserToChannel("5 bob");
        c.addUserToChannel("5 Alice");
        QCOMPARE(nickRows(w), (QStringList{"Alice", "bob"}));

        // A click on the first tab shows the system channel again.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The first tab button is the system channel's; a click on it makes channel 0 current, and
        // it has no users.
        auto* first = child<ChannelTabRow>(w, "ChatChannelTabControl")
                          ->findChildren<QAbstractButton*>()
                          .at(0);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(c.currentChannelId(), 0);
        QVERIFY(nickRows(w).isEmpty());

        // Back on the lobby: its users again, in 13-pixel rows; clearing empties the list
        // on screen only.
        QTest::mouseClick(child<ChannelTabRow>(w, "ChatChannelTabControl")
                              ->findChildren<QAbstractButton*>()
                              .at(1),
                          Qt::LeftButton);
        QCOMPARE(nickRows(w), (QStringList{"Alice", "bob"}));
        // Each nick row is 13 pixels high.
        QCOMPARE(child<QListView>(w, "NickListBox")->sizeHintForRow(0), 13);
        // Clearing empties only the view; channel 5 still holds both users.
        c.clearNickList();
        QVERIFY(nickRows(w).isEmpty());
        QCOMPARE(c.list().findById(5)->users->size(), std::size_t{2});
    }

    // A chat server whose host drops the connect: Disconnect in the menu ends the attempt at
    // once, with the menu back to Connect.
    void unansweredConnectIsCancelledFromTheMenu() {
        // A port that accepts no connection, so the connect stays pending until it is cancelled.
        test::UnansweredPort silent;
        QVERIFY(silent.port() != 0);
        const QByteArray ini = "[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                               QByteArray::fromStdString(silent.portText()) +
                               "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n";
        MainWindow w(writeIni(ini));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QMenuBar* menu = w.menuBar();
        auto click = [&](const char* name) {
            QAction* action = child<QAction>(w, name);
            QVERIFY(action->isVisible() && action->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        };
        click("Connect1");
        QTRY_VERIFY(child<QAction>(w, "Disconnect1")->isVisible());
        QVERIFY(!child<QAction>(w, "Connect1")->isVisible());
        // Gives the connect time to start; only the "Connecting to" line has been logged.
        QTest::qWait(100); // the connect is under way and gets no answer
        QCOMPARE(systemTexts(w),
                 std::vector<std::string>{"Connecting to 127.0.0.1:" + silent.portText()});
        click("Disconnect1");
        QTRY_VERIFY(child<QAction>(w, "Connect1")->isVisible());
        QVERIFY(child<QAction>(w, "Connect1")->isEnabled());
        QVERIFY(!child<QAction>(w, "Disconnect1")->isVisible());
        // Cancelling adds the same two lines as a normal disconnect after the connecting line.
        QCOMPARE(systemTexts(w),
                 (std::vector<std::string>{"Connecting to 127.0.0.1:" + silent.portText(),
                                           "Shutting down", "Session closed"}));
        QVERIFY(m_errors.isEmpty());
    }

    void closingWhileConnectedSendsNothingAndLogsNoClose() {
        test::LoopbackPeer peer;
        const QByteArray ini = "[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                               QByteArray::fromStdString(peer.port()) +
                               "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n";
        auto w = std::make_unique<MainWindow>(writeIni(ini), kAnyPort);
        child<QAction>(*w, "Connect1")->trigger();
        QVERIFY(peer.accept());
        QVERIFY(test::waitFor([&] { return child<QAction>(*w, "Disconnect1")->isVisible(); }));
        QVERIFY(!child<QAction>(*w, "Connect1")->isVisible());
        // The peer asks for the protocol and the client answers with one line, compared in full.
        peer.send("/Protocol\r\n");
        std::string got;
        QVERIFY(test::waitFor([&] {
            got += peer.readAvailable();
            return got.find("\r\n") != std::string::npos;
        }));
        QCOMPARE(QByteArray::fromStdString(got), QByteArray("/protocol KX.011\r\n"));

        // Destroying the window while connected; drainEvents handles deferred work so the socket
        // closes and the peer sees the end.
        w.reset();
        test::drainEvents();
        QVERIFY(test::waitFor([&] { return peer.sawEnd(); }));
        // The system channel's log file is in the test directory; it must hold the connect lines
        // and no "Session closed".
        QFile log(m_dir.filePath(QStringLiteral("#Korvex.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.contains("Connecting to 127.0.0.1:"), logged.constData());
        QVERIFY2(logged.contains("Session connected"), logged.constData());
        QVERIFY2(!logged.contains("Session closed"), logged.constData());
    }

    void manyTabsWrapOntoSeveralRows() {
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int oneRow = child<ChannelTabRow>(w, "ChatChannelTabControl")->height();
        // Thirty channels plus the system channel make 31 tabs with long captions, too many for
        // one row.
        for (int id = 1; id <= 30; ++id) {
            w.channels().addChannel(id);
            w.channels().setChannelName(std::to_string(id) + " #channel-number-" +
                                        std::to_string(id));
        }
        // The row must grow to at least three single-row heights once it has relaid its tabs.
        QTRY_VERIFY(child<ChannelTabRow>(w, "ChatChannelTabControl")->height() >= 3 * oneRow);
        // Rows past the few in view scroll; none sticks out at the sides.
        const ChannelTabRow* row = child<ChannelTabRow>(w, "ChatChannelTabControl");
        QCOMPARE(row->count(), 31);
        for (int i = 0; i < row->count(); ++i) {
            const QAbstractButton* b = row->tabButton(i);
            // Each tab's rectangle in row coordinates must lie within the row's width, so no tab
            // is cut off at either side.
            const QRect r(b->mapTo(row, QPoint(0, 0)), b->size());
            QVERIFY2(r.left() >= 0 && r.right() < row->width(), qPrintable(b->text()));
        }
    }

    void controlsAreExposedToScreenReaders() {
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&w);
        QVERIFY(root);
        // The names of every node below the window; each expected caption must appear somewhere
        // among them.
        const QStringList names = accessibleNamesBelow(root);
        for (const char* expected :
             {"Connect", "Settings", "About", "Launch Trevane", "#Korvex", "Send", "Chat input",
              "Nick list", "Active Servers", "Chat log", "Servers", "Filtered servers", "Players",
              "* Automatic *", "Show Filters"})
            QVERIFY2(names.contains(QString::fromLatin1(expected)), expected);

        QAccessibleInterface* tab =
            QAccessible::queryAccessibleInterface(child<ChannelTabRow>(w, "ChatChannelTabControl")
                                                      ->findChildren<QAbstractButton*>()
                                                      .at(0));
        QVERIFY(tab);
        // The first tab is selected because the system channel is current at start-up.
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QVERIFY(tab->state().selected);

        QAccessibleInterface* panel =
            QAccessible::queryAccessibleInterface(child<QLabel>(w, "StatusPanel4"));
        QVERIFY(panel);
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Update: OFF"));
        QCOMPARE(panel->text(QAccessible::Description), QStringLiteral("Server browser"));
    }
};

// Builds the application and runs every private slot of MainWindowTest in declaration order.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
