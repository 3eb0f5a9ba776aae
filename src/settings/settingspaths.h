#pragma once
// Where Korvex.ini and the channel log files live.

#include <string>

namespace korvex {

// What the choice depends on; folders without a trailing separator.
struct SettingsPathFacts {
    std::string exeDir;
    bool exeDirWritable = true;
    bool iniInExeDir = false;
    std::string userConfigDir; // may be empty when the platform has none
    std::string userDataDir;
    // A system program folder (/usr/bin and the like): never written, not even by root.
    bool exeDirIsSystem = false;
};

struct SettingsLocation {
    std::string settingsDir; // holds Korvex.ini
    std::string logDir;      // holds the channel logs

    std::string iniPath() const; // settingsDir + separator + "Korvex.ini"
    bool operator==(const SettingsLocation&) const = default;
};

// The executable's folder for both, unless it cannot be written or is a system folder (an
// installed program): then the per-user folders. A Korvex.ini next to the executable always wins,
// so a portable copy keeps its settings and logs beside it.
SettingsLocation chooseSettingsLocation(const SettingsPathFacts& facts);

// chooseSettingsLocation for this process. Needs a QCoreApplication; creates the per-user
// folders when they are chosen.
SettingsLocation detectSettingsLocation();

// dir + "/" + name (no doubled separator).
std::string fileInFolder(const std::string& dir, const std::string& name);

} // namespace korvex
