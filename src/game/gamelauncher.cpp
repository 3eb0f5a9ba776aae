/*
 * Drives one game launch through a small state machine. launch() gets a game path, asking the user
 * once if none is set. It turns the browser off, announces the game on chat, builds a LaunchPlan
 * from the user's launch command and hands it to the GameProcess. The finish callback, or any
 * failure on the way, leads to endGame(), which undoes those steps and logs the mentions summary;
 * shutdown() instead detaches and leaves the browser off. m_state guards every entry point, so a
 * callback that arrives after shutdown or during the path dialog does nothing.
 */
#include "game/gamelauncher.h"

#include "game/gamepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace korvex {
namespace {

// The first of the lines logged to every channel on both failure paths of launch(); the reason,
// when known, follows it.
constexpr std::string_view kErrorRunning = "Error running Trevane";

// The program of a launch command: a path (a relative one counts from the game's folder, where
// the command runs, as after "cd") or a bare name looked up along PATH. Empty when not found.
std::string resolveCommandProgram(const std::string& word, const std::string& gameFolder,
                                  const GameLaunchEnvironment& environment) {
    // A word without a slash is a bare name, so only PATH decides; "./run.sh" or "bin/run" is
    // treated as a path instead.
    if (word.find('/') == std::string::npos)
        return environment.findProgram(word);
    QString path = QFile::decodeName(QByteArray::fromStdString(word));
    // A relative path is joined to the game folder because the game runs there; with an empty
    // folder it stays relative to the client's current directory.
    if (QFileInfo(path).isRelative() && !gameFolder.empty())
        path = QDir(QFile::decodeName(QByteArray::fromStdString(gameFolder))).filePath(path);
    const QFileInfo info(path);
    // Directories and non-executable files count as not found, which planFor() reports as "not an
    // executable file".
    if (!info.isFile() || !info.isExecutable())
        return {};
    // Returned as an absolute path, so it names the same file whatever directory the process is
    // started in.
    return QFile::encodeName(info.absoluteFilePath()).toStdString();
}

} // namespace

GameLauncher::GameLauncher(GameLaunchEnvironment& environment, BrowserSwitch& browser,
                           GameProcess& process, QObject* parent)
    : QObject(parent), m_environment(environment), m_browser(browser), m_process(process) {}

// Only a Running launcher has a pending callback capturing this; in any other state there is
// nothing to detach.
GameLauncher::~GameLauncher() {
    // A callback from the process must never reach a launcher that is gone.
    if (m_state == State::Running)
        m_process.detach();
}

GameLauncher::Outcome GameLauncher::launch() {
    // AskingForPath counts as busy too, so a second launch while the settings dialog is open is
    // refused.
    if (m_state != State::Idle)
        return Outcome::Refused;
    std::string path = m_environment.gamePath();
    if (path.empty()) {
        m_state = State::AskingForPath;
        // The modal dialog runs an event loop, so shutdown() may run inside it; if the dialog
        // throws, the state returns to Idle so later launches are not refused for good.
        try {
            m_environment.askForGamePath();
        } catch (...) {
            m_state = State::Idle;
            throw;
        }
        // Any state other than AskingForPath here was set by shutdown() during the dialog, and
        // returning keeps it.
        if (m_state != State::AskingForPath)
            return Outcome::Refused; // shut down while the dialog was open
        m_state = State::Idle;
        path = m_environment.gamePath();
        if (path.empty())
            return Outcome::NoGamePath;
    }

    // Side effects run in this order: browser off, chat told, state Running, mentions counted,
    // signal. endGame() undoes each of them, so even a planning failure sends both chat lines, as
    // CouldNotStart promises.
    m_browser.setBrowserRunning(false);
    m_environment.sendChatLine("/TrevaneON");
    m_state = State::Running;
    m_mentions.start();
    emit gameRunningChanged(true);

    // Planning happens after Running is entered, so its errors leave through endGame(false): the
    // browser comes back and no summary is logged.
    auto planned = planFor(path);
    if (const auto* error = std::get_if<LaunchPlanError>(&planned)) {
        m_environment.logToEveryChannel(kErrorRunning);
        m_environment.logToEveryChannel(error->message);
        endGame(false);
        return Outcome::CouldNotStart;
    }
    bool started = false;
    try {
        started =
            m_process.start(std::get<LaunchPlan>(planned), gameWorkingDirectory(path), [this] {
                if (m_state == State::Running)
                    endGame(true);
            });
    } catch (const std::exception&) {
        started = false; // a start that throws has not started either
    }
    // The extra line blames the launch command only when one is set; otherwise the game executable
    // itself did not start.
    if (!started) {
        m_environment.logToEveryChannel(kErrorRunning);
        if (!m_environment.launchCommand().empty())
            m_environment.logToEveryChannel(
                "The launch command (LaunchWith in Settings) could not be started.");
        endGame(false);
        return Outcome::CouldNotStart;
    }
    emit gameStarted();
    return Outcome::Started;
}

// Lets planLaunch decide the shape of the start, then checks only the program that the user's
// command named, replacing it with its resolved absolute path.
std::variant<LaunchPlan, LaunchPlanError> GameLauncher::planFor(const std::string& gamePath) const {
    LaunchContext context;
#if defined(Q_OS_WIN)
    context.windowsHost = true;
#endif
    context.findProgram = [this](const std::string& name) {
        return m_environment.findProgram(name);
    };
    const std::string command = m_environment.launchCommand();
    auto planned = planLaunch(command, gamePath, context);
    auto* plan = std::get_if<LaunchPlan>(&planned);
    if (plan == nullptr)
        return planned;
    // Only a program named by the command is looked up here: the game itself is checked by the
    // start, and wine was found along PATH already.
    const auto words = splitCommandLine(command);
    // planLaunch moves the leading NAME=value words into plan->environment, so more words than
    // assignments means the command names a program. Example: "A=1 tool %command%" gives 3 words
    // and 1 assignment; "A=1" alone gives 1 and 1, and the program is the game or wine.
    const bool namesProgram = words && words->size() > plan->environment.size();
    // A program equal to the game path, as from a command that is just "%command%", is left for
    // the start to check.
    if (!namesProgram || plan->program == gamePath)
        return planned;
    const std::string found =
        resolveCommandProgram(plan->program, gameWorkingDirectory(gamePath), m_environment);
    // The message ending follows the same slash rule as resolveCommandProgram: a bare name failed
    // the PATH lookup, a path failed the file check.
    if (found.empty())
        return LaunchPlanError{"The program of the launch command (LaunchWith in Settings), \"" +
                               plan->program +
                               (plan->program.find('/') == std::string::npos
                                    ? "\", was not found along PATH; nothing was started."
                                    : "\", is not an executable file; nothing was started.")};
    plan->program = found;
    return planned;
}

// The state goes Idle first, so a finish callback or noteMention arriving during these steps is
// ignored. An exception from the browser switch is held and reported last, after the chat line and
// the signals have gone out.
void GameLauncher::endGame(bool gameRan) {
    m_state = State::Idle;
    std::string browserError;
    try {
        m_browser.setBrowserRunning(true);
    } catch (const std::exception& e) {
        browserError = e.what();
    }
    m_environment.sendChatLine("/TrevaneOFF");
    // finish() runs even after a failed start so that collection ends; its summary is logged only
    // when the game actually ran.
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

// ShutDown is set in every state, which refuses later launches and ends a launch waiting on the
// path dialog. The mentions summary is dropped, and gameRunningChanged is not emitted.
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
