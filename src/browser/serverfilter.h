#pragma once
// The filter test that decides which rows of the full server list get a copy in the
// filtered list. It reads only the row's cell texts, so it is tested without any view.

#include "browser/servercells.h"

#include <QtCore/qnamespace.h>

#include <array>
#include <string>
#include <string_view>

namespace korvex {

// Items of the filter panel's drop-down lists; item 0 applies no test.
inline constexpr std::array<const char*, 6> kPlayersFilterItems = {"Any", "x/2", "x/3",
                                                                   "x/4", "x/5", "x/6"};
inline constexpr std::array<const char*, 8> kGameModeFilterItems = {
    "Any G-Mode", "Default",  "Office Mode", "Speed Trevane",
    "Diplomacy",  "BigWorld", "Tournament",  "Custom"};
inline constexpr std::array<const char*, 4> kScoreModeFilterItems = {"Any S-Mode", "Default",
                                                                     "Survivor", "Genocide"};
inline constexpr std::array<const char*, 4> kStatusFilterItems = {"Any Status", "Lobby", "Playing",
                                                                  "Ended"};

// The filter panel's state. The check boxes are three-state: partially checked ("grayed")
// applies no test. An index outside its list counts as 0.
struct FilterSettings final {
    std::string name; // as typed; trimmed by the test
    bool nameNot = false;
    int playersIndex = 0;
    int gameModeIndex = 0;
    int scoreModeIndex = 0;
    int statusIndex = 0;
    Qt::CheckState passworded = Qt::PartiallyChecked;
    Qt::CheckState fullServer = Qt::PartiallyChecked;

    bool operator==(const FilterSettings&) const = default;
};

// Upper case of a byte text read as Latin-1 (a-z and the accented small letters).
std::string upperCaseLatin1(std::string_view text);

bool passesFilter(const ServerCells& cells, const FilterSettings& filter);
// Tests a row, building only the cells the test reads.
bool passesFilter(const ServerRow& row, const FilterSettings& filter);

} // namespace korvex
