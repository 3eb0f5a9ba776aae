// "Launch Trevane" in the window: the stand-in game started from the menu, the menu command
// disabled meanwhile, the chat lines the server receives, a game that cannot start, the
// settings dialog for a missing path, and closing the client while the game runs; a server
// dropped on the chat line and sent, and a watched server's free slot told in "#Korvex".

#include "app/errorbox.h"
#include "app/mainwindow.h"
#include "browser/serverbrowser.h"
#include "browser/servermime.h"
#include "channels/channels.h"
#include "chat/chatsession.h"
#include "game/serverrows/freeslotwatcher.h"
#include "gamefolder.h"
#include "loopbackpeer.h"
#include "net/linesocket.h"
#include "serverrows.h"
#include "windowtest.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

using namespace korvex;

namespace {

// Looks the action up by object name on every call; a missing action aborts the whole run through
// qFatal, so callers use the result without a null check.
QAction* launchAction(const QWidget& window) {
    QAction* action = window.findChild<QAction*>(QStringLiteral("LaunchTrevane1"));
    if (!action)
        qFatal("no LaunchTrevane1");
    return action;
}

// Log texts of a channel without their time stamps.
QStringList texts(const Channel* channel) {
    // A null channel gives an empty list, so a findById that finds nothing fails the later compare
    // rather than crashing.
    QStringList out;
    if (channel) {
        // Each log line carries a prefix that ends in "] "; the text kept starts two characters
        // after it.
        for (const std::string& line : channel->log)
            out << QString::fromStdString(line.substr(line.find("] ") + 2));
    }
    return out;
}

} // namespace

class MainWindowGameTest final : public QObject {
    Q_OBJECT

private:
    // One folder for the whole test object; each writeIni rewrites the ini inside it, and the
    // folder goes when the test object is destroyed.
    QTemporaryDir m_dir;

    AppPaths writeIni(const std::string& port, const QString& exePath,
                      const QByteArray& launchWith = {}) {
        return test::writeIni(
            m_dir,
            "[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" + QByteArray::fromStdString(port) +
                "\nMetaServer.Adress=127.0.0.1\n[Profile]\nNick.Primary=alice\n[Game]\nExePath=" +
                exePath.toLocal8Bit() + "\nLaunchWith=" + launchWith + "\n");
    }

    // Connects the window to the peer; false when it did not come up.
    static bool connectTo(MainWindow& w, test::LoopbackPeer& peer) {
        // The peer accepts only after Connect1 starts the connection; if accept fails, the &&
        // skips the wait and the result is false.
        w.findChild<QAction*>(QStringLiteral("Connect1"))->trigger();
        return peer.accept() && test::waitFor([&] {
                   const LineSocket* socket = w.chat().socket();
                   return socket != nullptr && socket->state() == SocketState::Connected;
               });
    }

    // Waits until the peer has received `expected` exactly (or more, which fails the compare).
    static std::string receive(test::LoopbackPeer& peer, std::string& got,
                               const std::string& expected) {
        // Bytes add up in `got` across calls, so a second call only has to wait for the rest: with
        // "/TrevaneON\r\n" (12 bytes) already held, waiting for "/TrevaneON\r\n/TrevaneOFF\r\n"
        // stops at 25 bytes. On timeout the short string is returned and the caller's compare
        // fails.
        test::waitFor([&] {
            got += peer.readAvailable();
            return got.size() >= expected.size();
        });
        return got;
    }

private slots:
    void init() {
        // Each error box becomes a warning instead of a modal box that would block the test;
        // cleanup restores the default with an empty handler.
        setErrorBoxHandler(
            [](QWidget*, const QString& m) { qWarning("error box: %s", qPrintable(m)); });
    }
    void cleanup() { setErrorBoxHandler({}); }

    void droppedServerIsSentLikeAnyChatLine() {
        test::LoopbackPeer peer;
        MainWindow w(writeIni(peer.port(), QString()), 0);
        QVERIFY(connectTo(w, peer));
        // Plain text is sent to a chat channel, never to "#Korvex".
        peer.send("/JoinDone 5\r\n/ChanName 5 #Lobby\r\n");
        // Channel 5 has to be current before the send, because its id becomes the "/msg:5" prefix.
        QVERIFY(test::waitFor([&] { return w.channels().currentChannelId() == 5; }));
        ServerRecord alpha = korvex::testing::makeServer("10.0.0.5", "5010", "Alpha");
        alpha.gameInProgress = "0";
        w.browser().applyServers({alpha});
        ServerListModel& list = w.browser().fullList();
        // The cell in column 2 of the first row is what the user would drag out of the full list.
        const std::unique_ptr<QMimeData> data(list.mimeData({list.index(0, 2)}));
        QVERIFY(data);

        auto* line = w.findChild<QLineEdit*>(QStringLiteral("SendEditMemo"));
        QVERIFY(line);
        // Text already on the line shows that the drop adds to it rather than replacing it.
        line->setText(QStringLiteral("join"));
        const QPoint at = line->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(line, &enter);
        // As in a real drag, the line must accept the enter event before the drop is sent.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(line, &drop);
        // The dropped text ends in a space; the expected line sent below has none before "\r\n",
        // so trailing spaces are dropped on send.
        QCOMPARE(line->text(), QStringLiteral("joinServer:[Alpha, pl:3/6, gm:Office Mode/Survivor, "
                                              "state:lobby, ip:10.0.0.5:5010] "));

        w.findChild<QPushButton*>(QStringLiteral("SendChatMsgButton"))->click();
        const std::string expected =
            "/msg:5 joinServer:[Alpha, pl:3/6, gm:Office Mode/Survivor, state:lobby, "
            "ip:10.0.0.5:5010]\r\n";
        std::string got;
        QCOMPARE(receive(peer, got, expected), expected);
    }

