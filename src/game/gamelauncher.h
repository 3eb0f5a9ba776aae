#pragma once
// Starting the game and what happens around it: the server browser is off while the game runs
// and on again (with a request at once) afterwards, the chat server hears "/TrevaneON" before
// and "/TrevaneOFF" after, and mentions of the user are counted meanwhile. The game runs on its
// own; the launcher only learns when it has ended, so the window stays responsive throughout.

#include "game/launchcommand.h"
#include "game/mentioncollector.h"

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// The server browser's on/off switch. Switching on may throw (the local port is taken).
class BrowserSwitch {
public:
    virtual ~BrowserSwitch() = default;
    virtual void setBrowserRunning(bool on) = 0;
};

// Runs the game executable apart from the client and reports its end.
class GameProcess {
public:
    using FinishedHandler = std::function<void()>;
    virtual ~GameProcess() = default;
    // Starts the plan's program with its arguments and environment in workDir (empty: the
    // client's own); false when it cannot be started. On success onFinished is called once,
    // from the event loop, when the game has ended.
    virtual bool start(const LaunchPlan& plan, const std::string& workDir,
                       FinishedHandler onFinished) = 0;
    // Stops watching; the game keeps running and onFinished is never called.
    virtual void detach() = 0;
};

// What the launch needs from the rest of the client (the real one or a test's fake).
class GameLaunchEnvironment {
public:
    virtual ~GameLaunchEnvironment() = default;
    virtual std::string gamePath() const = 0;
    // The user's launch command (LaunchWith); empty: the game is started by itself.
    virtual std::string launchCommand() const = 0;
    // The full path of a program found along PATH; empty when it is not there.
    virtual std::string findProgram(const std::string& name) const = 0;
    // The settings dialog, modal; on OK the settings (and gamePath()) are reloaded.
    virtual void askForGamePath() = 0;
    virtual void sendChatLine(std::string_view line) = 0; // only on a connected session
    virtual void logToEveryChannel(std::string_view text) = 0;
    virtual void logToSystemChannel(std::string_view text) = 0;
    // A failure that the user must see (the browser cannot be switched on again).
    virtual void reportError(std::string_view message) = 0;
};

class GameLauncher final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Started,       // the game runs; gameFinished() follows
        NoGamePath,    // none configured, also after the settings dialog: nothing was done
        CouldNotStart, // "Error running Trevane" (and why, when known) was logged, both chat
                       // lines sent
        Refused,       // a game is already running (or the path is being asked for)
    };

    // All three must outlive the launcher.
    GameLauncher(GameLaunchEnvironment& environment, BrowserSwitch& browser, GameProcess& process,
                 QObject* parent = nullptr);
    ~GameLauncher() override;

    // The "Launch Trevane" command.
    Outcome launch();
    bool isGameRunning() const { return m_state == State::Running; }

    // A channel message that mentions the user; counted while a game runs.
    void noteMention(std::string_view channelName);

    // The client is closing: a running game is left running, "/TrevaneOFF" is sent and the
    // browser stays off. Nothing is launched after this.
    void shutdown();

signals:
    void gameStarted();
    void gameFinished();
    // True from "/TrevaneON" until "/TrevaneOFF" (not emitted by shutdown()).
    void gameRunningChanged(bool running);

private:
    enum class State { Idle, AskingForPath, Running, ShutDown };
    // What to start, or the line that says why nothing can be.
    std::variant<LaunchPlan, LaunchPlanError> planFor(const std::string& gamePath) const;
    // Browser on again, "/TrevaneOFF", the mentions summary when the game ran.
    void endGame(bool gameRan);

    GameLaunchEnvironment& m_environment;
    BrowserSwitch& m_browser;
    GameProcess& m_process;
    State m_state = State::Idle;
    MentionCollector m_mentions;
};

} // namespace korvex
