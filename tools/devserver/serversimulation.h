#pragma once
// The game servers the local metaserver reports: a deterministic simulation (same seed, same
// servers after the same number of steps) and the reply datagrams built from it. No sockets.

#include "metapacket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvex::devserver {

inline constexpr int kMaxSimulatedServers = 10000;
inline constexpr int kServersPerDatagram = 10; // embedded entries in one reply datagram

struct SimulatedPlayer final {
    std::string name;
    std::int32_t score = 0;
};

enum class GamePhase { Lobby = 0, Playing = 1, Ended = 2 }; // the values reported

// Which keys and wire types a server's entries use.
enum class KeyStyle { Long, Short, Mixed };

struct SimulatedServer final {
    std::string ip;
    std::uint16_t port = 0;
    std::string name;
    std::string version;
    KeyStyle keys = KeyStyle::Long;
    bool reportedAlone = false; // its own datagram, with players; else embedded with others
    bool passworded = false;
    bool online = true;
    int maxTeams = 0;
    int maxSpectators = 0;
    int numSpectators = 0;
    int gameMode = 0;
    int scoreMode = 0;
    std::uint32_t gameTime = 0; // seconds
    GamePhase phase = GamePhase::Lobby;
    int phaseStepsLeft = 0;
    bool popular = false;                 // fills up to its maximum
    std::vector<SimulatedPlayer> players; // one team each
};

class ServerSimulation final {
public:
    // serverCount is clamped to 0..kMaxSimulatedServers.
    ServerSimulation(int serverCount, std::uint64_t seed);

    // Moves every server on by this many steps (a step is one second of game time).
    void advance(std::uint64_t steps);
    std::uint64_t steps() const { return m_steps; }
    const std::vector<SimulatedServer>& servers() const { return m_servers; }

    // Answer to a request datagram: nothing for a malformed request, an unknown command or a
    // player-list request for a server that is not online.
    std::vector<std::string> answer(std::string_view request) const;
    // Every online server: single-packet datagrams and datagrams of embedded entries.
    std::vector<std::string> serverListReply() const;
    // The one server's entry with its player list.
    std::optional<std::string> playerListReply(std::string_view ip, std::string_view port) const;

    // One server entry as a packet named "m" with the command "mc".
    static std::string encodeEntry(const SimulatedServer& server, bool withPlayers);

private:
    std::uint64_t nextRandom();
    int below(int bound); // 0..bound-1; 0 when bound <= 0
    bool chance(int oneIn);
    SimulatedServer makeServer(int index);
    void step(SimulatedServer& server);
    void startPhase(SimulatedServer& server, GamePhase phase);
    void addPlayer(SimulatedServer& server);

    std::uint64_t m_random;
    std::uint64_t m_steps = 0;
    std::vector<SimulatedServer> m_servers;
    std::unordered_map<std::string, std::size_t> m_byAddress; // "ip:port" -> index
};

} // namespace korvex::devserver
