/*
 * Cuts a game path after its last "/", "\" or ":", so "C:\Games\run.exe" yields "C:\Games\" and
 * "run.exe" yields "".
 */
#include "game/gamepath.h"

namespace korvex {

std::string gameWorkingDirectory(std::string_view exePath) {
    const std::size_t last = exePath.find_last_of("/\\:");
    if (last == std::string_view::npos)
        return {};
    return std::string(exePath.substr(0, last + 1));
}

} // namespace korvex
