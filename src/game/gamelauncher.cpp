#include "game/gamelauncher.h"

#include "game/gamepath.h"

#include <exception>

namespace korvex {

GameLauncher::GameLauncher(GameLaunchEnvironment& environment, BrowserSwitch& browser,
                           GameProcess& process, QObject* parent)
    : QObject(parent), m_environment(environment), m_browser(browser), m_process(process) {}

GameLauncher::~GameLauncher() {
    // A callback from the process must never reach a launcher that is gone.
    if (m_state == State::Running)
        m_process.detach();
}

GameLauncher::Outcome GameLauncher::launch() {
    if (m_state != State::Idle)
        return Outcome::Refused;
    std::string path = m_environment.gamePath();
    if (path.empty()) {
        m_state = State::AskingForPath;
        try {
            m_environment.askForGamePath();
        } catch (...) {
            m_state = State::Idle;
            throw;
        }
        if (m_state != State::AskingForPath)
            return Outcome::Refused; // shut down while the dialog was open
        m_state = State::Idle;
        path = m_environment.gamePath();
        if (path.empty())
            return Outcome::NoGamePath;
    }

    m_browser.setBrowserRunning(false);
    m_environment.sendChatLine("/TrevaneON");
    m_state = State::Running;
    m_mentions.start();
    emit gameRunningChanged(true);

    bool started = false;
    try {
        started = m_process.start(path, gameWorkingDirectory(path), [this] {
            if (m_state == State::Running)
                endGame(true);
        });
    } catch (const std::exception&) {
        started = false; // a start that throws has not started either
    }
    if (!started) {
        m_environment.logToEveryChannel("Error running Trevane");
        endGame(false);
        return Outcome::CouldNotStart;
    }
    emit gameStarted();
    return Outcome::Started;
}

void GameLauncher::endGame(bool gameRan) {
    m_state = State::Idle;
    std::string browserError;
    try {
        m_browser.setBrowserRunning(true);
    } catch (const std::exception& e) {
        browserError = e.what();
    }
    m_environment.sendChatLine("/TrevaneOFF");
    const std::string summary = m_mentions.finish();
    if (gameRan && !summary.empty())
        m_environment.logToSystemChannel(summary);
    emit gameRunningChanged(false);
    if (gameRan)
        emit gameFinished();
    if (!browserError.empty())
        m_environment.reportError(browserError);
}

void GameLauncher::noteMention(std::string_view channelName) {
    if (m_state == State::Running)
        m_mentions.noteMention(channelName);
}

void GameLauncher::shutdown() {
    const bool running = m_state == State::Running;
    m_state = State::ShutDown;
    if (!running)
        return;
    m_process.detach();
    m_mentions.finish();
    m_environment.sendChatLine("/TrevaneOFF");
}

} // namespace korvex
