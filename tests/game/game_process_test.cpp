// The game for real: the stand-in game started detached in its own folder, its end seen by the
// client, and a whole launch against the local chat server with a second client watching.

#include "game/clientlaunchenvironment.h"
#include "game/detachedgameprocess.h"
#include "game/gamelauncher.h"
#include "game/gamepath.h"

#include "chatrig.h"
#include "gamefakes.h"
#include "gamefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace korvex;
using namespace korvex::test;

namespace {

// Upper bound for the waits that poll a condition; a passing run ends each such wait as soon as
// its condition holds.
constexpr int kDeadlineMs = 20000; // safety net only

// korvex-devserver on 127.0.0.1 with a free port; it exits when its stdin closes.
class DevServer final {
public:
    // Starts the server as soon as the object is built, with port 0 in the listen address so the
    // system picks the port; tests read the chosen port through port().
    DevServer() {
        process.setProgram(QStringLiteral(DEVSERVER_PATH));
        process.setArguments({"--listen", "127.0.0.1:0", "--no-meta", "--exit-on-stdin-eof",
                              "--idle-exit", "120", "--quiet"});
        // Only stderr is forwarded; stdout stays in a pipe so port() can read the line that names
        // the port.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    // Closing stdin is the normal way to stop the server; kill is the fallback when it has not
    // exited within the deadline, so a hung server does not outlive the test.
    ~DevServer() {
        process.closeWriteChannel();
        if (!process.waitForFinished(kDeadlineMs))
            process.kill();
    }
    std::uint16_t port() {
        // Static, so the pattern is built once for all calls.
        static const QRegularExpression listening(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        (void)QTest::qWaitFor(
            [&] {
                // Output is kept whole because the listening line can arrive split across reads.
                m_output += process.readAllStandardOutput();
                const auto match = listening.match(QString::fromLatin1(m_output));
                if (match.hasMatch())
                    m_port = static_cast<std::uint16_t>(match.captured(1).toUInt());
                // A stopped process ends the wait too, so a server that failed to start does not
                // cost the whole deadline.
                return m_port != 0 || process.state() == QProcess::NotRunning;
            },
            kDeadlineMs);
        return m_port;
    }
    QProcess process;

private:
    QByteArray m_output;
    // Stays 0 until the listening line has been seen.
    std::uint16_t m_port = 0;
};

// Forwards to the real host and notes what the game had done when each chat line went out.
class WatchingHost final : public GameLaunchEnvironment {
public:
    // Holds references only: the inner environment and the game folder must outlive this object.
    WatchingHost(GameLaunchEnvironment& inner, const GameFolder& game)
        : m_inner(inner), m_game(game) {}
    // Every member but sendChatLine forwards unchanged, so the real launch behaviour is kept.
    std::string gamePath() const override { return m_inner.gamePath(); }
    std::string launchCommand() const override { return m_inner.launchCommand(); }
    std::string findProgram(const std::string& name) const override {
        return m_inner.findProgram(name);
    }
    void askForGamePath() override { m_inner.askForGamePath(); }
    void sendChatLine(std::string_view line) override {
        // Each line is stored with the game's state at that moment, e.g. a line sent before the
        // game has recorded its start is stored as "<line> game not started". Ended is tested
        // before started, so a game that has both started and ended is reported as ended.
        lines << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) + " game " +
                     (m_game.ended()     ? "ended"
                      : m_game.started() ? "running"
                                         : "not started");
        m_inner.sendChatLine(line);
    }
    void logToEveryChannel(std::string_view text) override { m_inner.logToEveryChannel(text); }
    void logToSystemChannel(std::string_view text) override { m_inner.logToSystemChannel(text); }
    void reportError(std::string_view message) override { m_inner.reportError(message); }
    // Read by the test after the game has ended.
    QStringList lines;

private:
    GameLaunchEnvironment& m_inner;
    const GameFolder& m_game;
};

bool processExists(qint64 pid) {
    // Signal 0 delivers nothing and only checks that the process can be signalled; pids of 0 or
    // below are rejected first because kill takes them to address process groups rather than one
    // process.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

} // namespace

class GameProcessTest final : public QObject {
    Q_OBJECT
private slots:
    void runsInItsOwnFolderAndReportsItsEnd_data();
    void runsInItsOwnFolderAndReportsItsEnd();
    void onlyExecutableFilesStart_data();
    void onlyExecutableFilesStart();
    void detachedGameOutlivesTheWatch();
    void wholeLaunchAgainstTheChatServer();
    void launchCommandStartsExactlyItsArgumentsInTheGameFolder();
    void standInShowsAWindowOnlyWithADisplay_data();
    void standInShowsAWindowOnlyWithADisplay();
};

// Each row pairs a DISPLAY value, where empty means unset, and extra arguments with whether
// "window shown" is expected on stdout.
void GameProcessTest::standInShowsAWindowOnlyWithADisplay_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("window");
    QTest::newRow("display") << QStringLiteral(":fake") << QStringList{} << true;
    QTest::newRow("no display") << QString() << QStringList{} << false;
    QTest::newRow("display, told not to")
        << QStringLiteral(":fake") << QStringList{QStringLiteral("--no-window")} << false;
}

void GameProcessTest::standInShowsAWindowOnlyWithADisplay() {
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);
    QFETCH(bool, window);
    GameFolder game;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both display variables are removed so only the row's DISPLAY can count.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    // The window goes to the offscreen platform, whatever display is named.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(game.folder);
    process.start(game.exe, arguments);
    QVERIFY(process.waitForStarted(kDeadlineMs));
    // The game must have started before its output is awaited or it is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(game.started(), kDeadlineMs);
    QByteArray output;
    // Output is awaited only when a window is expected; in the other rows nothing can be waited
    // for, and the final check after exit proves the line never came.
    if (window)
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += process.readAllStandardOutput()).contains("window shown"), kDeadlineMs);
    game.stop();
    QVERIFY(process.waitForFinished(kDeadlineMs));
    // Stopping the game must end it cleanly with exit code 0.
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(game.ended());
    // The rest is read after exit, so a late "window shown" in a no-window row still fails the
    // comparison.
    output += process.readAllStandardOutput();
    QCOMPARE(output.contains("window shown"), window);
}

