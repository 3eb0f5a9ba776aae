/*
 * Stores each decoded key and value of a metaserver packet in a ServerRecord. Plain text fields
 * are looked up in a table of member pointers, and player slots are recognised by the shape of
 * their key. The repeated "pn" and "ps" keys append to the name and score lists in the order they
 * arrive. Only a score that is not an integer makes the call fail.
 */
#include "browser/serverrecord.h"

#include "common/text.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace korvex {

namespace {

// Text fields by their long and short keys; the two are interchangeable.
struct KeyedField {
    std::string_view key;
    // A member pointer, so one table entry serves every record.
    std::string ServerRecord::*field;
};

constexpr KeyedField kKeyedFields[] = {
    {"CMD", &ServerRecord::command},
    {"c", &ServerRecord::command},
    {"Name", &ServerRecord::name},
    {"dg", &ServerRecord::name},
    {"Game", &ServerRecord::game},
    {"Version", &ServerRecord::version},
    {"di", &ServerRecord::version},
    {"Protocol", &ServerRecord::protocol},
    {"MaxTeams", &ServerRecord::maxTeams},
    {"dl", &ServerRecord::maxTeams},
    {"NumTeams", &ServerRecord::numTeams},
    {"dj", &ServerRecord::numTeams},
    {"MaxSpectators", &ServerRecord::maxSpectators},
    {"dn", &ServerRecord::maxSpectators},
    {"NumSpectators", &ServerRecord::numSpectators},
    {"dm", &ServerRecord::numSpectators},
    {"GameMode", &ServerRecord::gameMode},
    {"dw", &ServerRecord::gameMode},
    {"ScoreMode", &ServerRecord::scoreMode},
    {"dx", &ServerRecord::scoreMode},
    {"GameTime", &ServerRecord::gameTime},
    {"dy", &ServerRecord::gameTime},
    {"GameInProgress", &ServerRecord::gameInProgress},
    {"dv", &ServerRecord::gameInProgress},
    {"IP", &ServerRecord::ip},
    {"dc", &ServerRecord::ip},
    {"Port", &ServerRecord::port},
    {"db", &ServerRecord::port},
    {"dt", &ServerRecord::passworded},
};

// "P0".."P5" or "pn0".."pn5": the slot number, or nothing.
std::optional<std::size_t> playerSlotOf(std::string_view key) {
    std::string_view digit;
    if (key.size() == 2 && key[0] == 'P')
        digit = key.substr(1);
    else if (key.size() == 3 && key.substr(0, 2) == "pn")
        digit = key.substr(2);
    // Anything but one digit from 0 to 5 gives nothing, so "P6" and "pn12" are not slots. The
    // range matches the six entries of playerSlots.
    if (digit.size() != 1 || digit[0] < '0' || digit[0] > '5')
        return std::nullopt;
    return static_cast<std::size_t>(digit[0] - '0');
}

// Scores travel as radix-255 integers that cannot be negative; values above the 32-bit range
// are read back as negative by taking them modulo one more than the largest wire value.
constexpr std::int64_t kScoreWrap = 4244897281;
constexpr std::int64_t kScoreMax = std::numeric_limits<std::int32_t>::max();

} // namespace

bool applyServerField(ServerRecord& record, std::string_view key, std::string_view value) {
    // A linear search. The order of the table does not matter here, because no key appears twice
    // in it.
    for (const KeyedField& keyed : kKeyedFields) {
        if (keyed.key == key) {
            (record.*keyed.field).assign(value);
            return true;
        }
    }
    // Checked after the table. A bare "pn" starts with a lower-case letter and has no digit, so it
    // is not a slot and reaches the name list below.
    if (const auto slot = playerSlotOf(key)) {
        record.playerSlots[*slot].assign(value);
        return true;
    }
    if (key == "pn") {
        record.playerNames.emplace_back(value);
        return true;
    }
    if (key == "ps") {
        const auto score = parseInt64(value);
        if (!score)
            return false;
        // Example: a wire value of 4244897280 is above kScoreMax and is stored as "-1". A value
        // within range keeps its original text.
        if (*score > kScoreMax)
            record.playerScores.push_back(std::to_string(*score - kScoreWrap));
        else
            record.playerScores.emplace_back(value);
        return true;
    }
    // Unknown keys are passed over, and the record stays usable.
    return true;
}

} // namespace korvex
