/*
 * Checks two things. playerRows should turn a record's name and score lists into exactly six rows,
 * pairing the entries by position and filling each column on its own. PlayerListModel should fill
 * itself with a single model reset and empty itself when given no record. QAbstractItemModelTester
 * watches the model during every step, so any break of the item-model contract ends the test.
 */
#include "browser/playerlist.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using Texts = std::vector<std::string>;

// One parameter set: the name and score lists to put in a record, and the six rows playerRows must
// return. name labels the test instance.
struct PlayerCase {
    const char* name;
    Texts names;
    Texts scores;
    std::vector<PlayerRow> rows;
};

// gtest calls this PrintTo to show a failing parameter, so only the case name is printed instead
// of a byte dump of the struct.
void PrintTo(const PlayerCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayerRows : public ::testing::TestWithParam<PlayerCase> {};

// A score with no matching name gives an empty name cell, and a name with no score gives an empty
// points cell. Entries past the sixth are dropped, as EightNamesShowSix expects.
TEST_P(PlayerRows, SixRowsNamesAndScoresIndependently) {
    const PlayerCase& c = GetParam();
    ServerRecord record;
    record.playerNames = c.names;
    record.playerScores = c.scores;
    EXPECT_EQ(playerRows(record), c.rows);
}

// The lambda names each instance after PlayerCase::name, for example Records/PlayerRows/NoPlayers.
INSTANTIATE_TEST_SUITE_P(
    Records, PlayerRows,
    ::testing::Values(
        PlayerCase{"NoPlayers", {}, {}, std::vector<PlayerRow>(6)},
        PlayerCase{"TwoNamesThreeScores",
                   {"Ann", "Bob"},
                   {"12", "7", "-1"},
                   {{"Ann", "12"}, {"Bob", "7"}, {"", "-1"}, {}, {}, {}}},
        PlayerCase{
            "NameWithoutScore", {"Ann", "Bob"}, {"3"}, {{"Ann", "3"}, {"Bob", ""}, {}, {}, {}, {}}},
        PlayerCase{"EightNamesShowSix",
                   {"a", "b", "c", "d", "e", "f", "g", "h"},
                   {"1", "2", "3", "4", "5", "6", "7", "8"},
                   {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}}),
    [](const ::testing::TestParamInfo<PlayerCase>& info) { return std::string(info.param.name); });

TEST(PlayerListModel, FillsInOneResetAndEmptiesWithoutARecord) {
    PlayerListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Points"));

    ServerRecord record;
    // The second name holds a newline. The model is expected to show it as U+FFFD rather than
    // break the cell.
    record.playerNames = {"Ann", "Bo\nb"};
    record.playerScores = {"12"};
    model.showPlayers(&record);
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("12"));
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("Bo\uFFFDb"));
    // Rows past the known players still exist and read as empty strings, so the model always
    // reports six rows for a record.
    EXPECT_EQ(model.data(model.index(5, 0)).toString(), QString());

    // A null record is allowed. It causes a second reset and leaves zero rows, not six empty ones.
    model.showPlayers(nullptr);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
} // namespace korvex
