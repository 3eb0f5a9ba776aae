/*
 * Tests the ordering rules behind column sorting: ASCII-case-folded text comparison, dotted-quad
 * parsing, and the row order sortedRowOrder gives for each column on a first and a second click.
 * It also checks that compareServerRows and sortsAscending agree with that order. Most cases use
 * four fixed servers whose handles, counts and addresses sort differently as text than as numbers.
 * Each order is read back as the capitalised first letters of the names.
 */
#include "browser/serversort.h"

#include "serverrows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeRow;
using testing::makeServer;

// Reduces a comparison result to -1, 0 or 1, so the tests do not depend on its magnitude.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(ServerSort, TextComparisonFoldsAsciiLettersToUpperCase) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"abc", "ABD", -1},  {"abc", "ABC", 0}, {"ab", "abc", -1}, {"b", "A", 1},
        {"", "", 0},         {"_", "a", 1}, // "_" sorts after "A", not before "a"
        {"\xe9", "\xc9", 1},                // only ASCII letters fold
        {"#", "", 1},
    };
    // Each pair is also checked reversed, so the comparison must give the opposite sign.
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareTextIgnoringAsciiCase(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compareTextIgnoringAsciiCase(c.b, c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

TEST(ServerSort, DottedQuads) {
    EXPECT_EQ(parseDottedQuad("10.0.0.9"), 0x0A000009u);
    EXPECT_EQ(parseDottedQuad("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(parseDottedQuad("010.000.0.9"), 0x0A000009u);
    // Leading zeros are accepted in parts of up to three digits; four digits, empty parts, signs,
    // letters, extra dots, a trailing blank or a part above 255 are refused.
    for (const char* bad : {"", "10.0.0", "10.0.0.9.", "10.0.0.256", "10..0.9", "a.b.c.d",
                            "10.0.0.0009", "10.0.0.9 ", "-1.0.0.0"})
        EXPECT_FALSE(parseDottedQuad(bad)) << bad;
}

// Four servers whose numbers sort differently as text.
ServerList fourServers() {
    ServerRecord a = makeServer("10.0.0.10", "5010", "alpha");
    ServerRecord b = makeServer("10.0.0.9", "5010", "Bravo");
    ServerRecord c = makeServer("9.0.0.1", "80", "charlie");
    ServerRecord d = makeServer("10.0.0.9", "600", "delta");
    auto fill = [](ServerRecord& r, const char* teams, const char* maxTeams, const char* specs,
                   const char* maxSpecs, const char* mode, const char* score, const char* status,
                   const char* time, const char* version, const char* password) {
        r.numTeams = teams;
        r.maxTeams = maxTeams;
        r.numSpectators = specs;
        r.maxSpectators = maxSpecs;
        r.gameMode = mode;
        r.scoreMode = score;
        r.gameInProgress = status;
        r.gameTime = time;
        r.version = version;
        r.passworded = password;
    };
    fill(a, "3", "6", "2", "8", "1", "1", "1", "725", "1.1", "");
    fill(b, "6", "6", "10", "12", "0", "0", "0", "125", "1.0", "YES");
    fill(c, "10", "12", "3", "4", "6", "2", "2", "3600", "1.2", "");
    fill(d, "1", "6", "2", "4", "2", "1", "1", "59", "1.1", "");
    // Handles 10, 2, 3, 1.
    ServerList rows;
    rows.writeCopy(makeRow(a, 10));
    rows.writeCopy(makeRow(b, 2));
    rows.writeCopy(makeRow(c, 3));
    rows.writeCopy(makeRow(d, 1));
    return rows;
}

// Maps a row order to the capitalised first letters of the names, so alpha, Bravo, charlie and
// delta read as ABCD whatever their case.
std::string namesInOrder(const ServerList& rows, const std::vector<int>& order) {
    std::string names;
    for (const int row : order)
        names += static_cast<char>(std::toupper(rows.at(row).record->name()[0]));
    return names;
}

// Expected orders for one column: firstClick is sortedRowOrder with the flag true, nextClick with
// the flag false.
struct SortCase {
    ServerColumn column;
    const char* firstClick; // flag true
    const char* nextClick;  // flag false
};

void PrintTo(const SortCase& c, std::ostream* os) {
    *os << serverColumnCaption(c.column);
}

class SortDirections : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortDirections, FirstAndNextClick) {
    const SortCase& c = GetParam();
    const ServerList rows = fourServers();
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, c.column, true)), c.firstClick);
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, c.column, false)), c.nextClick);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, SortDirections,
    ::testing::Values(
        // Handles 10, 2, 3, 1 compare as text: "1" < "10" < "2" < "3".
        SortCase{ServerColumn::Handle, "DABC", "CBAD"},
        SortCase{ServerColumn::Password, "ACDB", "BACD"},
        SortCase{ServerColumn::Name, "ABCD", "DCBA"},
        // Free slots 3, 0, 2, 5: most first; 10/12 has 2 free, not -1.
        SortCase{ServerColumn::Players, "DACB", "BCAD"},
        // Spectators 2/8, 10/12, 3/4, 2/4: most first, then by maximum.
        SortCase{ServerColumn::Specs, "BCAD", "DACB"}, SortCase{ServerColumn::Mode, "CBAD", "DABC"},
        // Equal keys (A and D both playing) keep their order in both directions.
        SortCase{ServerColumn::Status, "CBAD", "ADBC"},
        // Seconds 725, 125, 3600, 59: "0h12m5s" after "0h2m5s".
        SortCase{ServerColumn::GameTime, "DBAC", "CABD"},
        // 9.0.0.1:80 < 10.0.0.9:600 < 10.0.0.9:5010 < 10.0.0.10:5010.
        SortCase{ServerColumn::Address, "CDBA", "ABDC"},
        SortCase{ServerColumn::Version, "BADC", "CADB"}),
    [](const ::testing::TestParamInfo<SortCase>& info) {
        // googletest parameter names may hold only letters, digits and underscores, so the "#"
        // caption of the handle column is replaced with Handle.
        return std::string(serverColumnCaption(info.param.column)) == "#"
                   ? std::string("Handle")
                   : std::string(serverColumnCaption(info.param.column));
    });