void GameProcessTest::runsInItsOwnFolderAndReportsItsEnd_data() {
    // Both ways of watching for the end must give the same behaviour.
    QTest::addColumn<DetachedGameProcess::EndWatch>("watch");
    QTest::newRow("best") << DetachedGameProcess::EndWatch::Best;
    QTest::newRow("polling") << DetachedGameProcess::EndWatch::Polling;
}

void GameProcessTest::runsInItsOwnFolderAndReportsItsEnd() {
    QFETCH(DetachedGameProcess::EndWatch, watch);
    GameFolder game;
    DetachedGameProcess process(nullptr, watch);
    int finished = 0;
    const std::string exe = game.exe.toStdString();
    // The finished callback counts its calls, so the test can show it runs exactly once.
    QVERIFY(process.start(LaunchPlan{exe, {}, {}}, gameWorkingDirectory(exe), [&] { ++finished; }));
    QVERIFY(process.isWatching());

    // The window's timers go on while the game runs.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Three ticks of a 10 ms timer show the event loop keeps running while the game is watched.
    timer.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(game.started(), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, kDeadlineMs);
    // The first recorded line names the folder the game ran in, compared on canonical paths; the
    // next check shows that folder is not just the test's own current directory.
    QCOMPARE(game.record().first(), "cwd " + QFileInfo(game.folder).canonicalFilePath());
    QVERIFY(QDir::currentPath() != game.folder);
    QCOMPARE(finished, 0);

    game.stop();
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, kDeadlineMs);
    QVERIFY(game.ended());
    // The watch stops once the end has been reported.
    QVERIFY(!process.isWatching());
    // A short wait after the report lets a second, late callback show up in the count.
    QTest::qWait(50);
    QCOMPARE(finished, 1); // once
}

void GameProcessTest::onlyExecutableFilesStart_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("file without execute permission") << "plain";
    QTest::newRow("empty path") << "empty";
    QTest::newRow("windows path") << "windows";
    QTest::newRow("missing working folder") << "badfolder";
}

