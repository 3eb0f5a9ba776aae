/*
 * Builds a set of game servers from a seed, moves them along one step at a time, and encodes them
 * as metaserver reply datagrams. Every random decision draws from one shared state, so the
 * constructor creating servers in index order and advance stepping them in vector order make the
 * result depend only on the seed and the step count. makeServer draws a server's traits, step
 * moves it through lobby, playing and ended phases, and encodeEntry turns one server into a
 * packet. serverListReply and playerListReply pack those entries for the two commands that answer
 * dispatches.
 */
#include "serversimulation.h"

#include <algorithm>
#include <array>

namespace korvex::devserver {

namespace {

// Caps how many players step lets join a lobby, together with the server's maxTeams.
constexpr int kMaxPlayers = 16;
// Bounds for simulated scores; listSafeScore clamps into them before checking the wire bytes.
constexpr std::int32_t kLowestScore = -999;
constexpr std::int32_t kHighestScore = 999999;

// Name parts picked with below, which costs one random draw whatever the array length, so editing
// these lists changes names but not the rest of the random sequence.
constexpr std::array<const char*, 12> kClans = {"KX",  "TRV", "Nord", "Ash", "Vex",  "Rune",
                                                "Oak", "Zed", "Mire", "Sol", "Hawk", "Ember"};
constexpr std::array<const char*, 10> kAdjectives = {
    "Iron", "Frost", "Silent", "Crimson", "Hollow", "Golden", "Broken", "Sunken", "Amber", "Grey"};
constexpr std::array<const char*, 10> kNouns = {"Keep", "Valley", "Harbour", "Spire", "Marsh",
                                                "Gate", "Ridge",  "Forge",   "Crown", "Fields"};
constexpr std::array<const char*, 24> kPlayerNames = {
    "Ann",   "Bob",    "Cyra", "Dain", "Elke",   "Finn",  "Gale",  "Hoke",
    "Ivo",   "Jessa",  "Kort", "Lina", "Mads",   "Nell",  "Orrin", "Pia",
    "Quill", "Rasmus", "Sif",  "Tarn", "Ulrike", "Varga", "Wren",  "Yannick"};
// Picked by index modulo 3 rather than at random, so two servers in three report "1.1".
constexpr std::array<const char*, 3> kVersions = {"1.1", "1.1", "1.0"};
// Also the player caps: a popular server starts with exactly its drawn size.
constexpr std::array<int, 6> kTeamSizes = {2, 4, 6, 8, 12, 16};

// A list element is cut at the first 00 3E after its start; a score's digits must not hold it.
bool scoreFitsInList(std::int32_t score) {
    const std::array<std::uint8_t, 4> digits = encodeWireInteger(scoreOnWire(score));
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
        if (digits[i] == 0 && digits[i + 1] == 0x3E)
            return false;
    }
    return true;
}

std::int32_t listSafeScore(std::int32_t score) {
    // Clamping bounds the search; stepping upward then skips scores whose wire bytes would cut the
    // list element, so the stored score may be slightly above the one asked for.
    score = std::clamp(score, kLowestScore, kHighestScore);
    while (!scoreFitsInList(score))
        ++score;
    return score;
}

std::string addressKey(std::string_view ip, std::uint16_t port) {
    // The same key form is used when filling m_byAddress and when looking up in playerListReply.
    return std::string(ip) + ":" + std::to_string(port);
}

std::string playerElement(const SimulatedPlayer& player) {
    PacketWriter element("p");
    element.addText("pn", player.name);
    element.addInteger("ps", scoreOnWire(player.score));
    return element.finish();
}

} // namespace

ServerSimulation::ServerSimulation(int serverCount, std::uint64_t seed) : m_random(seed) {
    // Negative counts give an empty simulation.
    serverCount = std::clamp(serverCount, 0, kMaxSimulatedServers);
    m_servers.reserve(static_cast<std::size_t>(serverCount));
    for (int i = 0; i < serverCount; ++i) {
        m_servers.push_back(makeServer(i));
        // Each index gets a distinct address, so emplace never finds the key already present: the
        // two servers of a host differ in port, and different hosts differ in ip.
        m_byAddress.emplace(addressKey(m_servers.back().ip, m_servers.back().port),
                            m_servers.size() - 1);
    }
}

