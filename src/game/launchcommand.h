#pragma once
// How the game is started: straight, through a launch command the user wrote (LaunchWith in
// Korvex.ini), or through wine for a Windows game on a system that is not Windows.
//
// A launch command is split once by shell rules, without a shell:
//   words   := blank-separated; blanks are space, tab and line breaks
//   '...'   := everything literal up to the next '
//   "..."   := literal but for \" \\ \$ \` and backslash-newline (dropped)
//   \c      := c, outside quotes; backslash-newline joins lines
// Leading NAME=value words set environment variables. "%command%" anywhere in a word becomes the
// game's path inside that word; without it the path is appended as the last argument.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvex {

// The words of a command line, or nothing when it cannot be split (an open quote, a trailing
// backslash).
std::optional<std::vector<std::string>> splitCommandLine(std::string_view text);

struct LaunchPlan {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment; // set on top of the client's

    friend bool operator==(const LaunchPlan&, const LaunchPlan&) = default;
};

struct LaunchPlanError {
    std::string message; // the line the chat shows after "Error running Trevane"
};

struct LaunchContext {
    bool windowsHost = false;
    // Finds a program along PATH; empty when it is not there.
    std::function<std::string(const std::string&)> findProgram;
};

// What to start for the game at `gamePath`, given the user's launch command (empty: none).
std::variant<LaunchPlan, LaunchPlanError>
planLaunch(std::string_view launchWith, const std::string& gamePath, const LaunchContext& context);

// Whether a path names a Windows executable by its ending (".exe", any case).
bool isWindowsExecutable(std::string_view path);

} // namespace korvex