    void freeSlotOnAWatchedServerIsToldInKorvexOnce() {
        // A closed port keeps the chat offline; the notice is only written to the log of channel
        // 0.
        MainWindow w(writeIni(test::closedPort(), QString()), 0);
        ServerRecord full = korvex::testing::makeServer("10.0.0.6", "5010", "Full");
        // numTeams 6 makes the server full; the second record with 5 frees one slot.
        full.numTeams = "6";
        w.browser().applyServers({full});
        QVERIFY(w.freeSlotWatcher().watch(w.browser().fullList().row(0)));
        ServerRecord room = full;
        room.numTeams = "5";
        w.browser().applyServers({room});
        // Applying the same list twice checks that the notice comes once and that the watcher then
        // stops.
        w.browser().applyServers({room});
        const QStringList log = texts(w.channels().list().findById(0));
        QCOMPARE(log.count(QStringLiteral("** A slot is free on Full (10.0.0.6:5010)")), 1);
        QVERIFY(!w.freeSlotWatcher().isWatching());
    }

    void menuStartsTheGameAndIsDisabledUntilItEnds() {
        test::GameFolder game;
        test::LoopbackPeer peer;
        MainWindow w(writeIni(peer.port(), game.exe), 0);
        QVERIFY(connectTo(w, peer));
        QVERIFY(launchAction(w)->isEnabled());
        // The browser has to be running before the launch, or its stop during the game would prove
        // nothing.
        QTRY_VERIFY(w.browser().isRunning());
        auto* browserState = w.findChild<QLabel*>(QStringLiteral("StatusPanel4"));
        QVERIFY(browserState);

        launchAction(w)->trigger();
        // The action is disabled as soon as trigger returns, before the game has started.
        QVERIFY(!launchAction(w)->isEnabled());
        std::string got;
        QCOMPARE(receive(peer, got, "/TrevaneON\r\n"), std::string("/TrevaneON\r\n"));
        QTRY_VERIFY_WITH_TIMEOUT(game.started(), 20000);
        // The browser rests during the game.
        QCOMPARE(browserState->text(), QStringLiteral("Browser: OFF"));
        QVERIFY(!w.browser().isRunning());
        // A count taken while the browser rests; a larger count afterwards means a request went
        // out once the game ended.
        const quint64 sentDuringGame = w.browser().bytesSent();
        launchAction(w)->trigger(); // disabled: no second game
        // "alice" is the nick from the ini, so this line counts as the one mention summed up after
        // the game.
        w.channels().addToLog("0 <bob> alice, back soon?");

        game.stop();
        QTRY_VERIFY_WITH_TIMEOUT(launchAction(w)->isEnabled(), 20000);
        // Back on afterwards, with a server-list request at once.
        QCOMPARE(browserState->text(), QStringLiteral("Browser: ON"));
        QVERIFY(w.browser().bytesSent() > sentDuringGame);
        QCOMPARE(receive(peer, got, "/TrevaneON\r\n/TrevaneOFF\r\n"),
                 std::string("/TrevaneON\r\n/TrevaneOFF\r\n"));
        // The game's record holds one entry for the start and one for the end.
        QCOMPARE(game.record().size(), 2); // started once, ended once
        QCOMPARE(texts(w.channels().list().findById(0)).last(),
                 QStringLiteral("While you were playing: 1 mention in #Korvex"));
    }

