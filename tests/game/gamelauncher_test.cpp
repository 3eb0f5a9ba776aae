#include "game/gamelauncher.h"

#include "game/clientlaunchenvironment.h"

#include "browser/serverbrowser.h"
#include "fakedatagramtransport.h"
#include "gamefakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace korvex {
namespace {

using testing::EventLog;
using Outcome = GameLauncher::Outcome;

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
    EXPECT_EQ(log, (EventLog{"browser off", "send /TrevaneON",
                             "start /games/trevane/trevane in /games/trevane/"}));
    EXPECT_TRUE(launcher.isGameRunning());
    EXPECT_FALSE(browser.running());
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(running.count(), 1);
    EXPECT_TRUE(running.at(0).at(0).toBool());
    EXPECT_EQ(finished.count(), 0);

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
    EXPECT_EQ(launcher.launch(), Outcome::Refused);
    EXPECT_TRUE(log.empty());
    process.finish();
    log.clear();
    EXPECT_EQ(launcher.launch(), Outcome::Started);
    EXPECT_EQ(log.front(), "browser off");
}

TEST_F(GameLauncherTest, EmptyPathOpensTheSettingsAndCancellingDoesNothing) {
    EXPECT_EQ(launcher.launch(), Outcome::NoGamePath);
    EXPECT_EQ(log, (EventLog{"settings dialog"}));
    EXPECT_TRUE(browser.running());
}

TEST_F(GameLauncherTest, APathChosenInTheSettingsIsLaunched) {
    host.pathFromDialog = "C:\\Games\\Trevane.exe";
    EXPECT_EQ(launcher.launch(), Outcome::Started);
    EXPECT_EQ(log, (EventLog{"settings dialog", "browser off", "send /TrevaneON",
                             "start C:\\Games\\Trevane.exe in C:\\Games\\"}));
}

TEST_F(GameLauncherTest, LaunchWhileTheSettingsDialogIsOpenIsRefused) {
    Outcome inner = Outcome::Started;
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
    launcher.shutdown();
    EXPECT_EQ(log, (EventLog{"detach", "send /TrevaneOFF"})); // the browser stays off
    EXPECT_FALSE(browser.running());
    EXPECT_FALSE(process.watching());
    EXPECT_FALSE(launcher.isGameRunning());
    EXPECT_EQ(finished.count(), 0);

    log.clear();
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
    browser.failSwitchingOnWith("winsock.bind failed, error #10048");
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    log.clear();
    process.finish();
    EXPECT_EQ(log, (EventLog{"browser on", "send /TrevaneOFF",
                             "error box: winsock.bind failed, error #10048"}));
    EXPECT_FALSE(launcher.isGameRunning());
}

TEST_F(GameLauncherTest, MentionsDuringTheGameAreSummedUpInKorvexAfterIt) {
    launcher.noteMention("#Lobby"); // before the game
    host.path = "/g/trevane";
    ASSERT_EQ(launcher.launch(), Outcome::Started);
    launcher.noteMention("#Lobby");
    launcher.noteMention("#Clan");
    launcher.noteMention("#Lobby");
    log.clear();
    process.finish();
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
    serverBrowser.setLocalPort(45109);
    serverBrowser.setRunning(true);
    ServerBrowserSwitch browserSwitch{&serverBrowser};
    GameLauncher realBrowserLauncher{host, browserSwitch, process};
    host.path = "/g/trevane";

    ASSERT_EQ(realBrowserLauncher.launch(), Outcome::Started);
    EXPECT_FALSE(serverBrowser.isRunning());
    EXPECT_FALSE(transport.isOpen());
    EXPECT_EQ(serverBrowser.stateText(), "Browser: OFF");
    const std::size_t sentBefore = transport.sent().size();

    process.finish();
    EXPECT_TRUE(serverBrowser.isRunning());
    EXPECT_EQ(serverBrowser.stateText(), "Browser: ON");
    EXPECT_TRUE(serverBrowser.isRefreshTimerActive());
    EXPECT_EQ(transport.sent().size(), sentBefore + 1); // the server-list request, at once
}

} // namespace
} // namespace korvex
