/*
 * Decides whether a server row passes the user's filter by testing its cell texts, not the
 * record's fields. A row passes only when every set criterion holds: a name substring
 * (case-insensitive, optionally negated), a players item, game and score mode, status, and
 * three-state checks for password and full servers. An index of 0, or one past the table's end,
 * switches that dropdown's test off.
 */
#include "browser/serverfilter.h"

#include "common/text.h"

namespace korvex {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

template <std::size_t N>
const char* selectedItem(const std::array<const char*, N>& items, int index) {
    // A negative index also gives null; index 2 picks the table's third item.
    if (index <= 0 || static_cast<std::size_t>(index) >= N)
        return nullptr;
    return items[static_cast<std::size_t>(index)];
}

// Unchecked requires the opposite of checked; grayed requires nothing.
bool passesCheck(Qt::CheckState state, bool value) {
    switch (state) {
    case Qt::Checked:
        return value;
    case Qt::Unchecked:
        return !value;
    default:
        return true;
    }
}

// The character at a position as a text, empty past the end.
std::string_view characterAt(std::string_view text, std::size_t position) {
    return position < text.size() ? text.substr(position, 1) : std::string_view();
}

} // namespace

// Subtracting 0x20 upper-cases ASCII letters and Latin-1 lowercase letters. 0xF7 (the division
// sign) is skipped, and 0xFF is outside the range because its uppercase is not in Latin-1.
std::string upperCaseLatin1(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        const auto code = static_cast<unsigned char>(c);
        if ((code >= 'a' && code <= 'z') || (code >= 0xE0 && code <= 0xFE && code != 0xF7))
            c = static_cast<char>(code - 0x20);
    }
    return upper;
}

bool passesFilter(const ServerCells& cells, const FilterSettings& filter) {
    // A blank or all-space name switches the name test off. Otherwise the row is rejected when the
    // match result equals nameNot, so with nameNot set a match rejects the row.
    const std::string_view wanted = trimView(filter.name);
    if (!wanted.empty()) {
        const bool found = contains(upperCaseLatin1(cells.name), upperCaseLatin1(wanted));
        if (found == filter.nameNot)
            return false;
    }
    if (const char* item = selectedItem(kPlayersFilterItems, filter.playersIndex)) {
        // "x/4" keeps "/4": every row whose maximum is 4, for single-digit counts.
        if (!contains(cells.players, std::string_view(item).substr(1, 2)))
            return false;
    }
    // The Mode cell is "game/score". The game item must appear before the slash, and the score
    // item within 20 characters after it. Without a slash the game test fails and the score test
    // searches from the start.
    const std::size_t slash = cells.mode.find('/');
    if (const char* item = selectedItem(kGameModeFilterItems, filter.gameModeIndex)) {
        if (slash == std::string::npos ||
            !contains(std::string_view(cells.mode).substr(0, slash), item))
            return false;
    }
    if (const char* item = selectedItem(kScoreModeFilterItems, filter.scoreModeIndex)) {
        const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
        if (!contains(std::string_view(cells.mode).substr(from, 20), item))
            return false;
    }
    if (const char* item = selectedItem(kStatusFilterItems, filter.statusIndex)) {
        // Both sides are upper-cased, so items match the lowercase status names whatever their
        // case.
        if (!contains(upperCaseLatin1(cells.status), upperCaseLatin1(item)))
            return false;
    }
    if (!passesCheck(filter.passworded, cells.password == "#"))
        return false;
    // Full when the first and third characters agree (single-digit counts: "6/6").
    const std::string_view players = cells.players;
    // A cell shorter than three characters compares against an empty view, so "/" or "3/" never
    // counts as full.
    return passesCheck(filter.fullServer, characterAt(players, 0) == characterAt(players, 2));
}

// Fills only the five cells read above; the rest stay empty, which gives the same result as
// testing serverCells(row) without building the other cells.
bool passesFilter(const ServerRow& row, const FilterSettings& filter) {
    ServerCells cells;
    cells.password = serverCellText(row, ServerColumn::Password);
    cells.name = serverCellText(row, ServerColumn::Name);
    cells.players = serverCellText(row, ServerColumn::Players);
    cells.mode = serverCellText(row, ServerColumn::Mode);
    cells.status = serverCellText(row, ServerColumn::Status);
    return passesFilter(cells, filter);
}

} // namespace korvex