// Every row must make start fail at once: no watch is set up and the callback never runs later.
void GameProcessTest::onlyExecutableFilesStart() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    std::string program;
    std::string workDir;
    if (kind == "missing") {
        program = dir.filePath("trevane").toStdString();
    } else if (kind == "folder") {
        QDir(dir.path()).mkdir("trevane");
        program = dir.filePath("trevane").toStdString();
    } else if (kind == "plain") {
        QFile::copy(QStringLiteral(STANDIN_GAME_PATH), dir.filePath("trevane"));
        // A copy of an executable with its execute permission taken away.
        QFile::setPermissions(dir.filePath("trevane"), QFile::ReadOwner | QFile::WriteOwner);
        program = dir.filePath("trevane").toStdString();
    } else if (kind == "windows") {
        // A Windows-style path, which is no file on this system.
        program = "C:\\Games\\Trevane\\Trevane.exe";
    } else if (kind == "badfolder") {
        QFile::copy(QStringLiteral(STANDIN_GAME_PATH), dir.filePath("trevane"));
        program = dir.filePath("trevane").toStdString();
        // The program is present, but its working folder lies inside a folder that was never made.
        workDir = dir.filePath("gone/").toStdString();
    }
    // Rows without a set folder take the one gameWorkingDirectory derives from the program, as a
    // launch would.
    if (workDir.empty())
        workDir = gameWorkingDirectory(program);
    DetachedGameProcess process;
    bool called = false;
    QVERIFY(!process.start(LaunchPlan{program, {}, {}}, workDir, [&] { called = true; }));
    QVERIFY(!process.isWatching());
    // Gives any queued callback the chance to run before checking that it did not.
    QTest::qWait(20);
    QVERIFY(!called);
}

void GameProcessTest::detachedGameOutlivesTheWatch() {
    GameFolder game;
    qint64 pid = 0;
    bool called = false;
    {
        DetachedGameProcess process;
        const std::string exe = game.exe.toStdString();
        QVERIFY(process.start(LaunchPlan{exe, {}, {}}, gameWorkingDirectory(exe),
                              [&] { called = true; }));
        // The pid is taken while the watcher still exists; it is used after the watcher is gone.
        pid = process.pid();
        QTRY_VERIFY_WITH_TIMEOUT(game.started(), kDeadlineMs);
        // Detaching drops the watch, so destroying the watcher neither stops the game nor reports
        // its end.
        process.detach();
        QVERIFY(!process.isWatching());
    } // the watcher is gone, as at the client's exit
    QVERIFY(processExists(pid));
    QVERIFY(!game.ended());
    game.stop();
    QTRY_VERIFY_WITH_TIMEOUT(game.ended(), kDeadlineMs);
    // The callback never ran, even though the game ended after the watch was dropped.
    QVERIFY(!called);
}

void GameProcessTest::wholeLaunchAgainstTheChatServer() {
    DevServer server;
    QVERIFY2(server.port() != 0, "korvex-devserver did not start");
    const std::string lobby = "#Lobby";
    // Connects a new client and waits until its own join line appears in the lobby log; returns
    // null on timeout so the QVERIFY after the call fails.
    auto loggedIn = [&](const std::string& nick) {
        auto rig = std::make_unique<ChatRig>(nick, server.port());
        rig->session.connectToServer();
        const bool joined = QTest::qWaitFor(
            [&] {
                const Channel* c = rig->channelNamed(lobby);
                return c != nullptr && rig->logHas(c, "** Joins: " + nick);
            },
            kDeadlineMs);
        return joined ? std::move(rig) : nullptr;
    };
    auto alice = loggedIn("alice");
    QVERIFY(alice);
    auto bob = loggedIn("bob");
    QVERIFY(bob);
    // The first client must see the second one join before the launch, so later user-list checks
    // start with both present.
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(alice->channelNamed(lobby), "** Joins: bob"),
                             kDeadlineMs);

    GameFolder game;
    alice->settings.gameExePath = game.exe.toStdString();
    ClientLaunchEnvironment chatHost(alice->settings, alice->session, alice->channels, {}, {});
    // Wraps the real chat environment so each chat line sent during the launch is stamped with the
    // game's state.
    WatchingHost host(chatHost, game);
    testing::EventLog browserEvents;
    testing::FakeBrowserSwitch browser(browserEvents);
    DetachedGameProcess process;
    GameLauncher launcher(host, browser, process);
    // Only messages flagged as mentions reach the launcher, keyed by channel name.
    alice->channels.setMessageObserver(&launcher,
                                       [&](const Channel& channel, std::string_view, bool mention) {
                                           if (mention)
                                               launcher.noteMention(channel.name);
                                       });

    QCOMPARE(launcher.launch(), GameLauncher::Outcome::Started);
    QCOMPARE(browserEvents, testing::EventLog{"browser off"});
    // The second client must see the launching user marked as playing while the game runs.
    QTRY_COMPARE_WITH_TIMEOUT(bob->channelNamed(lobby)->users->entries(),
                              (std::vector<std::string>{"alice=(playing)", "bob="}), kDeadlineMs);
    QTRY_VERIFY_WITH_TIMEOUT(game.started(), kDeadlineMs);

    // While the game runs, alice's client goes on receiving chat.
    const std::string lobbyId = std::to_string(bob->channelNamed(lobby)->id);
    // Only the first message mentions the launching user, so the summary must count exactly one
    // mention; the messages are sent in this order, so waiting for the second one also covers the
    // first.
    bob->session.sendEncryptLine("/msg:" + lobbyId + " alice, are you there?");
    bob->session.sendEncryptLine("/msg:" + lobbyId + " never mind");
    QTRY_VERIFY_WITH_TIMEOUT(alice->logHas(alice->channelNamed(lobby), "<bob> never mind"),
                             kDeadlineMs);
    QVERIFY(launcher.isGameRunning());

    game.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.isGameRunning(), kDeadlineMs);
    QCOMPARE(browserEvents, (testing::EventLog{"browser off", "browser on"}));
    // The ON line went out before the game had recorded its start, and the OFF line after the game
    // ended.
    QCOMPARE(host.lines, (QStringList{"/TrevaneON game not started", "/TrevaneOFF game ended"}));
    // Once the game ends the playing mark is removed from the second client's list.
    QTRY_COMPARE_WITH_TIMEOUT(bob->channelNamed(lobby)->users->entries(),
                              (std::vector<std::string>{"alice=", "bob="}), kDeadlineMs);
    QCOMPARE(alice->lastSystemText(), "While you were playing: 1 mention in #Lobby");
    QCOMPARE(game.record().first(), "cwd " + QFileInfo(game.folder).canonicalFilePath());
}

