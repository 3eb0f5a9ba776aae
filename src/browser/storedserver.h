#pragma once
// A kept server record in little memory: the list may hold tens of thousands of them, many
// possibly forged. All texts of the record lie back to back in one buffer, found through a
// table of 16-bit end offsets at its start; the record is immutable once made.

#include "browser/serverrecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvex {

class StoredServer final {
public:
    // Throws std::length_error when the texts exceed 65,535 bytes together (a record
    // decoded from one datagram never does).
    explicit StoredServer(const ServerRecord& record);

    std::string_view command() const { return text(Field::Command); }
    std::string_view name() const { return text(Field::Name); }
    std::string_view game() const { return text(Field::Game); }
    std::string_view version() const { return text(Field::Version); }
    std::string_view protocol() const { return text(Field::Protocol); }
    std::string_view maxTeams() const { return text(Field::MaxTeams); }
    std::string_view numTeams() const { return text(Field::NumTeams); }
    std::string_view maxSpectators() const { return text(Field::MaxSpectators); }
    std::string_view numSpectators() const { return text(Field::NumSpectators); }
    std::string_view gameMode() const { return text(Field::GameMode); }
    std::string_view scoreMode() const { return text(Field::ScoreMode); }
    std::string_view gameTime() const { return text(Field::GameTime); }
    std::string_view gameInProgress() const { return text(Field::GameInProgress); }
    std::string_view playerSlot(std::size_t slot) const;
    std::string_view ip() const { return text(Field::Ip); }
    std::string_view port() const { return text(Field::Port); }
    std::string_view passworded() const { return text(Field::Passworded); }
    // IP + ":" + port, as received: the server's identity.
    std::string_view address() const;
    std::size_t playerNameCount() const { return m_playerNames; }
    std::size_t playerScoreCount() const { return m_playerScores; }
    std::string_view playerName(std::size_t i) const;
    std::string_view playerScore(std::size_t i) const;
    bool hasPlayerData() const { return m_hasPlayerData; }

    // The record as it was reported.
    ServerRecord toRecord() const;

private:
    // Order in the buffer; IP, the colon and the port come first so the address is one text.
    enum class Field : std::uint8_t {
        Ip,
        Colon,
        Port,
        Command,
        Name,
        Game,
        Version,
        Protocol,
        MaxTeams,
        NumTeams,
        MaxSpectators,
        NumSpectators,
        GameMode,
        ScoreMode,
        GameTime,
        GameInProgress,
        Passworded,
        PlayerSlot0,
        FixedCount = PlayerSlot0 + 6
    };
    static constexpr std::size_t kFixedTexts = static_cast<std::size_t>(Field::FixedCount);

    std::string_view text(Field field) const { return textAt(static_cast<std::size_t>(field)); }
    std::string_view textAt(std::size_t index) const;
    std::uint16_t endOf(std::size_t index) const;
    const char* textBase() const;

    std::unique_ptr<char[]> m_buffer; // end offsets, then the texts
    std::uint16_t m_playerNames = 0;
    std::uint16_t m_playerScores = 0;
    bool m_hasPlayerData = false;
};

} // namespace korvex
