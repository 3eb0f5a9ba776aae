// The main window as a player and a screen reader see it.

#include "app/errorbox.h"
#include "app/focusring.h"
#include "app/mainwindow.h"
#include "app/numberformat.h"
#include "app/statusbar.h"
#include "browser/serverbrowser.h"
#include "channels/channels.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/logview.h"
#include "chat/latin1guard.h"
#include "fakenameserver.h"
#include "loopbackpeer.h"
#include "net/datagramsocket.h"
#include "unansweredport.h"
#include "windowtest.h"

#include <QGroupBox>
#include <QTreeView>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace korvex;

namespace {

// The server browser binds any free port, so that tests and a running client do not collide.
constexpr std::uint16_t kAnyPort = 0;

// Walks the accessibility tree depth first and collects each node's Name, a parent's name before
// those of its children. A null interface gives an empty list, and so does any depth past 12,
// which bounds the recursion on very deep or looping trees.
QStringList accessibleNamesBelow(QAccessibleInterface* iface, int depth = 0) {
    QStringList names;
    if (!iface || depth > 12)
        return names;
    // Every visited node adds exactly one entry, even an empty name, so the list can hold blanks;
    // callers only test membership.
    names << iface->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        names << accessibleNamesBelow(iface->child(i), depth + 1);
    return names;
}

using test::child;

// Reads the first column of every row of the nick list's model, in the order the view shows them.
// If the view has no model, the list is empty.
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
    // Installs itself as an event filter on the widget at construction, so it counts only paints
    // that arrive while this object lives.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    // Counts the paint and then returns the base class result, which does not swallow the event,
    // so the widget still paints normally.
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
    // Channel 0 is looked up as the system channel. If it is missing, the result is empty, and
    // tests comparing against an empty vector still pass.
    std::vector<std::string> texts;
    if (const Channel* system = w.channels().list().findById(0)) {
        for (const std::string& line : system->log)
            texts.push_back(line.substr(line.find("] ") + 2));
    }
    return texts;
}

// The name of the widget with the keyboard focus.
QString focusName() {
    // An empty name means no widget has focus, which tests can compare against directly.
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

// Reads what the peer received until it holds `line` (CR LF included).
bool peerReceives(test::LoopbackPeer& peer, std::string& got, const std::string& line) {
    // Keeps appending to `got` across polls and across calls, so a line split over two reads is
    // still found. Each search also covers everything received earlier in the test.
    return test::waitFor([&] {
        got += peer.readAvailable();
        return got.find(line) != std::string::npos;
    });
}

} // namespace

// Each private slot is one test case. init and cleanup run around each one, so every case gets a
// fresh error handler and no remembered window state.
class MainWindowTest final : public QObject {
    Q_OBJECT

private:
    // A single temporary directory for the whole test object: the ini files, the Korvex.state file
    // and the channel log files all land here.
    QTemporaryDir m_dir;
    // Collects the messages the window would show in error boxes, so tests can count and compare
    // them without blocking on a dialog.
    QStringList m_errors;

    AppPaths writeIni(const QByteArray& content) { return test::writeIni(m_dir, content); }

    // A window shown, active and connected to the peer, with "#Lobby" (5) and "#Arena" (6)
    // open, #Arena shown and bob and Bobby in it.
    std::unique_ptr<MainWindow> connectedWindow(test::LoopbackPeer& peer) {
        // Every step that can fail returns nullptr instead of aborting, so callers only need
        // QVERIFY(w). Browser port kAnyPort keeps this window from colliding with another client.
        auto w = std::make_unique<MainWindow>(
            writeIni("[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                     QByteArray::fromStdString(peer.port()) +
                     "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n"),
            kAnyPort);
        w->show();
        // Activation is requested explicitly, because keyboard tests built on this window need it
        // to be the active one.
        QApplication::setActiveWindow(w.get());
        if (!QTest::qWaitForWindowActive(w.get()))
            return nullptr;
        // Triggering the action starts the TCP connect, and peer.accept() then waits for it to
        // arrive at the scripted server.
        child<QAction>(*w, "Connect1")->trigger();
        if (!peer.accept())
            return nullptr;
        // The script opens two channels and then puts three users into channel 6. The wait below
        // relies on the last joined channel, 6, becoming the shown one.
        peer.send("/JoinDone 5\r\n/ChanName 5 #Lobby\r\n/JoinDone 6\r\n/ChanName 6 #Arena\r\n"
                  "/Join 6 bob\r\n/Join 6 Bobby\r\n/Join 6 carol\r\n");
        // Polls until channel 6 exists with all three users and is current. If either condition is
        // missing, the window is dropped and nullptr is returned.
        const bool ready = test::waitFor([&] {
            const Channel* arena = w->channels().list().findById(6);
            return arena && arena->users->size() == 3 && w->channels().currentChannelId() == 6;
        });
        return ready ? std::move(w) : nullptr;
    }

    // Uses CRLF line endings, unlike the other ini texts, so the reader is exercised with both
    // endings.
    AppPaths localIni() {
        // Requests go to the discard port, where no metaserver answers.
        return writeIni("[Servers]\r\nMetaServer.Adress=127.0.0.1\r\nMetaServer.Port=9\r\n"
                        "[Profile]\r\nNick.Primary=alice\r\n");
    }

private slots:
    // Removing the state file makes sizes and splitter positions start from defaults;
    // startsWithCaptionMenuTabAndPanels relies on this for the 811 by 627 check.
    void init() {
        // Every test starts from a window without remembered state.
        QFile::remove(m_dir.filePath(QStringLiteral("Korvex.state")));
        m_errors.clear();
        // The handler captures `this`, so cleanup must replace it before the test object is gone;
        // it does so with an empty handler.
        setErrorBoxHandler([this](QWidget*, const QString& m) { m_errors << m; });
    }
    void cleanup() { setErrorBoxHandler({}); }

