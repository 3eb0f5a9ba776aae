/*
 * Tests how applyServerField fills a ServerRecord from key and value pairs, and how a record
 * builds its address and recognises a server entry. Each parameterised case applies its pairs in
 * order to an empty record and builds the expected record by applying its lambda to another empty
 * one. It then compares both the whole record and the result of the last applyServerField call.
 * Long keys and their short forms write the same fields, and player scores are checked as numbers
 * but stored as text.
 */
#include "browser/serverrecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace korvex {

// Lets googletest print a whole record, slots, names and scores included, when an equality check
// on records fails.
void PrintTo(const ServerRecord& r, std::ostream* os) {
    *os << "{cmd=" << r.command << " name=" << r.name << " game=" << r.game
        << " version=" << r.version << " protocol=" << r.protocol << " teams=" << r.numTeams << "/"
        << r.maxTeams << " specs=" << r.numSpectators << "/" << r.maxSpectators
        << " mode=" << r.gameMode << "," << r.scoreMode << " time=" << r.gameTime
        << " status=" << r.gameInProgress << " addr=" << r.address() << " pw=" << r.passworded
        << " slots=";
    for (const auto& slot : r.playerSlots)
        *os << slot << ",";
    *os << " names=";
    for (const auto& name : r.playerNames)
        *os << name << ",";
    *os << " scores=";
    for (const auto& score : r.playerScores)
        *os << score << ",";
    *os << " players=" << r.hasPlayerData << "}";
}

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One named case: the pairs to apply, how the expected record differs from a default one, and what
// the last call should have returned.
struct FieldRuleCase {
    const char* name;
    Fields fields;
    std::function<void(ServerRecord&)> expect; // applied to a new record
    // Defaults to true, so only refusal cases need to set it.
    bool lastAccepted = true;
};

