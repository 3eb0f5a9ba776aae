#pragma once
// Where a game executable lives. The game runs in its own folder, which is the path up to and
// including its last "/", "\" or ":" (paths may be written the Windows way too).

#include <string>
#include <string_view>

namespace korvex {

// The folder part of a game path, separator included; empty when the path has none.
std::string gameWorkingDirectory(std::string_view exePath);

} // namespace korvex
