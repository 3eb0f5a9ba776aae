#include "browser/servercells.h"

#include "serverrows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeRow;
using testing::makeServer;

// One table row: the test name, an optional edit to the default record, the pending-mark count
// passed to makeRow, the column to read and its expected text.
struct CellCase {
    const char* name;
    // Left empty when the default record is read as is, which is why the test checks it before
    // calling it.
    std::function<void(ServerRecord&)> change;
    int pendingMarks;
    ServerColumn column;
    std::string expected;
};

// Lets gtest print a failing case by its name rather than as the raw bytes of the struct.
void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerCellText : public ::testing::TestWithParam<CellCase> {};

TEST_P(ServerCellText, FormatsTheRawValues) {
    const CellCase& c = GetParam();
    ServerRecord record = makeServer("10.0.0.5", "5010");
    // The edit runs before makeRow, so the row holds the changed record; for example, clearing
    // numTeams leaves the Players cell as "/6".
    if (c.change)
        c.change(record);
    // Handle 42 is what the Handle column prints. Each pending mark adds one "*" to the Name
    // column, so 1 gives "Alpha*" and 2 gives "Alpha**".
    const ServerRow row = makeRow(record, 42, c.pendingMarks);
    EXPECT_EQ(serverCellText(row, c.column), c.expected);
    // What the screen shows is the same text when it holds nothing hidden.
    EXPECT_EQ(serverCellDisplay(row, c.column), QString::fromLatin1(c.expected.c_str()));
}

// Builds an edit that overwrites one string field of ServerRecord through a pointer to member. The
// field pointer and value are captured by copy, so each case owns its edit, e.g.
// set(&ServerRecord::gameTime, "7384").
const auto set = [](std::string ServerRecord::*field, std::string value) {
    return [field, value](ServerRecord& r) { r.*field = value; };
};

