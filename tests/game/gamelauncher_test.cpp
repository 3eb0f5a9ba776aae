/*
 * Tests GameLauncher against the fakes, checking through the shared event log the order of browser
 * switching, ON/OFF chat lines, process starts and error lines, and through signal spies the
 * running, started and finished signals. Each test gets a fresh fixture in which the launcher is
 * wired to that fixture's host, browser and process. A parameterised suite, built only off
 * Windows, covers how a game path and a launch command turn into the started program line or into
 * the lines that say why nothing started. The rest cover reentry from the settings dialog,
 * shutdown, mention summaries and the real server browser switch.
 */
#include "game/gamelauncher.h"

#include "game/clientlaunchenvironment.h"

#include "browser/serverbrowser.h"
#include "fakedatagramtransport.h"
#include "gamefakes.h"

#include <QSignalSpy>

#include <map>

#include <gtest/gtest.h>

namespace korvex {
namespace {

using testing::EventLog;
using Outcome = GameLauncher::Outcome;

// Members are built in declaration order, so the fakes exist before the launcher that refers to
// them and are destroyed after it.
class GameLauncherTest : public ::testing::Test {
protected:
    EventLog log;
    testing::FakeLaunchEnvironment host{log};
    testing::FakeBrowserSwitch browser{log};
    testing::FakeGameProcess process{log};
    GameLauncher launcher{host, browser, process};
};

TEST_F(GameLauncherTest, GameRunsBetweenTrevaneOnAndOffWithTheBrowserOff) {
    host.path = "/games/trevane/trevane";
    QSignalSpy running(&launcher, &GameLauncher::gameRunningChanged);
    QSignalSpy started(&launcher, &GameLauncher::gameStarted);
    QSignalSpy finished(&launcher, &GameLauncher::gameFinished);

    EXPECT_EQ(launcher.launch(), Outcome::Started);
    // The working folder is the game path's folder with a trailing slash: "/games/trevane/trevane"
    // runs in "/games/trevane/".
    EXPECT_EQ(log, (EventLog{"browser off", "send /TrevaneON",
                             "start /games/trevane/trevane in /games/trevane/"}));
    EXPECT_TRUE(launcher.isGameRunning());
    EXPECT_FALSE(browser.running());
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(running.count(), 1);
    EXPECT_TRUE(running.at(0).at(0).toBool());
    EXPECT_EQ(finished.count(), 0);

    // Cleared so only the events caused by the game's end are compared.
    log.clear();
    process.finish();
    EXPECT_EQ(log, (EventLog{"browser on", "send /TrevaneOFF"}));
    EXPECT_FALSE(launcher.isGameRunning());
    EXPECT_TRUE(browser.running());
    EXPECT_EQ(finished.count(), 1);
    ASSERT_EQ(running.count(), 2);
    EXPECT_FALSE(running.at(1).at(0).toBool());
}

TEST_F(GameLauncherTest, AGameThatCannotStartIsReportedAndEverythingComesBack) {
    host.path = "/games/missing";
    process.setStartable(false);
    QSignalSpy running(&launcher, &GameLauncher::gameRunningChanged);
    QSignalSpy finished(&launcher, &GameLauncher::gameFinished);

    // A failed start still sends the ON line first, then reports and undoes everything: browser
    // back on and the OFF line sent, so the running signal fires twice.
    EXPECT_EQ(launcher.launch(), Outcome::CouldNotStart);
    EXPECT_EQ(log, (EventLog{"browser off", "send /TrevaneON", "start /games/missing in /games/",
                             "log all: Error running Trevane", "browser on", "send /TrevaneOFF"}));
    EXPECT_FALSE(launcher.isGameRunning());
    EXPECT_TRUE(browser.running());
    EXPECT_EQ(running.count(), 2); // the menu is enabled again
    EXPECT_EQ(finished.count(), 0);

    // and it can be tried again
    log.clear();
    process.setStartable(true);
    EXPECT_EQ(launcher.launch(), Outcome::Started);
}

TEST_F(GameLauncherTest, ASecondLaunchWhileTheGameRunsIsRefused) {
    host.path = "/g/trevane";
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    log.clear();
    // A refused launch touches nothing, not even the log.
    EXPECT_EQ(launcher.launch(), Outcome::Refused);
    EXPECT_TRUE(log.empty());
    process.finish();
    log.clear();
    EXPECT_EQ(launcher.launch(), Outcome::Started);
    EXPECT_EQ(log.front(), "browser off");
}

TEST_F(GameLauncherTest, EmptyPathOpensTheSettingsAndCancellingDoesNothing) {
    // With no game path the settings dialog opens; the dialog's empty path counts as cancelled, so
    // nothing else happens and the browser stays on.
    EXPECT_EQ(launcher.launch(), Outcome::NoGamePath);
    EXPECT_EQ(log, (EventLog{"settings dialog"}));
    EXPECT_TRUE(browser.running());
}

TEST_F(GameLauncherTest, APathChosenInTheSettingsIsLaunched) {
    host.pathFromDialog = "/games/Trevane/trevane";
    EXPECT_EQ(launcher.launch(), Outcome::Started);
    EXPECT_EQ(log, (EventLog{"settings dialog", "browser off", "send /TrevaneON",
                             "start /games/Trevane/trevane in /games/Trevane/"}));
}

#if !defined(Q_OS_WIN)
// What is started for a game path and a launch command, or the lines that say why nothing is.
struct LaunchCase {
    // Also used as the name of the generated test.
    const char* name;
    std::string path;
    std::string launchWith;
    std::map<std::string, std::string> programs; // along PATH
    // One line means a start line is expected; any longer list holds the error lines of a failed
    // launch.
    EventLog expected;                           // after "browser off", "send /TrevaneON"
};

class LaunchCommandTest : public GameLauncherTest,
                          public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchCommandTest, StartsThePlannedCommandOrSaysWhyNot) {
    const LaunchCase& c = GetParam();
    host.path = c.path;
    host.launchWith = c.launchWith;
    host.programs = c.programs;
    // A single expected line is read as the start line, so each failing case must list at least
    // two lines, which the cases do with the general error line plus the reason.
    const bool starts = c.expected.size() == 1;
    EXPECT_EQ(launcher.launch(), starts ? Outcome::Started : Outcome::CouldNotStart);
    EventLog expected{"browser off", "send /TrevaneON"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // A failed launch also turns the browser back on and sends the OFF line after the error lines.
    if (!starts)
        expected.insert(expected.end(), {"browser on", "send /TrevaneOFF"});
    EXPECT_EQ(log, expected);
    EXPECT_EQ(launcher.isGameRunning(), starts);
}

TEST_F(GameLauncherTest, ACommandThatFailsToStartSaysSo) {
    host.path = "/g/T/trevane";
    host.launchWith = "%command% -x";
    process.setStartable(false);
    EXPECT_EQ(launcher.launch(), Outcome::CouldNotStart);
    // When a launch command is set, a failed start gets a second line naming the command as the
    // cause.
    EXPECT_EQ(log, (EventLog{"browser off", "send /TrevaneON", "start /g/T/trevane -x in /g/T/",
                             "log all: Error running Trevane",
                             "log all: The launch command (LaunchWith in Settings) could not be "
                             "started.",
                             "browser on", "send /TrevaneOFF"}));
}

const std::string kWineMissing =
    "log all: The game is a Windows program and wine was not found: install wine, or set a "
    "launch command in Settings (for example: wine %command%).";

// The cases show the rules: a path ending in .exe or .EXE with no command goes through wine found
// along PATH; a command of only environment words still uses wine; %command% is replaced by the
// game path, and without it the path is appended at the end; quoted values lose their quotes, so
// B='x y' is logged as "B=x y"; a command program not along PATH, not executable, or a command
// with an open quote starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Commands, LaunchCommandTest,
    ::testing::Values(
        LaunchCase{"WindowsGameThroughWine",
                   "/g/T/Trevane.EXE",
                   "",
                   {{"wine", "/usr/bin/wine"}},
                   {"start /usr/bin/wine /g/T/Trevane.EXE in /g/T/"}},
        LaunchCase{"WindowsGameWithoutWine",
                   "/g/T/trevane.exe",
                   "",
                   {},
                   {"log all: Error running Trevane", kWineMissing}},
        LaunchCase{"OnlyEnvironmentWordsKeepWine",
                   "/g/T/trevane.exe",
                   "WINEDEBUG=-all",
                   {{"wine", "/opt/wine/bin/wine"}},
                   {"start WINEDEBUG=-all /opt/wine/bin/wine /g/T/trevane.exe in /g/T/"}},
        LaunchCase{"CommandFoundAlongPath",
                   "/g/T/trevane.exe",
                   "gamemoderun %command% -nosound",
                   {{"gamemoderun", "/usr/bin/gamemoderun"}},
                   {"start /usr/bin/gamemoderun /g/T/trevane.exe -nosound in /g/T/"}},
        LaunchCase{"GamePathAppendedWithoutTheMark",
                   "/g/T/trevane",
                   "A=1 B='x y' nice -n 5",
                   {{"nice", "/usr/bin/nice"}},
                   {"start A=1 B=x y /usr/bin/nice -n 5 /g/T/trevane in /g/T/"}},
        LaunchCase{"TheGameFirstIsTheGame",
                   "/g/T/trevane",
                   "%command% --windowed",
                   {},
                   {"start /g/T/trevane --windowed in /g/T/"}},
        LaunchCase{"CommandNotOnPath",
                   "/g/T/trevane.exe",
                   "proton-run %command%",
                   {{"wine", "/usr/bin/wine"}},
                   {"log all: Error running Trevane",
                    "log all: The program of the launch command (LaunchWith in Settings), "
                    "\"proton-run\", was not found along PATH; nothing was started."}},
        LaunchCase{"CommandPathMissing",
                   "/g/T/trevane",
                   "/nonexistent/korvex/run %command%",
                   {},
                   {"log all: Error running Trevane",
                    "log all: The program of the launch command (LaunchWith in Settings), "
                    "\"/nonexistent/korvex/run\", is not an executable file; nothing was "
                    "started."}},
        LaunchCase{"OpenQuote",
                   "/g/T/trevane",
                   "\"/usr/bin/wine %command%",
                   {{"wine", "/usr/bin/wine"}},
                   {"log all: Error running Trevane",
                    "log all: The launch command (LaunchWith in Settings) has an open quote or "
                    "ends in a backslash; nothing was started."}}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });
#endif

TEST_F(GameLauncherTest, LaunchWhileTheSettingsDialogIsOpenIsRefused) {
    Outcome inner = Outcome::Started;
    // The inner launch happens while the outer one waits on the dialog, so it must be refused and
    // must log nothing.
    host.whileAsking = [&] { inner = launcher.launch(); };
    EXPECT_EQ(launcher.launch(), Outcome::NoGamePath);
    EXPECT_EQ(inner, Outcome::Refused);
    EXPECT_EQ(log, (EventLog{"settings dialog"}));
}

TEST_F(GameLauncherTest, ClosingTheClientDuringTheGameDetachesAndSendsTrevaneOff) {
    host.path = "/g/trevane";
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    QSignalSpy finished(&launcher, &GameLauncher::gameFinished);
    log.clear();
    // Shutting down with a game running detaches it and sends the OFF line but leaves the browser
    // off and does not count as a finished game.
    launcher.shutdown();
    EXPECT_EQ(log, (EventLog{"detach", "send /TrevaneOFF"})); // the browser stays off
    EXPECT_FALSE(browser.running());
    EXPECT_FALSE(process.watching());
    EXPECT_FALSE(launcher.isGameRunning());
    EXPECT_EQ(finished.count(), 0);

    log.clear();
    // After shutdown no new launch is accepted, and a second shutdown logs nothing.
    EXPECT_EQ(launcher.launch(), Outcome::Refused);
    launcher.shutdown();
    EXPECT_TRUE(log.empty());
}

TEST_F(GameLauncherTest, ClosingTheClientWithoutAGameSendsNothing) {
    launcher.shutdown();
    EXPECT_TRUE(log.empty());
}

TEST_F(GameLauncherTest, BrowserThatCannotStartAgainIsReportedAfterTrevaneOff) {
    host.path = "/g/trevane";
    // Switching the browser back on will throw this message.
    browser.failSwitchingOnWith("winsock.bind failed, error #10048");
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    log.clear();
    process.finish();
    // The OFF line still goes out before the error box, so other users learn the game ended even
    // when the browser fails.
    EXPECT_EQ(log, (EventLog{"browser on", "send /TrevaneOFF",
                             "error box: winsock.bind failed, error #10048"}));
    EXPECT_FALSE(launcher.isGameRunning());
}

TEST_F(GameLauncherTest, MentionsDuringTheGameAreSummedUpInKorvexAfterIt) {
    // Mentions are counted only while a game runs; this one and the one after the game are left
    // out.
    launcher.noteMention("#Lobby"); // before the game
    host.path = "/g/trevane";
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    launcher.noteMention("#Lobby");
    launcher.noteMention("#Clan");
    launcher.noteMention("#Lobby");
    log.clear();
    process.finish();
    // The summary goes to the system channel after the OFF line; a second game without mentions
    // writes no summary, so the counts start again for each game.
    EXPECT_EQ(log, (EventLog{"browser on", "send /TrevaneOFF",
                             "log #Korvex: While you were playing: 2 mentions in #Lobby, 1 in "
                             "#Clan"}));
    launcher.noteMention("#Lobby"); // after the game
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    log.clear();
    process.finish();
    EXPECT_EQ(log, (EventLog{"browser on", "send /TrevaneOFF"})); // no mentions, no line
}

TEST_F(GameLauncherTest, ServerBrowserSwitchTurnsTheRealBrowserOffAndOnWithARequest) {
    testing::FakeDatagramTransport transport;
    ServerBrowser serverBrowser{transport};
    // A local port is set and the browser is running before the launch, so there is something to
    // turn off.
    serverBrowser.setLocalPort(45109);
    serverBrowser.setRunning(true);
    ServerBrowserSwitch browserSwitch{&serverBrowser};
    GameLauncher realBrowserLauncher{host, browserSwitch, process};
    host.path = "/g/trevane";

    ASSERT_EQ(realBrowserLauncher.launch(), Outcome::Started);
    EXPECT_FALSE(serverBrowser.isRunning());
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(serverBrowser.stateText(), "Browser: OFF");
    // Sends so far, so the check after the game counts only the request sent on switching back on.
    const std::size_t sentBefore = transport.sent().size();

    process.finish();
    EXPECT_TRUE(serverBrowser.isRunning());
    EXPECT_EQ(serverBrowser.stateText(), "Browser: ON");
    EXPECT_TRUE(serverBrowser.isRefreshTimerActive());
    // Turning the real browser back on reopens the transport and sends one server-list request at
    // once, besides restarting the refresh timer.
    EXPECT_EQ(transport.sent().size(), sentBefore + 1); // the server-list request, at once
}

} // namespace
} // namespace korvex