    // Checks are made twice: once straight after construction, before any lookup answers, and
    // again with QTRY once the start-up steps have run.
    void startsWithCaptionMenuTabAndPanels() {
        MainWindow w(localIni(), kAnyPort);
        // Before the start-up lookups answer: the browser is off, nothing counted yet.
        const QStringList panels{"0", "0", "0", "0", "Update: OFF"};
        // Panels 0 to 3 are the byte counters and panel 4 is the browser state.
        for (int i = 0; i < panels.size(); ++i)
            QCOMPARE(child<QLabel>(w, "StatusPanel" + QString::number(i))->text(), panels[i]);
        QCOMPARE(child<QGroupBox>(w, "ServerListGroupBox")->title(),
                 QStringLiteral("Active Servers"));
        // Zero here means the browser has not bound a port yet. With kAnyPort, a real port appears
        // only after the start-up lookups.
        QCOMPARE(w.browserBoundPort(), std::uint16_t{0});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Korvex Client Public Beta 4"));
        // This holds only because init removed the remembered state for this window.
        QCOMPARE(w.size(), QSize(811, 627));
        QVERIFY(m_errors.isEmpty());

        QStringList captions;
        QStringList visible;
        // Takes the menu bar's actions in order. The hidden Disconnect is still in `captions` but
        // missing from `visible`.
        for (QAction* a : w.menuBar()->actions()) {
            // Copies the text and strips the '&' markers, so "&Connect" compares as "Connect".
            const QString caption = QString(a->text()).remove(QLatin1Char('&')); // mnemonics
            captions << caption;
            if (a->isVisible())
                visible << caption;
        }
        QCOMPARE(captions,
                 (QStringList{"Connect", "Disconnect", "Settings", "About", "Launch Trevane"}));
        QCOMPARE(visible, (QStringList{"Connect", "Settings", "About", "Launch Trevane"}));

        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->count(), 1);
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->caption(0),
                 QStringLiteral("#Korvex"));
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->currentIndex(), 0);
        QCOMPARE(w.channels().currentChannelId(), 0);

        // Masks off the vertical bits, so only the horizontal alignment is compared.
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
        // Nonzero now because the operating system assigned a port once the browser started.
        QVERIFY(w.browserBoundPort() != 0);
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->text(), QStringLiteral("33"));
        QCOMPARE(child<QGroupBox>(w, "ServerListGroupBox")->title(),
                 QStringLiteral("Active Servers (0)"));
        QVERIFY(child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
        QVERIFY(child<QTreeView>(w, "Filtered_ServerListView")->isColumnHidden(0));
        QVERIFY(m_errors.isEmpty());
        // The bottom panel's height depends on default splitter sizes, which init guarantees by
        // removing the state file.
        QCOMPARE(child<QWidget>(w, "BottomPanel")->height(), 354);
        // Either flag is accepted, because a platform may satisfy a monospace request with a font
        // that reports only one of the two.
        QVERIFY(child<LogView>(w, "DisplayMemo")->font().fixedPitch() ||
                child<LogView>(w, "DisplayMemo")->font().styleHint() == QFont::Monospace);
    }

    // Builds a bare StatusBar without a window, so each setter can be checked against its own
    // panel.
    void statusBarSettersFillTheirOwnPanels() {
        StatusBar bar;
        // 1 << 40 is 1099511627776, well past 32-bit range, so a truncated counter would show a
        // different number.
        const qint64 big = qint64{1} << 40; // browser and chat totals are 64-bit
        bar.setBrowserBytesSent(big);
        bar.setBrowserBytesReceived(big + 1);
        bar.setChatBytesSent(7);
        bar.setChatBytesReceived(big + 3);
        bar.setBrowserState(QStringLiteral("Update: ON"));
        bar.setRelease(QStringLiteral("Beta 4"));
        // Panel order follows the setters: 0 and 1 are browser sent and received, 2 and 3 are chat
        // sent and received, 4 is the browser state and 5 is the release.
        const QStringList expected{QString::number(big),         QString::number(big + 1),
                                   QStringLiteral("7"),          QString::number(big + 3),
                                   QStringLiteral("Update: ON"), QStringLiteral("Beta 4")};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(child<QLabel>(bar, QStringLiteral("StatusPanel%1").arg(i))->text(),
                     expected[i]);
        QCOMPARE(bar.objectName(), QStringLiteral("StatusBar1"));
    }

    // The static check sets the boundary: 99 is refused and 100 allowed.
    void splitterKeepsBottomPanelAtLeast100() {
        QVERIFY(!MainWindow::allowsBottomPanelHeight(99));
        QVERIFY(MainWindow::allowsBottomPanelHeight(100));
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Asks for a 10-pixel bottom panel; the splitter clamps it to the 100 that the rule
        // allows.
        child<QSplitter>(w, "Splitter1")->setSizes({2000, 10});
        QCOMPARE(child<QSplitter>(w, "Splitter1")->sizes().at(1), 100);
    }

    void unresolvableMetaserverShowsErrorAndWindowStillOpens() {
        // ".invalid" never resolves, so the start-up lookup always fails.
        MainWindow w(writeIni("[Servers]\nMetaServer.Adress=no-such-host.invalid\n"), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Allows up to 60 s, because a system resolver may take long before it reports failure.
        QTRY_COMPARE_WITH_TIMEOUT(m_errors.size(), 1, 60000);
        // Only the prefix is fixed, because the tail carries an error number. On failure, the
        // whole message is printed.
        QVERIFY2(m_errors[0].startsWith(
                     "WSocketResolveHost: Cannot convert host address 'no-such-host.invalid'"),
                 qPrintable(m_errors[0]));
        // The browser stays off after the failed lookup, but the tab row is still built.
        QCOMPARE(child<QLabel>(w, "StatusPanel4")->text(), QStringLiteral("Update: OFF"));
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->caption(0),
                 QStringLiteral("#Korvex"));
    }

    // A name server that never answers, at start-up and at Connect: the window keeps
    // painting and taking clicks, Disconnect ends the attempt, and closing the window does
    // not wait for the lookups.
    void hangingLookupsLeaveTheWindowResponsive() {
        // The fake name server holds both names unanswered: meta.test for start-up and chat.test
        // for Connect.
        test::FakeNameServer names;
        names.hang("meta.test");
        names.hang("chat.test");
        auto w = std::make_unique<MainWindow>(
            writeIni("[Servers]\nKorvex.Adress=chat.test\nKorvex.Port=27097\n"
                     "MetaServer.Adress=meta.test\n[Profile]\nNick.Primary=alice\n"),
            kAnyPort);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // One hanging query means the start-up lookup is pending.
        QVERIFY(names.waitUntilHanging(1));
        // The column is still shown, because hiding it is one of the start-up steps that wait for
        // the lookup.
        QVERIFY(!child<QTreeView>(*w, "ServerListView")->isColumnHidden(0));

        // A 10 ms timer that must keep firing proves the event loop is not blocked by the pending
        // lookup.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        QTRY_VERIFY(ticks >= 5);

        // Clicks on the menu bar, as a player makes them.
        QMenuBar* menu = w->menuBar();
        // Clicks the menu bar at the centre of the action's geometry, as a mouse would. A failed
        // QVERIFY inside the lambda leaves only the lambda, not the test.
        auto click = [&](const char* name) {
            QAction* action = child<QAction>(*w, name);
            QVERIFY(action->isVisible() && action->isEnabled());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        };
        click("Connect1");
        QTRY_VERIFY(child<QAction>(*w, "Disconnect1")->isVisible());
        QVERIFY(!child<QAction>(*w, "Connect1")->isVisible());
        // A second hanging query shows that Connect started its own lookup for chat.test.
        QVERIFY(names.waitUntilHanging(2));
        // Ticks are counted again after Connect, to show the loop still runs while both lookups
        // hang.
        const int before = ticks;
        QTRY_VERIFY(ticks >= before + 5);
        // Forces a repaint and waits for the paint event to arrive, so the log view still paints
        // during the lookup.
        PaintCounter paints(child<LogView>(*w, "DisplayMemo"));
        child<LogView>(*w, "DisplayMemo")->update();
        QTRY_VERIFY(paints.count() > 0);
        const std::vector<std::string> waiting = {};
        // While the chat host is unresolved, the system channel has no line yet, not even a
        // connecting notice.
        QCOMPARE(systemTexts(*w), waiting);

        click("Disconnect1");
        QTRY_VERIFY(child<QAction>(*w, "Connect1")->isVisible());
        QVERIFY(child<QAction>(*w, "Connect1")->isEnabled());
        QVERIFY(!child<QAction>(*w, "Disconnect1")->isVisible());
        // Disconnect logs exactly these two lines, with nothing from the aborted connect.
        QCOMPARE(systemTexts(*w), (std::vector<std::string>{"Shutting down", "Session closed"}));

        // Both lookups still hang; the window goes without waiting for them.
        QVERIFY(names.waitUntilHanging(2));
        // Destroys the window while both lookups still hang; the test returns only if destruction
        // does not block on them.
        w.reset();
        QVERIFY(m_errors.isEmpty());
    }

    // The start-up steps after the lookups run when the answer comes, or stop at its error.
    void startupGoesOnWhenTheMetaserverIsFound() {
        // Runs once with a name that resolves and once without. Each pass gets its own name server
        // and window.
        for (const bool known : {true, false}) {
            m_errors.clear();
            test::FakeNameServer names;
            // The answer is registered first, and the hang holds it back until release(). Without
            // an answer, release() lets the failure through.
            if (known)
                names.answer("meta.test", "192.0.2.1");
            names.hang("meta.test");
            MainWindow w(writeIni("[Servers]\nMetaServer.Adress=meta.test\n"), kAnyPort);
            QVERIFY(names.waitUntilHanging(1));
            // A short pause shows that nothing advances while the query hangs.
            QTest::qWait(20);
            QVERIFY(!child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
            names.release();
            if (known) {
                // After release, the start-up steps run, and the hidden column shows they did.
                QTRY_VERIFY(child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
                QVERIFY(m_errors.isEmpty());
            } else {
                QTRY_COMPARE(m_errors.size(), 1);
                // The failure text must match exactly, error number included.
                QCOMPARE(m_errors[0], QStringLiteral("WSocketResolveHost: Cannot convert host "
                                                     "address 'meta.test', Error #11001"));
                // Waits again to confirm the start-up steps stay skipped after the error.
                QTest::qWait(20);
                QVERIFY(!child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
            }
        }
    }

    // A second copy of the client on the same machine finds the browser's port taken: it
    // says so and what that means, its browser stays off and the record-handle column stays
    // hidden; chat works.
    void takenBrowserPortLeavesTheBrowserOff() {
        // Binds a socket to a free port first and hands that port to the window, so the window's
        // browser bind must collide.
        DatagramSocket first;
        first.open(0);
        MainWindow w(localIni(), first.localPort());
        QTRY_COMPARE(m_errors.size(), 1);
        const QString explanation =
            QStringLiteral("UDP port %1 is in use, most likely by another Korvex Client on this "
                           "computer, so this window chats but shows no server list.")
                .arg(first.localPort());
        // The bind error comes first, then a blank line, then the explanation with the port number
        // filled in.
        QCOMPARE(m_errors[0], "winsock.bind failed, error #10048\n\n" + explanation);
        // The same explanation goes to the system channel, prefixed with "** " and time-stamped
        // like any other line.
        QCOMPARE(systemTexts(w), std::vector<std::string>{"** " + explanation.toStdString()});
        QCOMPARE(child<QLabel>(w, "StatusPanel4")->text(), QStringLiteral("Update: OFF"));
        // No server-list request went out, so the browser's sent counter stays at 0.
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->text(), QStringLiteral("0"));
        QVERIFY(!w.browser().isRunning());
        QVERIFY(child<QTreeView>(w, "ServerListView")->isColumnHidden(0));
        QVERIFY(child<QTreeView>(w, "Filtered_ServerListView")->isColumnHidden(0));
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->caption(0),
                 QStringLiteral("#Korvex"));

        // A player list that cannot be sent is reported on the display, in no channel's log.
        w.browser().requestPlayerList("10.0.0.5", "5010");
        // The failure is shown as the last visible line of the display.
        QCOMPARE(child<LogView>(w, "DisplayMemo")->visibleLines().last(),
                 QStringLiteral("Failed to send!"));
        // The system log still holds only the explanation, so the failure went to the screen
        // alone.
        QCOMPARE(systemTexts(w).size(), 1u);
    }

    // The browser's buttons hand the keyboard back to the chat line.
    // PgUp and PgDn in the chat line page the log shown above it.
    void pageKeysInTheChatLineScrollTheLog() {
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* log = child<LogView>(w, "DisplayMemo");
        // Five hundred lines are far more than the view can show, so it scrolls to the end and its
        // top line lands above 400.
        LogLines lines;
        for (int i = 0; i < 500; ++i)
            lines.push_back("[12:00:00] <a> line " + std::to_string(i));
        // The view receives a pointer to the local vector, not a copy of it.
        log->showLog(&lines);
        QTRY_VERIFY(log->topLine() > 400);
        // Remembers the top line at the end, so PgDn can be checked for coming back to exactly
        // there.
        const std::size_t atEnd = log->topLine();
        auto* input = child<QLineEdit>(w, "SendEditMemo");
        input->setFocus();
        QTest::keyClick(input, Qt::Key_PageUp);
        QTRY_VERIFY(log->topLine() < atEnd);
        QTest::keyClick(input, Qt::Key_PageDown);
        QTRY_COMPARE(log->topLine(), atEnd);
        // The page keys scroll the log while the keyboard stays in the chat line.
        QVERIFY(input->hasFocus());
        // Detaches the view before `lines` goes out of scope, so it never holds a pointer to a
        // destroyed vector.
        log->showLog(nullptr);
    }

    void browserButtonsReturnFocusToTheChatLine() {
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Waits for the browser to run, so the buttons act on a live browser.
        QTRY_VERIFY(w.browser().isRunning());
        // Update is pressed twice and Filters once, so Update ends where it began while Filters
        // ends toggled.
        for (const char* name :
             {"ToggleUpdateButton", "ToggleFiltersButton", "ToggleUpdateButton"}) {
            auto* button = child<QPushButton>(w, name);
            button->setFocus();
            QVERIFY(button->hasFocus());
            QTest::mouseClick(button, Qt::LeftButton);
            // The button's name is printed if focus did not come back.
            QVERIFY2(child<QLineEdit>(w, "SendEditMemo")->hasFocus(), name);
        }
        // After two presses the update mode reads "* Automatic *", its starting caption, as the
        // screen-reader test also expects.
        QCOMPARE(child<QPushButton>(w, "ToggleUpdateButton")->text(),
                 QStringLiteral("* Automatic *"));
        QCOMPARE(child<QPushButton>(w, "ToggleFiltersButton")->text(),
                 QStringLiteral("Hide Filters"));
        QVERIFY(child<QWidget>(w, "FilterPanel")->isVisible());
    }

    void numbersUseDotWhateverTheLocale() {
        // German rules would print 1,5. If the locale is missing, setlocale fails and the C locale
        // stays, and the checks still hold.
        std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing; C stays then
        useOneNumberFormat();                  // as main does
        char text[32];
        // snprintf follows LC_NUMERIC, so this checks the C side of the one number format.
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        QCOMPARE(QByteArray(text), QByteArray("1.5"));
        // QLocale() is the default locale, so this checks the Qt side for both output and parsing.
        QCOMPARE(QLocale().toString(1.5), QStringLiteral("1.5"));
        bool ok = false;
        QCOMPARE(QLocale().toDouble(QStringLiteral("2.25"), &ok), 2.25);
        QVERIFY(ok);
    }

    void tabsFollowChannelsAndUserSelection() {
        MainWindow w(localIni(), kAnyPort);
        ChatChannels& c = w.channels();
        QVERIFY(c.addChannel(5));
        // The name string is "<id> <name>", the id first; channel 5 gets "#Lobby".
        c.setChannelName("5 #Lobby");
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->count(), 2);
        // Adding a channel makes its new tab, index 1, the current one.
        QCOMPARE(child<ChannelTabRow>(w, "ChatChannelTabControl")->currentIndex(), 1);
        QCOMPARE(c.currentChannelId(), 5);
        c.addUserToChannel("5 bob");
        c.addUserToChannel("5 Alice");
        // Alice is listed before bob although she was added after him, so the list is not in join
        // order.
        QCOMPARE(nickRows(w), (QStringList{"Alice", "bob"}));

        // A click on the first tab shows the system channel again.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Takes the first tab button by child order, which here is the "#Korvex" tab.
        auto* first = child<ChannelTabRow>(w, "ChatChannelTabControl")
                          ->findChildren<QAbstractButton*>()
                          .at(0);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(c.currentChannelId(), 0);
        // The system channel has no users, so showing it empties the nick list.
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
        // Clearing empties the view only; the channel still holds both users, as the next check
        // shows.
        c.clearNickList();
        QVERIFY(nickRows(w).isEmpty());
        QCOMPARE(c.list().findById(5)->users->size(), std::size_t{2});
    }

    // A chat server whose host drops the connect: Disconnect in the menu ends the attempt at
    // once, with the menu back to Connect.
    void unansweredConnectIsCancelledFromTheMenu() {
        // A port that takes no connection and sends no answer, so the connect stays pending.
        test::UnansweredPort silent;
        QVERIFY(silent.port() != 0);
        const QByteArray ini = "[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                               QByteArray::fromStdString(silent.portText()) +
                               "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n";
        // Browser port 0 has the same meaning as kAnyPort.
        MainWindow w(writeIni(ini), 0);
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
        // The 100 ms give the pending connect time to log its line; no answer comes in that time.
        QTest::qWait(100); // the connect is under way and gets no answer
        // With an IP address there is no lookup, so the connecting line appears at once, unlike
        // the hanging-lookup case.
        QCOMPARE(systemTexts(w),
                 std::vector<std::string>{"Connecting to 127.0.0.1:" + silent.portText()});
        click("Disconnect1");
        QTRY_VERIFY(child<QAction>(w, "Connect1")->isVisible());
        QVERIFY(child<QAction>(w, "Connect1")->isEnabled());
        QVERIFY(!child<QAction>(w, "Disconnect1")->isVisible());
        // Disconnect adds the same two closing lines as when a lookup is cancelled.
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
        // The window is never shown; the Connect action works without it.
        auto w = std::make_unique<MainWindow>(writeIni(ini), kAnyPort);
        child<QAction>(*w, "Connect1")->trigger();
        QVERIFY(peer.accept());
        QVERIFY(test::waitFor([&] { return child<QAction>(*w, "Disconnect1")->isVisible(); }));
        QVERIFY(!child<QAction>(*w, "Connect1")->isVisible());
        // The server's /Protocol asks for the protocol version. `got` must equal the answer
        // exactly, so nothing else was sent before it.
        peer.send("/Protocol\r\n");
        std::string got;
        QVERIFY(test::waitFor([&] {
            got += peer.readAvailable();
            return got.find("\r\n") != std::string::npos;
        }));
        QCOMPARE(QByteArray::fromStdString(got), QByteArray("/protocol KX.011\r\n"));

        // Destroys the window while connected, then drains events, so any deferred deletion and
        // socket close get processed.
        w.reset();
        test::drainEvents();
        // The peer must see the stream end, meaning the connection was closed, even though nothing
        // was sent on it.
        QVERIFY(test::waitFor([&] { return peer.sawEnd(); }));
        // The system channel's log file is named after the channel and lives in the test
        // directory.
        QFile log(m_dir.filePath(QStringLiteral("#Korvex.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY2(logged.contains("Connecting to 127.0.0.1:"), logged.constData());
        QVERIFY2(logged.contains("Session connected"), logged.constData());
        // Unlike Disconnect, destroying the window logs no "Session closed".
        QVERIFY2(!logged.contains("Session closed"), logged.constData());
    }

    void manyTabsWrapOntoSeveralRows() {
        MainWindow w(localIni(), kAnyPort);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The height with only the system tab is taken as one row.
        const int oneRow = child<ChannelTabRow>(w, "ChatChannelTabControl")->height();
        for (int id = 1; id <= 30; ++id) {
            w.channels().addChannel(id);
            w.channels().setChannelName(std::to_string(id) + " #channel-number-" +
                                        std::to_string(id));
        }
        // Thirty long captions must wrap onto at least three rows.
        QTRY_VERIFY(child<ChannelTabRow>(w, "ChatChannelTabControl")->height() >= 3 * oneRow);
        // Rows past the few in view scroll; none sticks out at the sides.
        const ChannelTabRow* row = child<ChannelTabRow>(w, "ChatChannelTabControl");
        QCOMPARE(row->count(), 31);
        // Checks every tab button's rectangle, in row coordinates, to lie fully inside the row
        // horizontally.
        for (int i = 0; i < row->count(); ++i) {
            const QAbstractButton* b = row->tabButton(i);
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
        const QStringList names = accessibleNamesBelow(root);
        // The expected names mix visible texts, such as "Send" and "#Korvex", with names set only
        // for screen readers, such as "Chat input".
        for (const char* expected :
             {"Connect", "Settings", "About", "Launch Trevane", "#Korvex", "Send", "Chat input",
              "Nick list", "Active Servers", "Chat log", "Servers", "Filtered servers", "Players",
              "* Automatic *", "Show Filters"})
            QVERIFY2(names.contains(QString::fromLatin1(expected)), expected);

        // The first tab is the system channel and current at start, so it reports the PageTab role
        // and the selected state.
        QAccessibleInterface* tab =
            QAccessible::queryAccessibleInterface(child<ChannelTabRow>(w, "ChatChannelTabControl")
                                                      ->findChildren<QAbstractButton*>()
                                                      .at(0));
        QVERIFY(tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QVERIFY(tab->state().selected);

        QAccessibleInterface* panel =
            QAccessible::queryAccessibleInterface(child<QLabel>(w, "StatusPanel4"));
        QVERIFY(panel);
        QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Update: OFF"));
        // The panel's Name is its text, and its Description says what the text is about.
        QCOMPARE(panel->text(QAccessible::Description), QStringLiteral("Server browser"));
    }
    // The keyboard alone: focus starts in the chat line, marked; Alt+letter runs a menu
    // command; Alt and F10 hand the keyboard to the menu bar and Escape gives it back.
    void menuAndFocusByKeyboard() {
        // A closed port makes each Connect fail quickly with connection refused.
        MainWindow w(writeIni("[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" +
                              QByteArray::fromStdString(test::closedPort()) +
                              "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n"),
                     0);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* input = child<QLineEdit>(w, "SendEditMemo");
        QCOMPARE(focusName(), QStringLiteral("SendEditMemo"));
        // The focus ring is looked up per window, and its target must be the focused chat line.
        const FocusRing* ring = FocusRing::ringOf(&w);
        QVERIFY(ring != nullptr);
        QTRY_VERIFY(ring->isVisible());
        QCOMPARE(ring->target(), input);
        // The input's rectangle, moved into window coordinates and shrunk by a pixel on each side,
        // must lie inside the ring.
        QVERIFY(ring->geometry().contains(
            QRect(input->mapTo(&w, QPoint(0, 0)), input->size()).adjusted(1, 1, -1, -1)));

        // The mark follows the focus, here to the Send button.
        QTest::keyClick(input, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("SendChatMsgButton"));
        QCOMPARE(ring->target(), child<QWidget>(w, "SendChatMsgButton"));
        // Shift+Tab from the Send button comes back to the chat line.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(), QStringLiteral("SendEditMemo"));

        // Alt+C connects (to a closed port here), as the menu's Connect does.
        QSignalSpy connects(child<QAction>(w, "Connect1"), &QAction::triggered);
        // Alt+C fires the Connect action itself, once.
        QTest::keyClick(input, Qt::Key_C, Qt::AltModifier);
        QCOMPARE(connects.size(), 1);
        // After the refusal, Connect is enabled again, so the next steps can use it.
        QTRY_VERIFY(child<QAction>(w, "Connect1")->isEnabled());
        QTRY_VERIFY(std::find(systemTexts(w).begin(), systemTexts(w).end(),
                              "Can't connect. Error #10061 (Connection refused)") !=
                    systemTexts(w).end());

        // F10, Enter: the first command, Connect again; the focus comes back to the line.
        QTest::keyClick(input, Qt::Key_F10);
        // F10 gives the keyboard to the menu bar and highlights its first visible command.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.menuBar()));
        QCOMPARE(w.menuBar()->activeAction(), child<QAction>(w, "Connect1"));
        // Return on the highlighted Connect triggers it a second time.
        QTest::keyClick(w.menuBar(), Qt::Key_Return);
        QCOMPARE(connects.size(), 2);
        // Focus comes back to the chat line after the command runs.
        QCOMPARE(focusName(), QStringLiteral("SendEditMemo"));
        QTRY_VERIFY(child<QAction>(w, "Connect1")->isEnabled());

        // Alt alone, Right to "Settings", Escape: nothing runs and the focus is back.
        QSignalSpy settings(child<QAction>(w, "Settings1"), &QAction::triggered);
        // A lone Alt press and release, with no letter, hands focus to the menu bar.
        QTest::keyPress(input, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(input, Qt::Key_Alt, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.menuBar()));
        // Right passes over the hidden Disconnect and lands on Settings.
        QTest::keyClick(w.menuBar(), Qt::Key_Right);
        QCOMPARE(w.menuBar()->activeAction(), child<QAction>(w, "Settings1"));
        // Escape leaves the menu bar and runs nothing.
        QTest::keyClick(w.menuBar(), Qt::Key_Escape);
        QCOMPARE(focusName(), QStringLiteral("SendEditMemo"));
        QCOMPARE(settings.size(), 0);
        QCOMPARE(connects.size(), 2);
    }

    // Alt+S opens the settings; its fields carry the focus mark too, and Escape closes it
    // without writing.
    void settingsByKeyboardWithFocusMark() {
        const AppPaths paths = localIni();
        MainWindow w(paths, 0);
        w.show();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Keeps the ini bytes from before the dialog, to prove later that Escape wrote nothing.
        QFile ini(QString::fromStdString(paths.iniPath));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray before = ini.readAll();
        ini.close();

        QStringList seen;
        // The dialog is modal and the Alt+S key click does not return until it closes, so this
        // zero-delay timer is what drives the dialog from inside its own event loop.
        QTimer::singleShot(0, this, [&seen] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (dialog == nullptr)
                return;
            QApplication::setActiveWindow(dialog);
            // Waits for focus to enter the dialog. If it never does, the dialog is closed, so the
            // blocked key click can return.
            if (!QTest::qWaitFor([dialog] {
                    return QApplication::focusWidget() &&
                           QApplication::focusWidget()->window() == dialog;
                })) {
                dialog->close();
                return;
            }
            // For the first two fields, a field's name is recorded only if the ring is visible and
            // marks exactly the focused widget.
            for (int i = 0; i < 2; ++i) {
                const FocusRing* ring = FocusRing::ringOf(dialog);
                if (ring && ring->isVisible() && ring->target() == QApplication::focusWidget())
                    seen << focusName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // Escape closes the dialog, which also ends the blocked Alt+S key click.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        QTest::keyClick(child<QLineEdit>(w, "SendEditMemo"), Qt::Key_S, Qt::AltModifier);
        // Both fields showed the mark, in tab order.
        QCOMPARE(seen, (QStringList{"KorvexAdressEdit", "KorvexPortEdit"}));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The ini file is byte for byte the same, so Escape saved nothing.
        QCOMPARE(ini.readAll(), before);
    }

    // Up recalls the lines sent, Down returns to the half-typed one; Tab completes a nick of
    // the shown channel and cycles; "/part" leaves the shown channel by its id.
    void inputLineComfortsOnTheWire() {
        test::LoopbackPeer peer;
        auto w = connectedWindow(peer);
        QVERIFY(w);
        auto* input = child<QLineEdit>(*w, "SendEditMemo");
        std::string got;

        QTest::keyClicks(input, "hello there");
        QTest::keyClick(input, Qt::Key_Return);
        // The line goes to the shown channel, #Arena (6), as "/msg:6 " plus the text, and the
        // input is emptied.
        QVERIFY(peerReceives(peer, got, "/msg:6 hello there\r\n"));
        QCOMPARE(input->text(), QString());
        QTest::keyClicks(input, "second");
        // The keypad Enter sends just like Return.
        QTest::keyClick(input, Qt::Key_Enter);
        QVERIFY(peerReceives(peer, got, "/msg:6 second\r\n"));

        // The half-typed "half" is kept aside when Up first steps into the history. Two Ups go
        // back two lines, and two Downs return to it.
        QTest::keyClicks(input, "half");
        QTest::keyClick(input, Qt::Key_Up);
        QCOMPARE(input->text(), QStringLiteral("second"));
        QTest::keyClick(input, Qt::Key_Up);
        QCOMPARE(input->text(), QStringLiteral("hello there"));
        QTest::keyClick(input, Qt::Key_Down);
        QTest::keyClick(input, Qt::Key_Down);
        QCOMPARE(input->text(), QStringLiteral("half"));
        input->clear();

        // "bo" + Tab: the nicks of #Arena in list order, then round again.
        QTest::keyClicks(input, "BO");
        // "BO" matches case-insensitively. At the start of the line, the nick is completed with ":
        // ", and focus stays in the line.
        QTest::keyClick(input, Qt::Key_Tab);
        QCOMPARE(input->text(), QStringLiteral("bob: "));
        QCOMPARE(focusName(), QStringLiteral("SendEditMemo"));
        // A second Tab moves to the next match in list order, bob then Bobby; Shift+Tab steps
        // back.
        QTest::keyClick(input, Qt::Key_Tab);
        QCOMPARE(input->text(), QStringLiteral("Bobby: "));
        QTest::keyClick(input, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(input->text(), QStringLiteral("bob: "));
        // Mid-line, a completion is followed by a space instead of ": ", so "ca" becomes "carol ".
        QTest::keyClicks(input, "hi ca");
        QTest::keyClick(input, Qt::Key_Tab);
        QCOMPARE(input->text(), QStringLiteral("bob: hi carol "));
        // A lone match is in place, nothing is left to complete: Tab moves on as ever.
        QTest::keyClick(input, Qt::Key_Tab);
        // With only one match, already in place, Tab is no longer taken for completion and moves
        // focus to Send.
        QCOMPARE(focusName(), QStringLiteral("SendChatMsgButton"));
        input->setFocus();
        input->clear();

        QTest::keyClicks(input, "/part");
        QTest::keyClick(input, Qt::Key_Return);
        // "/part" without a name leaves the shown channel, #Arena, by its id 6.
        QVERIFY(peerReceives(peer, got, "/part 6\r\n"));
        // The channel name is matched regardless of case, so "#LOBBY" resolves to id 5.
        QTest::keyClicks(input, "/part #LOBBY");
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(peerReceives(peer, got, "/part 5\r\n"));
        QCOMPARE(input->text(), QString());
        QTest::keyClick(input, Qt::Key_Up);
        // Commands go into the history like chat lines do.
        QCOMPARE(input->text(), QStringLiteral("/part #LOBBY"));
    }

    // Text typed on "#Korvex" is not sent: a notice says why and the text stays to be sent
    // elsewhere. Characters outside Latin-1 are left out, with a notice once.
    void systemChannelAndLatin1Notices() {
        test::LoopbackPeer peer;
        auto w = connectedWindow(peer);
        QVERIFY(w);
        auto* input = child<QLineEdit>(*w, "SendEditMemo");
        auto* log = child<LogView>(*w, "DisplayMemo");
        // Alt+1 picks the first tab, the system channel.
        QTest::keyClick(input, Qt::Key_1, Qt::AltModifier);
        QCOMPARE(w->channels().currentChannelId(), 0);
        // Notes the system log length, so the notice can be shown not to reach it.
        const std::size_t logged = systemTexts(*w).size();

        QTest::keyClicks(input, "anyone here?");
        QTest::keyClick(input, Qt::Key_Return);
        // The refused text stays in the line, so it can still be sent elsewhere.
        QCOMPARE(input->text(), QStringLiteral("anyone here?"));
        QVERIFY2(
            log->visibleLines().join(QLatin1Char('\n')).contains("#Korvex is the system channel"),
            qPrintable(log->visibleLines().join(QLatin1Char('\n'))));
        QCOMPARE(systemTexts(*w).size(), logged); // on screen only, not in the log file
        // Over to #Arena with the text still there, and it goes.
        QTest::keyClick(input, Qt::Key_3, Qt::AltModifier);
        // Alt+3 picked #Arena, the third tab, and Return sends the kept text there.
        QTest::keyClick(input, Qt::Key_Return);
        std::string got;
        QVERIFY(peerReceives(peer, got, "/msg:6 anyone here?\r\n"));
        // Nothing was ever sent for channel 0.
        QVERIFY(got.find("/msg:0") == std::string::npos);

        // The euro sign and the emoji are outside Latin-1 and are dropped on insert. "5 € each 😀"
        // becomes "5  each ", with two spaces where the euro was.
        input->insert(QString::fromUtf8("5 \u20ac each \U0001F600"));
        QCOMPARE(input->text(), QStringLiteral("5  each "));
        // The first drop puts the guard's tooltip on the line.
        QCOMPARE(input->toolTip(), Latin1Guard::toolTip());
        input->insert(QString::fromUtf8("\u2014"));
        // A second dropped character, the dash, adds no second notice: the count stays at 1.
        QCOMPARE(log->visibleLines()
                     .join(QLatin1Char('\n'))
                     .count(QLatin1String("Only Latin-1 characters")),
                 1);
        QTest::keyClick(input, Qt::Key_Return);
        // The trailing space is trimmed when sent, so "5  each " goes out as "5  each".
        QVERIFY(peerReceives(peer, got, "/msg:6 5  each\r\n"));
        // Adding 11 to the start of the last "anyone here?" gives the index of its '?'. The first
        // '?' anywhere in `got` must be exactly that one.
        QVERIFY(got.find('?') == got.rfind("anyone here?") + 11); // no "?" stands in
    }

    // Ctrl+PgDn and Ctrl+PgUp step round the tabs, Alt+number picks one.
    void channelsSwitchByKeyboard() {
        test::LoopbackPeer peer;
        auto w = connectedWindow(peer);
        QVERIFY(w);
        auto* input = child<QLineEdit>(*w, "SendEditMemo");
        auto* tabs = child<ChannelTabRow>(*w, "ChatChannelTabControl");
        // connectedWindow leaves #Arena shown, which is tab 2.
        QCOMPARE(tabs->currentIndex(), 2);
        // Each row lists a key, its modifiers, and the tab index and channel id expected after it.
        // Stepping past either end wraps around.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int tab;
            std::int32_t channel;
        } steps[] = {
            {Qt::Key_PageDown, Qt::ControlModifier, 0, 0}, // round from the last
            {Qt::Key_PageDown, Qt::ControlModifier, 1, 5},
            {Qt::Key_PageUp, Qt::ControlModifier, 0, 0},
            {Qt::Key_PageUp, Qt::ControlModifier, 2, 6}, // round from the first
            {Qt::Key_2, Qt::AltModifier, 1, 5},
            {Qt::Key_9, Qt::AltModifier, 1, 5}, // no ninth tab: nothing changes
            {Qt::Key_1, Qt::AltModifier, 0, 0},
        };
        // After every step the keyboard stays in the chat line.
        for (const auto& step : steps) {
            QTest::keyClick(input, step.key, step.modifiers);
            QCOMPARE(tabs->currentIndex(), step.tab);
            QCOMPARE(w->channels().currentChannelId(), step.channel);
            QCOMPARE(focusName(), QStringLiteral("SendEditMemo"));
        }
        // The nick list follows: #Lobby has nobody, #Arena three.
        QTest::keyClick(input, Qt::Key_3, Qt::AltModifier);
        // Here the rows keep the order the users joined in: bob, Bobby, carol.
        QCOMPARE(nickRows(*w), (QStringList{"bob", "Bobby", "carol"}));
    }

    // Narrow windows: the status panels give way instead of running into each other, and
    // the whole text stays readable in the tooltip and by screen readers.
    void statusPanelsNeverOverlap() {
        StatusBar bar;
        // Twelve digits, wide enough to be cramped once the bar narrows.
        bar.setChatBytesReceived(123456789012);
        bar.setBrowserState(QStringLiteral("Update: OFF"));
        // The narrowest the bar gets: the window cannot be narrower than that.
        const int narrowest = bar.minimumSizeHint().width();
        // The bar's floor must be small, since the window's minimum width follows it.
        QVERIFY(narrowest < 200);
        // Checks the full default width, two narrow ones, and finally the narrowest the bar
        // allows.
        for (const int width : {811, 400, 200, narrowest}) {
            bar.resize(width, 19);
            bar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&bar));
            // Lets the layout apply the new width before the geometries are read.
            QCoreApplication::processEvents();
            // Starting at -1 lets panel 0 begin at x 0. Each later panel must start strictly right
            // of the previous panel's right edge and end inside the bar.
            int right = -1;
            for (int i = 0; i < 6; ++i) {
                const QLabel* panel = child<QLabel>(bar, QStringLiteral("StatusPanel%1").arg(i));
                QVERIFY2(panel->geometry().left() > right,
                         qPrintable(QStringLiteral("width %1 panel %2").arg(width).arg(i)));
                QVERIFY2(panel->geometry().right() < width,
                         qPrintable(QStringLiteral("width %1 panel %2 right %3")
                                        .arg(width)
                                        .arg(i)
                                        .arg(panel->geometry().right())));
                right = panel->geometry().right();
            }
            const QLabel* received = child<QLabel>(bar, "StatusPanel3");
            // The tooltip appears exactly when the text is wider than the label's contents. At 811
            // it fits and the tooltip is empty.
            const bool fits = received->fontMetrics().horizontalAdvance(received->text()) <=
                              received->contentsRect().width();
            QCOMPARE(received->toolTip().isEmpty(), fits);
            // The label text itself is never shortened, so screen readers read the whole number.
            QCOMPARE(received->text(), QStringLiteral("123456789012"));
        }
        // After the narrowest pass, panel 0 is down to 16 pixels.
        QCOMPARE(child<QLabel>(bar, "StatusPanel0")->width(), 16);
    }
};

// Creates the QApplication and runs every private slot as a test, with init before and cleanup
// after each one.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
