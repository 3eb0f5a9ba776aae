/*
 * Each fake holds the test's EventLog by reference, so the log must outlive it, and words its line
 * so a test can compare whole sequences. FakeGameProcess keeps the finish handler only after a
 * successful start and runs it only when the test calls finish(), so the test decides when the
 * game ends; detach() drops the handler without running it. FakeLaunchEnvironment answers from
 * public fields the test fills in, and its settings dialog can run a callback before it takes the
 * new path.
 */
#pragma once
// Fakes around the game launch that write every call into one shared list of events, so a test
// can check the order across them.

#include "game/gamelauncher.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvex::testing {

using EventLog = std::vector<std::string>;

class FakeBrowserSwitch final : public BrowserSwitch {
public:
    explicit FakeBrowserSwitch(EventLog& log) : m_log(log) {}
    // The event is logged before the possible throw, so a failing switch-on still shows up in the
    // order; the throw also skips the assignment, so running() stays false.
    void setBrowserRunning(bool on) override {
        m_log.push_back(on ? "browser on" : "browser off");
        if (on && !m_failOn.empty())
            throw std::runtime_error(m_failOn);
        m_running = on;
    }
    void failSwitchingOnWith(std::string message) { m_failOn = std::move(message); }
    bool running() const { return m_running; }

private:
    EventLog& m_log;
    std::string m_failOn;
    // True at first: the browser counts as running before any launch turns it off.
    bool m_running = true;
};

class FakeGameProcess final : public GameProcess {
public:
    explicit FakeGameProcess(EventLog& log) : m_log(log) {}
    // Builds one line from the plan, e.g. environment {A=1}, program /g/t, arguments {-x} and
    // folder /g/ give "start A=1 /g/t -x in /g/". The line is logged even when the start is made
    // to fail.
    bool start(const LaunchPlan& plan, const std::string& workDir,
               FinishedHandler onFinished) override {
        std::string line = "start";
        for (const auto& [name, value] : plan.environment)
            line += " " + name + "=" + value;
        line += " " + plan.program;
        for (const std::string& argument : plan.arguments)
            line += " " + argument;
        m_log.push_back(line + " in " + workDir);
        if (!m_startable)
            return false;
        // The handler is stored only on success, so a failed start leaves nothing to finish.
        m_onFinished = std::move(onFinished);
        return true;
    }
    void detach() override {
        m_log.push_back("detach");
        // Dropping the handler means a later finish() does nothing, as for a game left running on
        // its own.
        m_onFinished = nullptr;
    }
    // The game ends: what the event loop would deliver.
    void finish() {
        // The handler is moved out and the member cleared before it runs, so a handler that starts
        // a new game keeps its new handler instead of having it wiped.
        FinishedHandler handler = std::move(m_onFinished);
        m_onFinished = nullptr;
        if (handler)
            handler();
    }
    bool watching() const { return static_cast<bool>(m_onFinished); }
    void setStartable(bool startable) { m_startable = startable; }

private:
    EventLog& m_log;
    bool m_startable = true;
    FinishedHandler m_onFinished;
};

class FakeLaunchEnvironment final : public GameLaunchEnvironment {
public:
    explicit FakeLaunchEnvironment(EventLog& log) : m_log(log) {}
    std::string gamePath() const override { return path; }
    std::string launchCommand() const override { return launchWith; }
    std::string findProgram(const std::string& name) const override {
        const auto found = programs.find(name);
        // An empty string means the program is not along PATH.
        return found == programs.end() ? std::string{} : found->second;
    }
    void askForGamePath() override {
        m_log.push_back("settings dialog");
        if (whileAsking)
            whileAsking();
        // The path is taken after the callback; an empty pathFromDialog acts as a cancelled
        // dialog.
        path = pathFromDialog;
    }
    void sendChatLine(std::string_view line) override {
        m_log.push_back("send " + std::string(line));
    }
    void logToEveryChannel(std::string_view text) override {
        m_log.push_back("log all: " + std::string(text));
    }
    void logToSystemChannel(std::string_view text) override {
        m_log.push_back("log #Korvex: " + std::string(text));
    }
    void reportError(std::string_view message) override {
        m_log.push_back("error box: " + std::string(message));
    }

    std::string path;
    std::string pathFromDialog;
    std::string launchWith;
    std::map<std::string, std::string> programs; // what PATH holds, by name
    std::function<void()> whileAsking;

private:
    EventLog& m_log;
};

} // namespace korvex::testing
