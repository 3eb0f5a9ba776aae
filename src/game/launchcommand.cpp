/*
 * Turns the user's launch command text into a LaunchPlan. splitCommandLine tokenises the text by
 * shell-like quoting rules. Leading NAME=value words become environment entries, and the rest
 * become the program and its arguments, with %command% replaced by the game path. An empty command
 * starts the game directly, or through wine found by the context when a .exe runs off Windows.
 * Failures come back as a LaunchPlanError message, not as an exception.
 */
#include "game/launchcommand.h"

#include <algorithm>
#include <cctype>

namespace korvex {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// NAME=value with NAME a portable environment name: a letter or "_", then letters, digits, "_".
std::optional<std::pair<std::string, std::string>> environmentWord(const std::string& word) {
    // equals == 0 rejects "=x", a word with no name.
    const auto equals = word.find('=');
    if (equals == std::string::npos || equals == 0)
        return std::nullopt;
    const auto nameChar = [](unsigned char c) { return std::isalnum(c) || c == '_'; };
    // Only the part before the first '=' is checked, so the value may hold anything, more '='
    // included; "1A=x" and "A-B=x" stay ordinary words.
    if (std::isdigit(static_cast<unsigned char>(word[0])) ||
        !std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), nameChar))
        return std::nullopt;
    return std::pair{word.substr(0, equals), word.substr(equals + 1)};
}

constexpr std::string_view kCommandMark = "%command%";

// Replaces every "%command%" in the word; says whether there was one.
bool putGamePath(std::string& word, const std::string& gamePath) {
    bool found = false;
    // The next search starts past the inserted path, so a game path that itself contains
    // "%command%" is not replaced again and the loop ends. Example: "--exe=%command%" with
    // "/g/run" becomes "--exe=/g/run".
    for (auto at = word.find(kCommandMark); at != std::string::npos;
         at = word.find(kCommandMark, at + gamePath.size())) {
        word.replace(at, kCommandMark.size(), gamePath);
        found = true;
    }
    return found;
}

} // namespace

std::optional<std::vector<std::string>> splitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false; // "" is a word of its own, so quotes start one too
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isBlank(c)) {
            if (inWord)
                words.push_back(std::exchange(word, {}));
            inWord = false;
            ++i;
        } else if (c == '\\') {
            // A trailing backslash has nothing to escape, so the whole line is rejected.
            if (i + 1 >= text.size())
                return std::nullopt;
            if (text[i + 1] != '\n') {
                word += text[i + 1];
                inWord = true;
            }
            i += 2;
        } else if (c == '\'') {
            const auto end = text.find('\'', i + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            word.append(text.substr(i + 1, end - i - 1));
            inWord = true;
            i = end + 1;
        } else if (c == '"') {
            inWord = true;
            ++i;
            for (;;) {
                if (i >= text.size())
                    return std::nullopt;
                const char q = text[i];
                if (q == '"') {
                    ++i;
                    break;
                }
                // Inside double quotes a backslash escapes only ", \, $ and `; before any other
                // character it is kept, so "a\b" gives a\b.
                if (q == '\\' && i + 1 < text.size()) {
                    const char next = text[i + 1];
                    if (next == '\n') {
                        i += 2;
                        continue;
                    }
                    if (next == '"' || next == '\\' || next == '$' || next == '`') {
                        word += next;
                        i += 2;
                        continue;
                    }
                }
                word += q;
                ++i;
            }
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    // The last word has no blank after it, so it is pushed here.
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Compares the last four characters case-insensitively, so "GAME.EXE" matches and ".ex" is too
// short.
bool isWindowsExecutable(std::string_view path) {
    if (path.size() < 4)
        return false;
    const auto tail = path.substr(path.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'e' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'x' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'e';
}

std::variant<LaunchPlan, LaunchPlanError>
planLaunch(std::string_view launchWith, const std::string& gamePath, const LaunchContext& context) {
    LaunchPlan plan;
    const auto words = splitCommandLine(launchWith);
    if (!words)
        return LaunchPlanError{"The launch command (LaunchWith in Settings) has an open quote or "
                               "ends in a backslash; nothing was started."};

    // Assignments are taken only up to the first word that is not one; any later NAME=value word
    // is an ordinary argument.
    std::size_t first = 0;
    for (; first < words->size(); ++first) {
        auto assignment = environmentWord((*words)[first]);
        if (!assignment)
            break;
        plan.environment.push_back(std::move(*assignment));
    }

    // If every word is an assignment, or there are no words, the game itself is the program and
    // the assignments still apply.
    if (first == words->size()) {
        // No command of its own: the game itself, through wine where Windows is not at hand.
        if (!context.windowsHost && isWindowsExecutable(gamePath)) {
            // With no findProgram function set, wine counts as missing.
            std::string wine = context.findProgram ? context.findProgram("wine") : std::string{};
            if (wine.empty())
                return LaunchPlanError{
                    "The game is a Windows program and wine was not found: install wine, or set "
                    "a launch command in Settings (for example: wine %command%)."};
            plan.program = std::move(wine);
            plan.arguments = {gamePath};
            return plan;
        }
        plan.program = gamePath;
        return plan;
    }

    // placed records whether %command% appeared in any word, the program included; the path is
    // appended only when none had it. Example: "wine %command% -w" gives program wine with
    // arguments [game, -w]; plain "wine" gives [game].
    bool placed = false;
    plan.program = (*words)[first];
    placed = putGamePath(plan.program, gamePath);
    for (std::size_t i = first + 1; i < words->size(); ++i) {
        std::string argument = (*words)[i];
        // putGamePath comes first in the ||, so every word gets its replacement instead of
        // stopping after the first match.
        placed = putGamePath(argument, gamePath) || placed;
        plan.arguments.push_back(std::move(argument));
    }
    if (!placed)
        plan.arguments.push_back(gamePath);
    return plan;
}

} // namespace korvex
