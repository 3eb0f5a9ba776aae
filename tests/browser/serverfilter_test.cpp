/*
 * Checks passesFilter, which decides from a row's formatted cells, or from a ServerRow directly,
 * whether that row passes the FilterSettings. Small helpers build a ServerCells with a fixed
 * address and a FilterSettings with just one step set. That way each table case exercises one step
 * in the order the comments number them, while default settings impose no test. A final test
 * checks that the ServerRow overload agrees with formatting the row through serverCells first;
 * upperCaseLatin1 is tested on its own.
 */
#include "browser/serverfilter.h"

#include "serverrows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

// Only the cells the filter steps read get values; the address is fixed so every case carries the
// same one.
ServerCells cells(std::string name, std::string players = "3/6",
                  std::string mode = "Office Mode/Survivor", std::string status = "playing",
                  std::string password = "") {
    ServerCells c;
    c.name = std::move(name);
    c.players = std::move(players);
    c.mode = std::move(mode);
    c.status = std::move(status);
    c.password = std::move(password);
    c.address = "10.0.0.5:5010";
    return c;
}

// Sets only the name step; nameNot inverts its result.
FilterSettings named(std::string name, bool nameNot = false) {
    FilterSettings f;
    f.name = std::move(name);
    f.nameNot = nameNot;
    return f;
}

// Player-count step. The cases below use 1 to keep servers whose maximum is 2 and 5 for a maximum
// of 6, while 9 runs no test.
FilterSettings players(int index) {
    FilterSettings f;
    f.playersIndex = index;
    return f;
}

// Game and score mode steps. 0 leaves a step off. 1 asks for Default. 2 asks for Office Mode as
// game mode or Survivor as score mode.
FilterSettings modes(int game, int score) {
    FilterSettings f;
    f.gameModeIndex = game;
    f.scoreModeIndex = score;
    return f;
}

// Status step: 1 keeps lobby rows, 2 keeps playing rows and 3 keeps ended rows.
FilterSettings status(int index) {
    FilterSettings f;
    f.statusIndex = index;
    return f;
}

// Tri-state boxes: checked keeps only matching rows, unchecked keeps only non-matching ones, and
// partially checked skips the step.
FilterSettings checks(Qt::CheckState passworded, Qt::CheckState full) {
    FilterSettings f;
    f.passworded = passworded;
    f.fullServer = full;
    return f;
}

struct FilterCase {
    const char* name;
    ServerCells row;
    FilterSettings filter;
    bool passes;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, DecidesWhetherTheRowIsCopied) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(passesFilter(c.row, c.filter), c.passes);
}

// Short names for the three check states; kAny, the partially checked state, turns a check off.
constexpr auto kOn = Qt::Checked;
constexpr auto kOff = Qt::Unchecked;
constexpr auto kAny = Qt::PartiallyChecked;

