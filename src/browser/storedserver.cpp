/*
 * Packs a ServerRecord into one heap buffer: a table of 16-bit end offsets, one per text, followed
 * by the texts back to back. The constructor gathers the 23 fixed texts, then the player names and
 * scores, checks that everything fits in 16 bits, and writes both parts. Text i lies between the
 * end of text i-1 and its own end. toRecord rebuilds an equal ServerRecord through the accessors.
 */
#include "browser/storedserver.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace korvex {

namespace {
constexpr std::size_t kOffsetSize = sizeof(std::uint16_t);
} // namespace

StoredServer::StoredServer(const ServerRecord& record) {
    // Sized for the fixed texts first. Names and scores are appended after them, so each one's
    // index is kFixedTexts plus its position.
    std::vector<std::string_view> texts(kFixedTexts);
    const auto set = [&texts](Field field, std::string_view value) {
        texts[static_cast<std::size_t>(field)] = value;
    };
    set(Field::Ip, record.ip);
    set(Field::Colon, ":");
    set(Field::Port, record.port);
    set(Field::Command, record.command);
    set(Field::Name, record.name);
    set(Field::Game, record.game);
    set(Field::Version, record.version);
    set(Field::Protocol, record.protocol);
    set(Field::MaxTeams, record.maxTeams);
    set(Field::NumTeams, record.numTeams);
    set(Field::MaxSpectators, record.maxSpectators);
    set(Field::NumSpectators, record.numSpectators);
    set(Field::GameMode, record.gameMode);
    set(Field::ScoreMode, record.scoreMode);
    set(Field::GameTime, record.gameTime);
    set(Field::GameInProgress, record.gameInProgress);
    set(Field::Passworded, record.passworded);
    for (std::size_t slot = 0; slot < record.playerSlots.size(); ++slot)
        texts[static_cast<std::size_t>(Field::PlayerSlot0) + slot] = record.playerSlots[slot];
    texts.insert(texts.end(), record.playerNames.begin(), record.playerNames.end());
    texts.insert(texts.end(), record.playerScores.begin(), record.playerScores.end());

    constexpr std::size_t kMax = std::numeric_limits<std::uint16_t>::max();
    std::size_t textBytes = 0;
    for (const std::string_view t : texts)
        textBytes += t.size();
    // No end offset can exceed textBytes, so this check keeps every offset within 16 bits. The two
    // counts are checked as well because they are kept in 16-bit fields that textBase relies on.
    if (textBytes > kMax || record.playerNames.size() > kMax || record.playerScores.size() > kMax)
        throw std::length_error("server record too large to keep");
    m_playerNames = static_cast<std::uint16_t>(record.playerNames.size());
    m_playerScores = static_cast<std::uint16_t>(record.playerScores.size());
    m_hasPlayerData = record.hasPlayerData;

    // Example: with no names or scores there are 23 offsets, taking 46 table bytes, and the texts
    // start at byte 46.
    const std::size_t tableBytes = texts.size() * kOffsetSize;
    m_buffer = std::make_unique_for_overwrite<char[]>(tableBytes + textBytes);
    char* table = m_buffer.get();
    char* out = table + tableBytes;
    std::uint16_t end = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::memcpy(out, texts[i].data(), texts[i].size());
        out += texts[i].size();
        // A running end. The previous end is where the next text starts, so no start offsets are
        // stored.
        end = static_cast<std::uint16_t>(end + texts[i].size());
        std::memcpy(table + i * kOffsetSize, &end, kOffsetSize);
    }
}

std::uint16_t StoredServer::endOf(std::size_t index) const {
    std::uint16_t end = 0;
    // memcpy instead of a cast, because the table lies in a char buffer with no uint16 alignment.
    std::memcpy(&end, m_buffer.get() + index * kOffsetSize, kOffsetSize);
    return end;
}

const char* StoredServer::textBase() const {
    // Must match the count used when building. Both counts are fixed at construction, so it always
    // does.
    const std::size_t count = kFixedTexts + m_playerNames + m_playerScores;
    return m_buffer.get() + count * kOffsetSize;
}

std::string_view StoredServer::textAt(std::size_t index) const {
    const std::uint16_t begin = index == 0 ? 0 : endOf(index - 1);
    return {textBase() + begin, static_cast<std::size_t>(endOf(index) - begin)};
}

std::string_view StoredServer::playerSlot(std::size_t slot) const {
    // A slot out of range gives an empty view instead of reading a text beyond the slots.
    if (slot >= 6)
        return {};
    return textAt(static_cast<std::size_t>(Field::PlayerSlot0) + slot);
}

std::string_view StoredServer::address() const {
    return {textBase(), static_cast<std::size_t>(endOf(static_cast<std::size_t>(Field::Port)))};
}

std::string_view StoredServer::playerName(std::size_t i) const {
    return i < m_playerNames ? textAt(kFixedTexts + i) : std::string_view();
}

std::string_view StoredServer::playerScore(std::size_t i) const {
    return i < m_playerScores ? textAt(kFixedTexts + m_playerNames + i) : std::string_view();
}

ServerRecord StoredServer::toRecord() const {
    ServerRecord r;
    r.command = command();
    r.name = name();
    r.game = game();
    r.version = version();
    r.protocol = protocol();
    r.maxTeams = maxTeams();
    r.numTeams = numTeams();
    r.maxSpectators = maxSpectators();
    r.numSpectators = numSpectators();
    r.gameMode = gameMode();
    r.scoreMode = scoreMode();
    r.gameTime = gameTime();
    r.gameInProgress = gameInProgress();
    for (std::size_t slot = 0; slot < r.playerSlots.size(); ++slot)
        r.playerSlots[slot] = playerSlot(slot);
    r.ip = ip();
    r.port = port();
    r.passworded = passworded();
    for (std::size_t i = 0; i < m_playerNames; ++i)
        r.playerNames.emplace_back(playerName(i));
    for (std::size_t i = 0; i < m_playerScores; ++i)
        r.playerScores.emplace_back(playerScore(i));
    r.hasPlayerData = m_hasPlayerData;
    return r;
}

} // namespace korvex