// Prints only the case name in failure messages.
void PrintTo(const FieldRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldRule : public ::testing::TestWithParam<FieldRuleCase> {};

TEST_P(FieldRule, StoresFieldsByKey) {
    const FieldRuleCase& c = GetParam();
    ServerRecord record;
    // Overwritten on every pair, so only the result of the last call is compared.
    bool accepted = true;
    for (const auto& [key, value] : c.fields)
        accepted = applyServerField(record, key, value);
    ServerRecord expected;
    c.expect(expected);
    EXPECT_EQ(accepted, c.lastAccepted);
    EXPECT_EQ(record, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FieldRule,
    ::testing::Values(
        FieldRuleCase{"LongKeys",
                      {{"CMD", "mc"},
                       {"Name", "Alpha"},
                       {"Game", "Trevane"},
                       {"Version", "1.1"},
                       {"Protocol", "7"},
                       {"MaxTeams", "6"},
                       {"NumTeams", "3"},
                       {"MaxSpectators", "4"},
                       {"NumSpectators", "1"},
                       {"GameMode", "2"},
                       {"ScoreMode", "5"},
                       {"GameTime", "725"},
                       {"GameInProgress", "1"},
                       {"IP", "10.0.0.5"},
                       {"Port", "5010"}},
                      [](ServerRecord& r) {
                          r.command = "mc";
                          r.name = "Alpha";
                          r.game = "Trevane";
                          r.version = "1.1";
                          r.protocol = "7";
                          r.maxTeams = "6";
                          r.numTeams = "3";
                          r.maxSpectators = "4";
                          r.numSpectators = "1";
                          r.gameMode = "2";
                          r.scoreMode = "5";
                          r.gameTime = "725";
                          r.gameInProgress = "1";
                          r.ip = "10.0.0.5";
                          r.port = "5010";
                      }},
        FieldRuleCase{"ShortKeys",
                      {{"c", "mc"},
                       {"dg", "Beta"},
                       {"di", "1.2"},
                       {"dl", "8"},
                       {"dj", "2"},
                       {"dn", "3"},
                       {"dm", "0"},
                       {"dw", "1"},
                       {"dx", "4"},
                       {"dy", "60"},
                       {"dv", "0"},
                       {"dc", "10.0.0.6"},
                       {"db", "5011"},
                       {"dt", "yes"}},
                      [](ServerRecord& r) {
                          // In this case the short keys map as follows: dg name, di version, dl
                          // and dj max and current teams, dn and dm max and current spectators, dw
                          // game mode, dx score mode, dy game time, dv in progress, dc IP, db port
                          // and dt passworded.
                          r.command = "mc";
                          r.name = "Beta";
                          r.version = "1.2";
                          r.maxTeams = "8";
                          r.numTeams = "2";
                          r.maxSpectators = "3";
                          r.numSpectators = "0";
                          r.gameMode = "1";
                          r.scoreMode = "4";
                          r.gameTime = "60";
                          r.gameInProgress = "0";
                          r.ip = "10.0.0.6";
                          r.port = "5011";
                          r.passworded = "yes";
                      }},
        FieldRuleCase{"LaterKeyWinsAcrossLongAndShort",
                      {{"c", "mc"}, {"CMD", "mb"}, {"Name", "A"}, {"dg", "B"}, {"IP", ""}},
                      [](ServerRecord& r) {
                          // c then CMD, and Name then dg, each write the same field, so the later
                          // value stays; an IP of "" leaves ip as empty as a default record has
                          // it.
                          r.command = "mb";
                          r.name = "B";
                      }},
        FieldRuleCase{"KeysAreCaseSensitiveAndWhole",
                      {{"cmd", "mc"}, {"name", "x"}, {"Names", "y"}, {"C", "mc"}, {"", "z"}},
                      [](ServerRecord&) {}},
        FieldRuleCase{"PlayerSlots",
                      {{"P0", "a"}, {"pn5", "f"}, {"P5", "g"}, {"pn2", "c"}, {"P6", "x"}},
                      [](ServerRecord& r) {
                          // pnN and PN both write slot N, so P5 overwrites what pn5 wrote; P6
                          // changes nothing.
                          r.playerSlots[0] = "a";
                          r.playerSlots[5] = "g";
                          r.playerSlots[2] = "c";
                      }},
        FieldRuleCase{"PlayerNamesAndScoresAppendInOrder",
                      {{"pn", "Ann"}, {"ps", "12"}, {"pn", "Bob"}, {"ps", "7"}, {"pn", ""}},
                      [](ServerRecord& r) {
                          // A bare pn appends a name and a bare ps a score, each in arrival order;
                          // an empty name is kept.
                          r.playerNames = {"Ann", "Bob", ""};
                          r.playerScores = {"12", "7"};
                      }},
        FieldRuleCase{"ScoresAboveInt32WrapToNegative",
                      {{"ps", "4244897280"},
                       {"ps", "2147483647"},
                       {"ps", "2147483648"},
                       {"ps", "4244897271"}},
                      [](ServerRecord& r) {
                          // In these cases each value above 2147483647 comes out 4244897281
                          // smaller: 4244897280 gives -1, 2147483648 gives -2097413633 and
                          // 4244897271 gives -10, while 2147483647 is kept.
                          r.playerScores = {"-1", "2147483647", "-2097413633", "-10"};
                      }},
        FieldRuleCase{"ScoreTextKeptAsSent",
                      {{"ps", "-5"}, {"ps", "007"}, {"ps", "+3"}, {"ps", "-9223372036854775808"}},
                      [](ServerRecord& r) {
                          // Scores within 64 bits are kept as the text sent, leading zeros, a plus
                          // sign and the 64-bit minimum included. The refused cases that follow
                          // store no score, though a name stored before the refusal remains.
                          r.playerScores = {"-5", "007", "+3", "-9223372036854775808"};
                      }},
        FieldRuleCase{"ScoreNotANumberIsRefused",
                      {{"pn", "Ann"}, {"ps", "abc"}},
                      [](ServerRecord& r) { r.playerNames = {"Ann"}; },
                      false},
        FieldRuleCase{"EmptyScoreIsRefused", {{"ps", ""}}, [](ServerRecord&) {}, false},
        FieldRuleCase{"ScoreWithBlankIsRefused", {{"ps", " 5"}}, [](ServerRecord&) {}, false},
        FieldRuleCase{"ScoreBeyond64BitsIsRefused",
                      {{"ps", "9223372036854775808"}},
                      [](ServerRecord&) {},
                      false},
        FieldRuleCase{"LoneSignIsRefused", {{"ps", "-"}}, [](ServerRecord&) {}, false}),
    [](const ::testing::TestParamInfo<FieldRuleCase>& info) {
        // Names each instantiated test after its case name.
        return std::string(info.param.name);
    });

// The address joins ip and port with a colon exactly as received, so an empty record yields ":"
// and leading zeros are kept; of the commands tried, only lowercase mc marks a server entry.
TEST(ServerRecord, AddressIsIpAndPortAsReceived) {
    ServerRecord r;
    EXPECT_EQ(r.address(), ":");
    r.ip = "010.0.0.5";
    r.port = "5010";
    EXPECT_EQ(r.address(), "010.0.0.5:5010");
    EXPECT_FALSE(r.isServerEntry());
    r.command = "MC";
    EXPECT_FALSE(r.isServerEntry());
    r.command = "mc";
    EXPECT_TRUE(r.isServerEntry());
}

} // namespace
} // namespace korvex