// Single-digit counts give the same order as the free-slot key read from the cell.
TEST(ServerSort, FreeSlotKeyOfSingleDigitCounts) {
    ServerList rows;
    const std::vector<std::pair<const char*, const char*>> counts = {
        {"6", "6"}, {"7", "6"}, {"0", "9"}, {"3", "6"}};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Ports 0 to 3 keep the addresses distinct, and names a to d record each row's original
        // position.
        ServerRecord r = makeServer("10.0.0.1", std::to_string(i), std::string(1, 'a' + i));
        r.numTeams = counts[i].first;
        r.maxTeams = counts[i].second;
        rows.keep(std::make_shared<const StoredServer>(r));
    }
    // Keys 0, -1, 9, 3: ascending on the second click puts -1 before 0 before 9.
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, ServerColumn::Players, false)), "BADC");
    // The first click reverses that order, most free first: 9, 3, 0, -1.
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, ServerColumn::Players, true)), "CDAB");
}

TEST(ServerSort, NonNumbersSortBeforeNumbers) {
    ServerList rows;
    const std::vector<std::pair<std::string, std::string>> servers = {
        {"a", "x.y"}, {"b", "10.0.0.1"}, {"c", "1.0.0.1"}};
    for (const auto& [name, ip] : servers) {
        ServerRecord r = makeServer(ip, "1", name);
        // Only server b has an empty spectator count; a and c tie at 1 of 4 and keep their order.
        r.numSpectators = name == "b" ? "" : "1";
        rows.keep(std::make_shared<const StoredServer>(r));
    }
    // Addresses that are not dotted quads go after the others.
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, ServerColumn::Address, true)), "CBA");
    // A spectator count that is missing is the smallest.
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, ServerColumn::Specs, false)), "BAC");
}

TEST(ServerSort, CompareRowsAgreesWithTheOrder) {
    const ServerList rows = fourServers();
    // For every column and both directions, each adjacent pair in the produced order must compare
    // as not greater, so the comparator and the order agree.
    for (int column = 0; column < kServerColumnCount; ++column) {
        for (const bool flag : {true, false}) {
            const auto c = static_cast<ServerColumn>(column);
            const std::vector<int> order = sortedRowOrder(rows, c, flag);
            for (std::size_t i = 1; i < order.size(); ++i)
                EXPECT_LE(compareServerRows(rows.at(order[i - 1]), rows.at(order[i]), c, flag), 0)
                    << column << " " << flag;
        }
    }
}

// The direction a view's header shows: the first click on "Players" and "Specs" puts the
// largest first, on the other columns the smallest; the next click turns it round.
TEST(ServerSort, HeaderDirectionOfEachClick) {
    for (int column = 0; column < kServerColumnCount; ++column) {
        const auto c = static_cast<ServerColumn>(column);
        const bool largestFirst = c == ServerColumn::Players || c == ServerColumn::Specs;
        EXPECT_EQ(sortsAscending(c, true), !largestFirst) << serverColumnCaption(c);
        EXPECT_EQ(sortsAscending(c, false), largestFirst) << serverColumnCaption(c);
    }
}

} // namespace
} // namespace korvex
