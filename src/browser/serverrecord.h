#pragma once
// One game server as the metaserver last reported it. Every value is kept as the text the
// packet decoder delivered; numbers are read from these texts only where they are shown,
// filtered or sorted.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct ServerRecord final {
    std::string command; // "mc" marks a server entry
    std::string name;
    std::string game;
    std::string version;
    std::string protocol;
    std::string maxTeams;
    std::string numTeams;
    std::string maxSpectators;
    std::string numSpectators;
    std::string gameMode;
    std::string scoreMode;
    std::string gameTime;       // seconds
    std::string gameInProgress; // 0 lobby, 1 playing, anything else ended
    std::array<std::string, 6> playerSlots;
    std::string ip;
    std::string port;
    std::string passworded; // "YES" in any letter case
    std::vector<std::string> playerNames;
    std::vector<std::string> playerScores;
    bool hasPlayerData = false; // came with a nested player list

    // The server's identity: IP and port exactly as received, no normalisation.
    std::string address() const { return ip + ":" + port; }
    bool isServerEntry() const { return command == "mc"; }

    bool operator==(const ServerRecord&) const = default;
};

// Stores one decoded field in the record. Returns false only for a player score ("ps") that
// is not a decimal integer; the caller then drops the record being built.
bool applyServerField(ServerRecord& record, std::string_view key, std::string_view value);

} // namespace korvex