    void withoutAConnectionTheGameStillRuns() {
        test::GameFolder game;
        MainWindow w(writeIni(test::closedPort(), game.exe), 0);
        // With the port closed no socket exists, and sentBytesTotal of 0 proves that neither
        // "/TrevaneON" nor "/TrevaneOFF" was sent.
        QVERIFY(w.chat().socket() == nullptr);
        launchAction(w)->trigger();
        QVERIFY(!launchAction(w)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(game.started(), 20000);
        game.stop();
        QTRY_VERIFY_WITH_TIMEOUT(launchAction(w)->isEnabled(), 20000);
        QVERIFY(game.ended());
        QCOMPARE(w.chat().sentBytesTotal(), std::int64_t{0});
    }

    void missingGameIsAnErrorInEveryChannelBetweenBothLines() {
        test::LoopbackPeer peer;
        // games/none does not exist inside the temporary folder.
        MainWindow w(writeIni(peer.port(), m_dir.filePath(QStringLiteral("games/none"))), 0);
        QVERIFY(connectTo(w, peer));
        w.channels().addChannel(5);
        w.channels().setChannelName("5 #Lobby");

        launchAction(w)->trigger();
        // The launch fails within the trigger call, so the action is enabled again by the time it
        // returns.
        QVERIFY(launchAction(w)->isEnabled());
        std::string got;
        // Both lines are sent even though no game ran.
        QCOMPARE(receive(peer, got, "/TrevaneON\r\n/TrevaneOFF\r\n"),
                 std::string("/TrevaneON\r\n/TrevaneOFF\r\n"));
        // Channel 0 and #Lobby both must show the error; the channel name is the failure message.
        for (const auto& channel : w.channels().list().channels())
            QVERIFY2(texts(channel.get()).contains(QStringLiteral("Error running Trevane")),
                     channel->name.c_str());
    }

    // A launch command that cannot be split or whose program is nowhere starts nothing: every
    // channel says so and why, between "/TrevaneON" and "/TrevaneOFF".
    void launchCommandThatCannotStartSaysWhyInEveryChannel_data() {
        // The whole reason is matched as a substring of the log line after the error line.
        QTest::addColumn<QByteArray>("launchWith");
        QTest::addColumn<QString>("why");
        QTest::newRow("open quote")
            << QByteArray("\"/usr/bin/wine %command%") << QStringLiteral("has an open quote");
        QTest::newRow("program not on PATH")
            << QByteArray("korvex-no-such-launcher %command%")
            << QStringLiteral("\"korvex-no-such-launcher\", was not found along PATH");
    }
    void launchCommandThatCannotStartSaysWhyInEveryChannel() {
        QFETCH(QByteArray, launchWith);
        QFETCH(QString, why);
        test::GameFolder game;
        test::LoopbackPeer peer;
        MainWindow w(writeIni(peer.port(), game.exe, launchWith), 0);
        QVERIFY(connectTo(w, peer));
        w.channels().addChannel(5);
        w.channels().setChannelName("5 #Lobby");

        launchAction(w)->trigger();
        QVERIFY(launchAction(w)->isEnabled());
        std::string got;
        QCOMPARE(receive(peer, got, "/TrevaneON\r\n/TrevaneOFF\r\n"),
                 std::string("/TrevaneON\r\n/TrevaneOFF\r\n"));
        for (const auto& channel : w.channels().list().channels()) {
            const QStringList log = texts(channel.get());
            // The reason must be on the line right after the last error line, and that line must
            // exist.
            const auto error = log.lastIndexOf(QStringLiteral("Error running Trevane"));
            QVERIFY2(error >= 0 && error + 1 < log.size() && log[error + 1].contains(why),
                     channel->name.c_str());
        }
        // A short wait gives a late start a chance to show before the check.
        QTest::qWait(50);
        QVERIFY(!game.started());
    }

    void emptyPathOpensTheSettingsAndCancelSendsNothing() {
        test::LoopbackPeer peer;
        MainWindow w(writeIni(peer.port(), QString()), 0);
        QVERIFY(connectTo(w, peer));
        bool dialogSeen = false;
        // The settings dialog is modal: cancel it from inside its own loop.
        std::function<void()> cancelDialog = [&] {
            // trigger runs the modal dialog's own loop, so this timer fires inside it; until the
            // dialog is active it polls again every 10 ms.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialogSeen = true;
                dialog->reject();
                return;
            }
            QTimer::singleShot(10, &w, cancelDialog);
        };
        // Queued before trigger so it is already pending when the dialog's loop starts.
        QTimer::singleShot(0, &w, cancelDialog);
        launchAction(w)->trigger();
        QVERIFY(dialogSeen);
        QVERIFY(launchAction(w)->isEnabled());
        // Pending events are run first so that any queued write would reach the peer; an empty
        // read means not even "/TrevaneON" was sent.
        test::drainEvents();
        QCOMPARE(peer.readAvailable(), std::string());
    }

    void closingTheClientDuringTheGameSendsTrevaneOffAndLeavesTheGame() {
        test::GameFolder game;
        test::LoopbackPeer peer;
        // Held by a pointer so the window can be destroyed in the middle of the test.
        auto w = std::make_unique<MainWindow>(writeIni(peer.port(), game.exe));
        QVERIFY(connectTo(*w, peer));
        launchAction(*w)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(game.started(), 20000);

        // Destroying the window while the game runs must still send "/TrevaneOFF" and close the
        // connection.
        w.reset();
        test::drainEvents();
        std::string got;
        QCOMPARE(receive(peer, got, "/TrevaneON\r\n/TrevaneOFF\r\n"),
                 std::string("/TrevaneON\r\n/TrevaneOFF\r\n"));
        QVERIFY(test::waitFor([&] { return peer.sawEnd(); }));
        // The game outlives the client; the test stops it itself.
        QVERIFY(!game.ended()); // still running after the client is gone
        game.stop();
        QTRY_VERIFY_WITH_TIMEOUT(game.ended(), 20000);
    }
};

QTEST_MAIN(MainWindowGameTest)
#include "mainwindow_game_test.moc"