// NameSeesMarkers shows that the name test runs on the cell text including its "*" marks. 6/6
// counts as full because its first and third characters match. A "/" cell has no third character,
// so it never counts as full.
INSTANTIATE_TEST_SUITE_P(
    Steps, FilterTest,
    ::testing::Values(
        FilterCase{"NoFilterPassesAll", cells(""), FilterSettings{}, true},
        // 1. Name: trimmed, upper-cased, substring; "NOT" inverts; pending markers count.
        FilterCase{"NameTrimmedCaseInsensitive", cells("Alpha Server"), named("  alp \t"), true},
        FilterCase{"NameNotDrops", cells("Alpha Server"), named(" alp ", true), false},
        FilterCase{"NameMissing", cells("Beta"), named("alp"), false},
        FilterCase{"NameNotKeepsOthers", cells("Beta"), named("alp", true), true},
        FilterCase{"BlankNameNoTest", cells("Beta"), named("   "), true},
        FilterCase{"BlankNameWithNotNoTest", cells("Beta"), named("   ", true), true},
        FilterCase{"NameSeesMarkers", cells("Beta**"), named("a*"), true},
        FilterCase{"NameLatin1Letters", cells("Caf\xe9"), named("CAF\xc9"), true},
        // 2. Players: "/" and the digit of the item.
        FilterCase{"TwoOfTwo", cells("", "2/2"), players(1), true},
        FilterCase{"OneOfTwo", cells("", "1/2"), players(1), true},
        FilterCase{"TwoOfSix", cells("", "2/6"), players(1), false},
        FilterCase{"SixOfSix", cells("", "6/6"), players(5), true},
        FilterCase{"IndexOutOfRangeNoTest", cells("", "2/6"), players(9), true},
        // 3./4. Game mode before the first "/", score mode after it (20 characters).
        FilterCase{"GameModeDefault", cells("", "3/6", "Default/Genocide"), modes(1, 0), true},
        FilterCase{"GameModeNotInScorePart", cells("", "3/6", "Custom/Default"), modes(1, 0),
                   false},
        FilterCase{"ScoreModeDefault", cells("", "3/6", "Custom/Default"), modes(0, 1), true},
        FilterCase{"ScoreModeNotInGamePart", cells("", "3/6", "Default/Genocide"), modes(0, 1),
                   false},
        FilterCase{"GameModeWithoutSlashFails", cells("", "3/6", "Default"), modes(1, 0), false},
        FilterCase{"ScoreModeWithoutSlashReadsStart", cells("", "3/6", "Default"), modes(0, 1),
                   true},
        FilterCase{"BothModes", cells("", "3/6", "Office Mode/Survivor"), modes(2, 2), true},
        // 5. Status, upper-cased.
        FilterCase{"StatusPlaying", cells("", "3/6", "Default/Default", "playing"), status(2),
                   true},
        FilterCase{"StatusLobbyDrops", cells("", "3/6", "Default/Default", "playing"), status(1),
                   false},
        FilterCase{"StatusEnded", cells("", "3/6", "Default/Default", "ended"), status(3), true},
        // 6. Passworded: three states.
        FilterCase{"PasswordedCheckedKeepsHash", cells("", "3/6", "Default/Default", "lobby", "#"),
                   checks(kOn, kAny), true},
        FilterCase{"PasswordedCheckedDropsOpen", cells("", "3/6"), checks(kOn, kAny), false},
        FilterCase{"PasswordedUncheckedDropsHash",
                   cells("", "3/6", "Default/Default", "lobby", "#"), checks(kOff, kAny), false},
        FilterCase{"PasswordedUncheckedKeepsOpen", cells("", "3/6"), checks(kOff, kAny), true},
        FilterCase{"PasswordedGrayedKeepsHash", cells("", "3/6", "Default/Default", "lobby", "#"),
                   checks(kAny, kAny), true},
        // 7. Full server: first and third characters.
        FilterCase{"FullCheckedKeepsFull", cells("", "6/6"), checks(kAny, kOn), true},
        FilterCase{"FullCheckedDropsFree", cells("", "5/6"), checks(kAny, kOn), false},
        FilterCase{"FullUncheckedDropsFull", cells("", "6/6"), checks(kAny, kOff), false},
        FilterCase{"FullUncheckedKeepsFree", cells("", "5/6"), checks(kAny, kOff), true},
        FilterCase{"FullShortCellIsNotFull", cells("", "/"), checks(kAny, kOn), false}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// Only a-z and the Latin-1 bytes \xe0 to \xfe move up by 0x20; \xf7, \xff and \xdf stay as they
// are.
TEST(FilterTest, UpperCaseLatin1) {
    EXPECT_EQ(upperCaseLatin1("abc XYZ 09 \xe0\xfe\xf7\xff\xdf"),
              "ABC XYZ 09 \xc0\xde\xf7\xff\xdf");
}

// Testing a row directly reads the same cells as testing all of its cells.
TEST(FilterTest, RowAndItsCellsAgree) {
    // Twelve rows cycle through two names, team counts, game modes 0 to 7, score modes 0 to 3,
    // statuses 0 to 2, password or none, and 0 to 2 marks, so out-of-range modes are included.
    std::vector<ServerRow> rows;
    for (int i = 0; i < 12; ++i) {
        ServerRecord r =
            testing::makeServer("10.0.0.1", std::to_string(i), i % 2 ? "Alpha" : "Beta");
        r.numTeams = std::to_string(i % 7);
        r.gameMode = std::to_string(i % 8);
        r.scoreMode = std::to_string(i % 4);
        r.gameInProgress = std::to_string(i % 3);
        r.passworded = i % 3 ? "" : "yes";
        rows.push_back(testing::makeRow(r, 1, i % 3));
    }
    // The empty filter plus at least one per step, including an inverted name test with a marker
    // and both mixes of the two check boxes.
    std::vector<FilterSettings> filters = {FilterSettings{},  named("alp"),     named("a*", true),
                                           players(5),        modes(2, 1),      status(3),
                                           checks(kOn, kOff), checks(kOff, kOn)};
    int passed = 0;
    for (const FilterSettings& filter : filters) {
        for (const ServerRow& row : rows) {
            const bool expected = passesFilter(serverCells(row), filter);
            EXPECT_EQ(passesFilter(row, filter), expected) << row.address;
            // Counts passes over all filters; the empty filter alone contributes 12.
            passed += expected;
        }
    }
    EXPECT_GT(passed, 12); // the table lets some rows through, not only the empty filter's
}

} // namespace
} // namespace korvex