// GameTime splits seconds with truncating division. 7384 gives 7384/3600 = 2 h, then 184/60 = 3 m
// and 4 s. -3725 gives -1 h with -125 left, so -2 m and -5 s. 2147483647 gives 596523 h with 847 s
// left, so 14 m 7 s. An empty or partly numeric value such as "12x" reads as zero.
INSTANTIATE_TEST_SUITE_P(
    Cells, ServerCellText,
    ::testing::Values(CellCase{"Handle", {}, 0, ServerColumn::Handle, "42"},
                      CellCase{"NameWithoutMarker", {}, 0, ServerColumn::Name, "Alpha"},
                      CellCase{"NameWithRefreshMarker", {}, 1, ServerColumn::Name, "Alpha*"},
                      CellCase{"NameWithRequestMarker", {}, 2, ServerColumn::Name, "Alpha**"},
                      CellCase{"Players", {}, 0, ServerColumn::Players, "3/6"},
                      CellCase{"PlayersMissing", set(&ServerRecord::numTeams, ""), 0,
                               ServerColumn::Players, "/6"},
                      CellCase{"Specs", {}, 0, ServerColumn::Specs, "0/4"},
                      CellCase{"Mode", {}, 0, ServerColumn::Mode, "Office Mode/Survivor"},
                      CellCase{"ModeCustomGenocide",
                               [](ServerRecord& r) {
                                   // Mode prints the game mode name and the score mode name joined
                                   // by "/". The values 6 and 2 still name modes, while 7 and 3 in
                                   // the next case fall outside and print Unknown.
                                   r.gameMode = "6";
                                   r.scoreMode = "2";
                               },
                               0, ServerColumn::Mode, "Custom/Genocide"},
                      CellCase{"ModeOutOfRange",
                               [](ServerRecord& r) {
                                   r.gameMode = "7";
                                   r.scoreMode = "3";
                               },
                               0, ServerColumn::Mode, "Unknown/Unknown"},
                      CellCase{"ModeNotANumber",
                               [](ServerRecord& r) {
                                   // Each half is parsed on its own: an empty or non-numeric value
                                   // turns only that half into Unknown, as ModeNegative below
                                   // keeps the score name Survivor.
                                   r.gameMode = "";
                                   r.scoreMode = "x";
                               },
                               0, ServerColumn::Mode, "Unknown/Unknown"},
                      CellCase{"ModeNegative", set(&ServerRecord::gameMode, "-1"), 0,
                               ServerColumn::Mode, "Unknown/Survivor"},
                      CellCase{"StatusLobby", set(&ServerRecord::gameInProgress, "0"), 0,
                               ServerColumn::Status, "lobby"},
                      CellCase{"StatusPlaying", {}, 0, ServerColumn::Status, "playing"},
                      CellCase{"StatusEnded", set(&ServerRecord::gameInProgress, "2"), 0,
                               ServerColumn::Status, "ended"},
                      CellCase{"StatusMissing", set(&ServerRecord::gameInProgress, ""), 0,
                               ServerColumn::Status, "ended"},
                      CellCase{"GameTime", {}, 0, ServerColumn::GameTime, "0h12m5s"},
                      CellCase{"GameTimeHours", set(&ServerRecord::gameTime, "7384"), 0,
                               ServerColumn::GameTime, "2h3m4s"},
                      CellCase{"GameTimeMissing", set(&ServerRecord::gameTime, ""), 0,
                               ServerColumn::GameTime, "0h0m0s"},
                      CellCase{"GameTimeNotANumber", set(&ServerRecord::gameTime, "12x"), 0,
                               ServerColumn::GameTime, "0h0m0s"},
                      CellCase{"GameTimeNegative", set(&ServerRecord::gameTime, "-3725"), 0,
                               ServerColumn::GameTime, "-1h-2m-5s"},
                      CellCase{"GameTimeLargest", set(&ServerRecord::gameTime, "2147483647"), 0,
                               ServerColumn::GameTime, "596523h14m7s"},
                      CellCase{"Address", {}, 0, ServerColumn::Address, "10.0.0.5:5010"},
                      CellCase{"Version", {}, 0, ServerColumn::Version, "1.1"},
                      CellCase{"PasswordYes", set(&ServerRecord::passworded, "YES"), 0,
                               ServerColumn::Password, "#"},
                      CellCase{"PasswordLowerCase", set(&ServerRecord::passworded, "yes"), 0,
                               ServerColumn::Password, "#"},
                      CellCase{"PasswordY", set(&ServerRecord::passworded, "y"), 0,
                               ServerColumn::Password, ""},
                      CellCase{"PasswordMissing", {}, 0, ServerColumn::Password, ""}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

// Captions follow ServerColumn from 0 to kServerColumnCount - 1, so adding or moving a column
// changes this list.
TEST(ServerCells, ColumnCaptions) {
    std::vector<std::string> captions;
    for (int i = 0; i < kServerColumnCount; ++i)
        captions.emplace_back(serverColumnCaption(static_cast<ServerColumn>(i)));
    EXPECT_EQ(captions, (std::vector<std::string>{"#", "P", "Name", "Players", "Specs", "Mode",
                                                  "Status", "GameTime", "Address", "Version"}));
}

TEST(ServerCells, AllCellsOfARow) {
    // ServerCells compares field by field in column order, so this expected list lines up with the
    // captions above. It uses handle 7 and one pending mark.
    const ServerCells cells = serverCells(makeRow(makeServer("10.0.0.5", "5010"), 7, 1));
    EXPECT_EQ(cells, (ServerCells{"7", "", "Alpha*", "3/6", "0/4", "Office Mode/Survivor",
                                  "playing", "0h12m5s", "10.0.0.5:5010", "1.1"}));
}

// Hostile names: what would break a row becomes a visible placeholder on screen, while
// the record and the cell text keep every byte.
TEST(ServerCells, HiddenCharactersBecomeVisibleOnScreen) {
    // Each hidden character becomes exactly one placeholder, so the screen text keeps the length
    // and positions of the input.
    const QChar mark(kHiddenCharacterPlaceholder);
    struct Case {
        std::string bytes;
        QString shown;
    };
    // Bytes are read as Latin-1: \xe9 becomes U+00E9 and stays visible. NUL, CR, LF, tab, escape,
    // DEL and the bytes \x85 and \x9b each become one mark.
    const std::vector<Case> cases = {
        {"plain name", QStringLiteral("plain name")},
        {std::string("a\0b", 3), QStringLiteral("a") + mark + QStringLiteral("b")},
        {"line\r\nbreak\ttab", QStringLiteral("line") + mark + mark + QStringLiteral("break") +
                                   mark + QStringLiteral("tab")},
        {"\x1b[31mred\x7f", QString(mark) + QStringLiteral("[31mred") + mark},
        {"c1\x85\x9b", QStringLiteral("c1") + mark + mark},
        {"caf\xe9", QStringLiteral("caf\u00e9")},
    };
    // Streaming the raw bytes after a failure shows which input was rendered wrongly.
    for (const Case& c : cases)
        EXPECT_EQ(displayText(c.bytes), c.shown) << c.bytes;

    // Bidi overrides and isolates, line and paragraph separators.
    QString text = QStringLiteral("a\u202Eb\u2066c\u200Fd\u2028e\u2029f");
    // Works in place on text that is already a QString, replacing these code points, which lie
    // outside the byte range tested above.
    replaceHiddenCharacters(text);
    EXPECT_EQ(text, QStringLiteral("a") + mark + QStringLiteral("b") + mark + QStringLiteral("c") +
                        mark + QStringLiteral("d") + mark + QStringLiteral("e") + mark +
                        QStringLiteral("f"));
}

// A 255-byte name with hidden bytes at the first, 101st and last positions. Two pending marks
// append "**" to the cell.
TEST(ServerCells, LongHostileNameStaysWholeInTheRecord) {
    std::string name(255, 'x');
    name[0] = '\n';
    name[100] = '\x1b';
    name[254] = '\0';
    const ServerRow row = makeRow(makeServer("10.0.0.5", "5010", name), 1, 2);
    EXPECT_EQ(row.record->name(), name);
    EXPECT_EQ(serverCellText(row, ServerColumn::Name), name + "**");
    const QString shown = serverCellDisplay(row, ServerColumn::Name);
    // That is 255 characters plus the two marks. Replacement is one for one, so indexes 0, 100 and
    // 254 still point at the replaced bytes.
    ASSERT_EQ(shown.size(), 257);
    EXPECT_EQ(shown.at(0), QChar(kHiddenCharacterPlaceholder));
    EXPECT_EQ(shown.at(100), QChar(kHiddenCharacterPlaceholder));
    EXPECT_EQ(shown.at(254), QChar(kHiddenCharacterPlaceholder));
    // Index 254 is the last name byte, so its placeholder sits right before the marks.
    EXPECT_TRUE(shown.endsWith(QString(QChar(kHiddenCharacterPlaceholder)) + "**"));
    // No control character may reach the screen anywhere in the string.
    for (const QChar c : shown)
        EXPECT_NE(c.category(), QChar::Other_Control);
}

} // namespace
} // namespace korvex