void GameProcessTest::launchCommandStartsExactlyItsArgumentsInTheGameFolder() {
    // A stand-in for wine, in a folder with a blank in its name, that writes down how it was
    // started and ends at once.
    QTemporaryDir tools;
    // The blank in the folder name tests that the program path stays one word when the command is
    // split.
    QVERIFY(QDir(tools.path()).mkdir(QStringLiteral("fake tools")));
    const QString wine = tools.filePath(QStringLiteral("fake tools/fake wine"));
    const QString record = tools.filePath(QStringLiteral("record"));
    QFile script(wine);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes its physical working folder (pwd -P, to match the canonical path), one
    // environment variable and each argument on its own line into the record file, then exits.
    script.write("#!/bin/sh\n{\n"
                 "  printf 'cwd %s\\n' \"$(pwd -P)\"\n"
                 "  printf 'env %s\\n' \"$KORVEX_LAUNCH_TEST\"\n"
                 "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
                 "} > '" +
                 QFile::encodeName(record) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    GameFolder game;
    testing::EventLog log;
    testing::FakeLaunchEnvironment host(log);
    host.path = game.exe.toStdString();
    // The single-quoted value must arrive as one environment value with its blank, the
    // double-quoted path as one program path, and %command% must become the game path between the
    // other arguments.
    host.launchWith = "KORVEX_LAUNCH_TEST='two words' \"" + wine.toStdString() +
                      "\" --fullscreen %command% -skipintro";
    testing::FakeBrowserSwitch browser(log);
    DetachedGameProcess process;
    GameLauncher launcher(host, browser, process);

    QCOMPARE(launcher.launch(), GameLauncher::Outcome::Started);
    // The script ends at once, so the launcher stops running without the game being stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.isGameRunning(), kDeadlineMs);
    // The log holds only the launcher's own steps, in order: browser off, ON line, browser on, OFF
    // line.
    QCOMPARE(log, (testing::EventLog{"browser off", "send /TrevaneON", "browser on",
                                     "send /TrevaneOFF"}));
    QFile written(record);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromLocal8Bit(written.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines,
             (QStringList{"cwd " + QFileInfo(game.folder).canonicalFilePath(), "env two words",
                          "arg --fullscreen", "arg " + game.exe, "arg -skipintro"}));
    // The game itself was only passed as an argument, so it never recorded a start.
    QVERIFY(!game.started()); // only the command ran, and it did not start the game
}

QTEST_GUILESS_MAIN(GameProcessTest)
#include "game_process_test.moc"