// Every random decision in the simulation comes from this one state, so the order of calls fixes
// every outcome.
std::uint64_t ServerSimulation::nextRandom() {
    // splitmix64: the same sequence on every platform and standard library.
    std::uint64_t z = (m_random += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int ServerSimulation::below(int bound) {
    // A bound of 6 maps the 64-bit draw to 0..5; a non-positive bound returns 0 without drawing,
    // so it does not advance the sequence.
    return bound <= 0 ? 0 : static_cast<int>(nextRandom() % static_cast<std::uint64_t>(bound));
}

bool ServerSimulation::chance(int oneIn) {
    // chance(10) holds for about one draw in ten; chance(1) and chance(0) always hold.
    return below(oneIn) == 0;
}

SimulatedServer ServerSimulation::makeServer(int index) {
    SimulatedServer server;
    // Two servers per host, on different ports.
    const int host = index / 2;
    server.ip = "10." + std::to_string(1 + host % 7) + "." + std::to_string(host / 7 / 250) + "." +
                std::to_string(host / 7 % 250 + 1);
    server.port = static_cast<std::uint16_t>(5010 + (index % 2) * 10 + host % 3);
    // The clan is drawn for every server even when index % 3 leaves it out of the name, keeping
    // the number of draws per server fixed.
    std::string name = kClans[static_cast<std::size_t>(below(kClans.size()))];
    name = (index % 3 == 0 ? "[" + name + "] " : std::string()) +
           kAdjectives[static_cast<std::size_t>(below(kAdjectives.size()))] + " " +
           kNouns[static_cast<std::size_t>(below(kNouns.size()))] + " #" +
           std::to_string(index + 1);
    server.name = std::move(name);
    server.version = kVersions[static_cast<std::size_t>(index % kVersions.size())];
    // Index modulo 3 follows the enum order: 0 Long, 1 Short, 2 Mixed.
    server.keys = static_cast<KeyStyle>(index % 3);
    server.reportedAlone = index % 4 == 0;
    server.passworded = index % 5 == 1;
    server.popular = index % 7 == 3;
    server.maxTeams = kTeamSizes[static_cast<std::size_t>(below(kTeamSizes.size()))];
    server.maxSpectators = below(9);
    // Drawn after maxSpectators, so the starting count lies in 0..maxSpectators.
    server.numSpectators = below(server.maxSpectators + 1);
    server.gameMode = below(4);
    server.scoreMode = below(3);
    // For index 0 the || short-circuits, so that server is online and makes no draw here.
    server.online = index == 0 || !chance(10);
    const int players = server.popular ? server.maxTeams : below(server.maxTeams + 1);
    for (int p = 0; p < players; ++p)
        addPlayer(server);
    // Even-indexed servers with two or more players start mid-game with a clock of 0..1799 and
    // scores of -5..54; startPhase runs first because it resets gameTime to 0.
    if (index % 2 == 0 && server.players.size() >= 2) {
        startPhase(server, GamePhase::Playing);
        server.gameTime = static_cast<std::uint32_t>(below(1800));
        for (SimulatedPlayer& player : server.players)
            player.score = listSafeScore(below(60) - 5);
    } else {
        startPhase(server, GamePhase::Lobby);
    }
    return server;
}

void ServerSimulation::addPlayer(SimulatedServer& server) {
    const std::size_t pick = static_cast<std::size_t>(below(kPlayerNames.size()));
    std::string name = kPlayerNames[pick];
    // A repeated name gets the current player count appended: a second "Ann" joining as the fourth
    // player becomes "Ann3".
    if (std::any_of(server.players.begin(), server.players.end(),
                    [&](const SimulatedPlayer& p) { return p.name == name; }))
        name += std::to_string(server.players.size());
    server.players.push_back({std::move(name), 0});
}

void ServerSimulation::startPhase(SimulatedServer& server, GamePhase phase) {
    // Phase lengths in steps are lobby 20..59, playing 120..899, ended 10..29; only the lobby
    // zeroes scores, so an ended game still reports its final scores.
    server.phase = phase;
    switch (phase) {
    case GamePhase::Lobby:
        server.phaseStepsLeft = 20 + below(40);
        server.gameTime = 0;
        for (SimulatedPlayer& player : server.players)
            player.score = 0;
        break;
    case GamePhase::Playing:
        server.phaseStepsLeft = 120 + below(780);
        server.gameTime = 0;
        break;
    case GamePhase::Ended:
        server.phaseStepsLeft = 10 + below(20);
        break;
    }
}

void ServerSimulation::advance(std::uint64_t steps) {
    // The counter rises before the servers are visited in vector order, the order that keeps the
    // shared random stream reproducible.
    for (std::uint64_t s = 0; s < steps; ++s) {
        ++m_steps;
        for (SimulatedServer& server : m_servers)
            step(server);
    }
}

void ServerSimulation::step(SimulatedServer& server) {
    // Servers come and go: about one in ten is away at any time.
    if (server.online ? chance(500) : chance(50)) {
        server.online = !server.online;
        if (server.online) {
            server.players.clear();
            startPhase(server, GamePhase::Lobby);
        }
    }
    // An away server keeps its state and makes no further draws this step.
    if (!server.online)
        return;

    const int capacity = std::min(server.maxTeams, kMaxPlayers);
    const int players = static_cast<int>(server.players.size());
    // Spectators drift by one per step, staying within 0..maxSpectators.
    if (server.numSpectators < server.maxSpectators && chance(30))
        ++server.numSpectators;
    else if (server.numSpectators > 0 && chance(40))
        --server.numSpectators;

    switch (server.phase) {
    case GamePhase::Lobby:
        // Popular servers gain a player at 1/2 per step and never lose lobby players; others gain
        // at 1/4 and, when nobody joined, lose one at 1/25.
        if (players < capacity && chance(server.popular ? 2 : 4))
            addPlayer(server);
        else if (players > 0 && !server.popular && chance(25))
            server.players.erase(server.players.begin() + below(players));
        // When lobby time runs out a game starts only with two or more players; otherwise the
        // lobby waits 10 more steps and checks again.
        if (--server.phaseStepsLeft <= 0) {
            if (server.players.size() >= 2)
                startPhase(server, GamePhase::Playing);
            else
                server.phaseStepsLeft = 10;
        }
        break;
    case GamePhase::Playing:
        ++server.gameTime;
        for (SimulatedPlayer& player : server.players) {
            // Each player scores at 1/3 per step, moving by -2..+5, passed through listSafeScore.
            if (chance(3))
                player.score = listSafeScore(player.score + below(8) - 2);
        }
        // One random player leaves at 1/300 per step, never the last one.
        if (players > 1 && chance(300))
            server.players.erase(server.players.begin() + below(players));
        if (--server.phaseStepsLeft <= 0)
            startPhase(server, GamePhase::Ended);
        break;
    case GamePhase::Ended:
        if (--server.phaseStepsLeft <= 0)
            startPhase(server, GamePhase::Lobby);
        break;
    }
}

// The same data goes out under three key styles, and the wire type varies as well: maxTeams is
// Integer for Long, Byte for Short and OtherByte for Mixed, while GameTime and Port are Integer,
// OtherInteger or Text.
std::string ServerSimulation::encodeEntry(const SimulatedServer& server, bool withPlayers) {
    PacketWriter entry("m");
    const bool longKeys = server.keys == KeyStyle::Long;
    const bool shortKeys = server.keys == KeyStyle::Short;
    // Wire types differ by style too: the client reads every number as decimal text.
    const FieldType small = longKeys    ? FieldType::Integer
                            : shortKeys ? FieldType::Byte
                                        : FieldType::OtherByte;
    const FieldType large = shortKeys  ? FieldType::OtherInteger
                            : longKeys ? FieldType::Integer
                                       : FieldType::Text;
    // Mixed takes the long key only where the call passes true: a Mixed server sends "Name" but
    // "di" for the version.
    auto key = [&](const char* longKey, const char* shortKey, bool mixedTakesLong) {
        return longKeys || (server.keys == KeyStyle::Mixed && mixedTakesLong) ? longKey : shortKey;
    };

    entry.addText(longKeys ? "CMD" : "c", "mc");
    entry.addText(key("Name", "dg", true), server.name);
    if (longKeys) {
        entry.addText("Game", "Trevane");
        entry.addText("Protocol", "1.1");
    }
    entry.addText(key("Version", "di", false), server.version);
    entry.addNumber(key("MaxTeams", "dl", true), static_cast<std::uint64_t>(server.maxTeams),
                    small);
    entry.addNumber(key("NumTeams", "dj", false), server.players.size(), small);
    entry.addNumber(key("MaxSpectators", "dn", false),
                    static_cast<std::uint64_t>(server.maxSpectators), small);
    entry.addNumber(key("NumSpectators", "dm", true),
                    static_cast<std::uint64_t>(server.numSpectators), small);
    entry.addNumber(key("GameMode", "dw", false), static_cast<std::uint64_t>(server.gameMode),
                    small);
    entry.addNumber(key("ScoreMode", "dx", true), static_cast<std::uint64_t>(server.scoreMode),
                    small);
    entry.addNumber(key("GameTime", "dy", false), server.gameTime, large);
    // The phase goes out as its enum value: 0 lobby, 1 playing, 2 ended.
    entry.addNumber(key("GameInProgress", "dv", true), static_cast<std::uint64_t>(server.phase),
                    small);
    entry.addText(key("IP", "dc", false), server.ip);
    entry.addNumber(key("Port", "db", true), server.port, large);
    // The password field is always keyed "dt"; its spelling follows port parity, and a server
    // without a password sends "NO" only in Short style and otherwise leaves the field out.
    if (server.passworded)
        entry.addText("dt", server.port % 2 == 0 ? "YES" : "Yes");
    else if (shortKeys)
        entry.addText("dt", "NO");
    if (withPlayers) {
        std::vector<std::string> elements;
        elements.reserve(server.players.size());
        for (const SimulatedPlayer& player : server.players)
            elements.push_back(playerElement(player));
        entry.addList("p", elements);
    }
    return entry.finish();
}

std::vector<std::string> ServerSimulation::serverListReply() const {
    std::vector<std::string> datagrams;
    PacketWriter outer("m");
    int embedded = 0;
    // Emits the current packet only when it holds an entry, so no empty datagram appears, then
    // starts a fresh writer.
    auto flush = [&] {
        if (embedded == 0)
            return;
        datagrams.push_back(outer.finish());
        outer = PacketWriter("m");
        embedded = 0;
    };
    for (std::size_t i = 0; i < m_servers.size(); ++i) {
        const SimulatedServer& server = m_servers[i];
        if (!server.online)
            continue;
        if (server.reportedAlone) {
            datagrams.push_back(encodeEntry(server, true));
            continue;
        }
        // Every other embedded server comes with its players too.
        const std::string entry = encodeEntry(server, i % 4 == 2);
        // An entry too big for the limit on its own still goes out, alone, because an empty writer
        // is not flushed.
        if (embedded == kServersPerDatagram ||
            outer.finishedSize() + outer.embeddedCost(entry.size()) > kMaxDatagramSize)
            flush();
        outer.addEmbedded(entry);
        ++embedded;
    }
    // Sends the last partly filled packet, if any.
    flush();
    return datagrams;
}

std::optional<std::string> ServerSimulation::playerListReply(std::string_view ip,
                                                             std::string_view port) const {
    // Port must be 1 to 5 decimal digits, so stoul sees no sign or letters and the value fits;
    // 65536..99999 are refused next.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const unsigned long number = std::stoul(std::string(port));
    if (number > 65535)
        return std::nullopt;
    const auto found = m_byAddress.find(addressKey(ip, static_cast<std::uint16_t>(number)));
    // An offline server's address gets no reply, the same as an unknown one.
    if (found == m_byAddress.end() || !m_servers[found->second].online)
        return std::nullopt;
    return encodeEntry(m_servers[found->second], true);
}

std::vector<std::string> ServerSimulation::answer(std::string_view request) const {
    // Only "mb" and "mh" are answered: mb may return several datagrams, mh at most one.
    const std::optional<MetaRequest> parsed = readMetaRequest(request);
    if (!parsed)
        return {};
    if (parsed->command == "mb")
        return serverListReply();
    if (parsed->command == "mh") {
        if (std::optional<std::string> reply = playerListReply(parsed->address, parsed->port))
            return {std::move(*reply)};
    }
    return {};
}

} // namespace korvex::devserver
