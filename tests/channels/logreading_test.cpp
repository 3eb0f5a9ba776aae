// Wrapping, addresses, search and selection over log lines, without widgets.

#include "channels/logsearch.h"
#include "channels/logselection.h"
#include "channels/logurls.h"
#include "channels/logwrap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvex {

// gtest finds these PrintTo overloads by argument-dependent lookup, since they sit in the
// namespace of the printed types. A failing EXPECT_EQ then shows a position as (line, offset)
// instead of its raw bytes.
void PrintTo(const LogPosition& p, std::ostream* os) {
    *os << "(" << p.line << ", " << p.offset << ")";
}
// All three fields are printed, so two matches that differ only in length still look different in
// a failure.
void PrintTo(const LogMatch& m, std::ostream* os) {
    *os << "match(" << m.line << ", " << m.start << ", " << m.length << ")";
}
void PrintTo(const TextSpan& s, std::ostream* os) {
    *os << "span(" << s.start << ", " << s.length << ")";
}

namespace {

using Lines = std::vector<std::string>;

// The rows as the screen shows them: indent blanks, then the row's bytes.
Lines shownRows(const std::string& line, std::size_t columns) {
    // wrapLine fills rows with a byte range [start, end) of the line and the blanks to draw before
    // it. For "hello world" at 5 columns, the ranges [0,5) and [6,11) come back as "hello" and
    // "world", and the blank at 5 belongs to no row.
    std::vector<WrapRow> rows;
    wrapLine(line, columns, rows);
    Lines shown;
    for (const WrapRow& row : rows)
        shown.push_back(std::string(row.indent, ' ') + line.substr(row.start, row.end - row.start));
    return shown;
}

// ---- wrapping

struct WrapCase {
    // Printed by the PrintTo below, so a failing parameter is reported by this name instead of by
    // its whole line and rows.
    const char* name;
    std::string line;
    std::size_t columns;
    Lines rows;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrapCases : public ::testing::TestWithParam<WrapCase> {};

// The full wrap and the count-only call are checked against the same rows, so the two cannot drift
// apart.
TEST_P(WrapCases, BreaksAtWordsAndIndentsUnderTheText) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(shownRows(c.line, c.columns), c.rows);
    EXPECT_EQ(wrappedRowCount(c.line, c.columns), c.rows.size());
}

// Forty bytes with no blank, wider than any row in its case, so the word itself has to be cut.
const std::string kXs(40, 'x');

// The prefix "[12:00:00] <bob> " is 17 bytes wide; 34 columns keep that indent, but 30 fall back
// to the 11 after the time. In LongWordCutAtTheRowEnd the 40 x's cannot follow the prefix in 30
// columns, so the first row ends at the nick and the rest is cut into pieces of 30 - 11 = 19, 19
// and 2. Zero columns act as one, leading blanks count as text, and a tab is a blank at a break.
INSTANTIATE_TEST_SUITE_P(
    Rows, WrapCases,
    ::testing::Values(
        WrapCase{"FitsInOneRow", "[12:00:00] <bob> hello", 60, {"[12:00:00] <bob> hello"}},
        WrapCase{"NickPrefixTooWideSoTimeIndent",
                 "[12:00:00] <bob> hello world this is a test",
                 30,
                 {"[12:00:00] <bob> hello world", "           this is a test"}},
        WrapCase{"NickIndent",
                 "[12:00:00] <bob> one two three four five six",
                 34,
                 {"[12:00:00] <bob> one two three", "                 four five six"}},
        WrapCase{"LongWordCutAtTheRowEnd",
                 "[12:00:00] <bob> " + kXs,
                 30,
                 {"[12:00:00] <bob>", "           " + std::string(19, 'x'),
                  "           " + std::string(19, 'x'), "           xx"}},
        WrapCase{"EmptyLineIsOneEmptyRow", "", 10, {""}},
        WrapCase{"NoPrefixNoIndent", "hello world", 5, {"hello", "world"}},
        WrapCase{"BlanksAtTheBreakAreNotShown", "aa    bb", 4, {"aa", "bb"}},
        WrapCase{"TrailingBlanksAddNoRow", "abc   ", 4, {"abc"}},
        WrapCase{"OneColumn", "ab", 1, {"a", "b"}},
        WrapCase{"LeadingBlanksAreKeptAndCut", "   abc def", 5, {"   ab", "c def"}},
        WrapCase{"ZeroColumnsCountAsOne", "ab", 0, {"a", "b"}},
        WrapCase{"TabIsABlank", "ab\tcd", 3, {"ab", "cd"}}));

// A line and the indent wrapIndentOf should give it before any narrowing for the view width.
struct IndentCase {
    std::string line;
    std::size_t indent;
};

// The indent reaches past "<nick> " only when the nick is closed, free of blanks and followed by a
// blank; otherwise it stops after "[time] ". So "[2:05:09 PM] <a> " gives 13 + 4 = 17, and a
// 100-byte nick gives 12 + 100 + 2 = 114. A 101-byte nick falls back to 11. A bare time, or an
// over-long bracket, gives 0.
TEST(WrapIndent, IsAfterTimeAndNick) {
    const std::vector<IndentCase> cases = {
        {"[12:00:00] <bob> hi", 17},
        {"[12:00:00] ** Joins: bob", 11},
        {"no prefix", 0},
        {"[12:00:00]", 0},
        {"[2:05:09 PM] <a> x", 17},
        {"[12:00:00] <bob>hi", 11},
        {"[12:00:00] <bo b> x", 11},
        {"[12:00:00] <" + std::string(100, 'n') + "> x", 114},
        {"[12:00:00] <" + std::string(101, 'n') + "> x", 11},
        {"[" + std::string(50, '1') + "] x", 0},
        {"[12:00:00] <bob>", 11},
    };
    for (const IndentCase& c : cases)
        EXPECT_EQ(wrapIndentOf(c.line), c.indent) << c.line;
}

// usableIndent narrows the indent to the width. 34 columns keep 17, 33 drop to the time's 11, 22
// still keep 11, and 21 or fewer leave none. So each indent lasts only while the view is at least
// twice as wide as it.
TEST(WrapIndent, GivesWayOnNarrowViews) {
    const std::string line = "[12:00:00] <bob> hi";
    const std::vector<std::pair<std::size_t, std::size_t>> columnsAndIndent = {
        {200, 17}, {34, 17}, {33, 11}, {22, 11}, {21, 0}, {1, 0}};
    for (const auto& [columns, indent] : columnsAndIndent)
        EXPECT_EQ(usableIndent(line, columns), indent) << columns << " columns";
}

// Rows cover the line in order, each fits the width and only blanks are left out.
TEST(WrapLine, RowsCoverEveryByteWithinTheWidth) {
    // A fixed seed makes std::mt19937 give the same lines on every run, so a failure can be
    // replayed.
    std::mt19937 random(7);
    // Blanks, brackets, a colon and a digit make random text that now and then looks like a prefix
    // and breaks at odd places.
    const std::string alphabet = "ab  <>[]:1";
    std::vector<WrapRow> rows;
    for (int round = 0; round < 2000; ++round) {
        // Every third line starts with a full prefix, so the nick indent is exercised as well.
        std::string line = round % 3 == 0 ? "[12:00:00] <nick> " : "";
        const std::size_t length = random() % 300;
        for (std::size_t i = 0; i < length; ++i)
            line += alphabet[random() % alphabet.size()];
        // From 1 to 80 columns; zero columns are covered by the table above.
        const std::size_t columns = 1 + random() % 80;
        // One rows vector serves every round, so these checks also rely on wrapLine replacing what
        // the last round left in it.
        wrapLine(line, columns, rows);
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(rows.front().start, 0u);
        ASSERT_EQ(rows.front().indent, 0u);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const WrapRow& row = rows[r];
            ASSERT_LE(row.start, row.end);
            ASSERT_LE(row.end, line.size());
            ASSERT_LE(row.indent + (row.end - row.start), columns) << line << " @" << columns;
            const std::size_t next = r + 1 < rows.size() ? rows[r + 1].start : line.size();
            ASSERT_LE(row.end, next);
            // The bytes between a row's end and the next row's start (or the line's end) are the
            // ones not drawn, and all must be blanks. The alphabet has no tab, so the only blank
            // here is ' '.
            for (std::size_t i = row.end; i < next; ++i) {
                ASSERT_TRUE(line[i] == ' ') << line << " byte " << i;
            }
            if (r + 1 < rows.size()) {
                // Strictly rising starts rule out a wrap that repeats a row or never ends.
                ASSERT_LT(row.start, rows[r + 1].start) << "no progress";
            }
        }
        ASSERT_EQ(wrappedRowCount(line, columns), rows.size());
    }
}

// ---- addresses

struct UrlCase {
    // A line and the addresses expected in it, in the order they appear.
    std::string line;
    std::vector<std::string> urls;
};

TEST(FindUrls, FindsAddressesAtWordStarts) {
    const std::vector<UrlCase> cases = {
        {"see http://example.com/a?b=c.", {"http://example.com/a?b=c"}},
        {"HTTPS://X.org", {"HTTPS://X.org"}},
        {"(www.example.com)", {"www.example.com"}},
        {"http://en.wikipedia.org/wiki/Foo_(bar))", {"http://en.wikipedia.org/wiki/Foo_(bar)"}},
        {"[https://a.b/c[1]]", {"https://a.b/c[1]"}},
        {"xhttp://a.b awww.b.c", {}},
        {"http:// www. https://", {}},
        {"<alice> www.a.com, https://b.org!", {"www.a.com", "https://b.org"}},
        {"\"http://q.com\"", {"http://q.com"}},
        {"http://a.b/c>d", {"http://a.b/c"}},
        {"end http://a.b/?!.;:", {"http://a.b/"}},
        {"ftp://a.b www", {}},
        {"http://a.b\thttp://c.d", {"http://a.b", "http://c.d"}},
        {"", {}},
    };
    std::vector<TextSpan> spans;
    for (const UrlCase& c : cases) {
        // findUrls must replace the shared spans vector, or a case would also see the spans of the
        // case before it.
        findUrls(c.line, spans);
        std::vector<std::string> found;
        for (const TextSpan& span : spans)
            found.push_back(c.line.substr(span.start, span.length));
        EXPECT_EQ(found, c.urls) << c.line;
    }
}

TEST(FindUrls, ManyClosingBracketsStayLinear) {
    // Hostile text: a long run of ")" after an address is trimmed in one pass.
    const std::string line = "http://a.b/" + std::string(100000, ')');
    std::vector<TextSpan> spans;
    findUrls(line, spans);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (TextSpan{0, 11}));
}

TEST(FindUrls, TargetAddsTheSchemeToWww) {
    EXPECT_EQ(urlTarget("www.a.com"), "http://www.a.com");
    EXPECT_EQ(urlTarget("WWW.a.com"), "http://WWW.a.com");
    EXPECT_EQ(urlTarget("https://x.y/z"), "https://x.y/z");
}

// ---- search

TEST(TextFinder, IgnoresLetterCaseIncludingLatin1) {
    // findIn gives the byte offset of the first match or npos, and letter case is ignored for
    // Latin-1 letters as well. Unlike std::string::find, an empty needle finds nothing. A needle
    // longer than the text gives npos.
    EXPECT_EQ(TextFinder("world").findIn("Hello World"), 6u);
    EXPECT_EQ(TextFinder("WORLD").findIn("hello world"), 6u);
    EXPECT_EQ(TextFinder("\xE4PFEL").findIn("ein \xC4pfel"), 4u);
    EXPECT_EQ(TextFinder("\xD7").findIn("\xF7"), std::string_view::npos); // not letters
    EXPECT_EQ(TextFinder("x").findIn(""), std::string_view::npos);
    EXPECT_EQ(TextFinder("").findIn("abc"), std::string_view::npos);
    EXPECT_EQ(TextFinder("abcd").findIn("abc"), std::string_view::npos);
}

// findIn(text, from) looks for a start at or after from, and matches may overlap: "aa" in "aaaa"
// from 1 is found at 1. From 3 only one byte is left. findLastIn wants a start strictly before its
// bound, but the match may run past that bound; before 2, the match at 1 ends at 3.
TEST(TextFinder, FindsFromAndBefore) {
    const TextFinder finder("aa");
    EXPECT_EQ(finder.findIn("aaaa", 0), 0u);
    EXPECT_EQ(finder.findIn("aaaa", 1), 1u);
    EXPECT_EQ(finder.findIn("aaaa", 3), std::string_view::npos);
    EXPECT_EQ(finder.findIn("aaaa", 99), std::string_view::npos);
    EXPECT_EQ(finder.findLastIn("aaaa", 4), 2u);
    EXPECT_EQ(finder.findLastIn("aaaa", 2), 1u);
    EXPECT_EQ(finder.findLastIn("aaaa", 0), std::string_view::npos);
}

// Agrees with a plain search over folded text on random lines.
TEST(TextFinder, AgreesWithAPlainSearch) {
    // Seed 11 repeats the same 20000 rounds on every run.
    std::mt19937 random(11);
    const std::string alphabet = "abAB\xC4\xE4 \xFF";
    // The reference search folds both strings byte by byte with foldLatin1, then uses
    // std::string::find and rfind. TextFinder must agree with them at every start.
    const auto fold = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(foldLatin1(static_cast<unsigned char>(c)));
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        std::string needle;
        for (std::size_t i = random() % 60; i > 0; --i)
            text += alphabet[random() % alphabet.size()];
        const std::size_t length = 1 + random() % 11;
        // Even rounds take the needle from the text when the text is long enough. Odd rounds, and
        // short texts, draw it at random and mostly test misses. The needle is never empty, so
        // TextFinder's empty-needle rule never meets std::string::find here.
        if (round % 2 == 0 && text.size() >= length) {
            // Taken from the text in other letter cases, so that long needles match too.
            needle = text.substr(random() % (text.size() - length + 1), length);
            for (char& c : needle)
                if (random() % 2 == 0)
                    c = c == 'a' ? 'A' : c == 'A' ? 'a' : c == '\xC4' ? '\xE4' : c;
        } else {
            for (std::size_t i = length; i > 0; --i)
                needle += alphabet[random() % alphabet.size()];
        }
        // from goes up to 64, past the longest text of 59 bytes, so starts beyond the end are
        // tried. There std::string::find gives npos, and findIn must too.
        const std::size_t from = random() % 65;
        const std::size_t expected = fold(text).find(fold(needle), from);
        ASSERT_EQ(TextFinder(needle).findIn(text, from), expected) << text << " / " << needle;
        // A start before from is rfind at from - 1. When from is 0 nothing can come before it, so
        // npos is expected without computing 0 - 1.
        const std::size_t expectedLast =
            from == 0 ? std::string::npos : fold(text).rfind(fold(needle), from - 1);
        ASSERT_EQ(TextFinder(needle).findLastIn(text, from), expectedLast)
            << text << " / " << needle << " before " << from;
    }
}

// One stepping case: the needle, the position to start from, the direction, and the match
// expected, if any.
struct LinesSearchCase {
    const char* name;
    std::string needle;
    LogPosition from;
    SearchDirection direction;
    std::optional<LogMatch> expected;
};

void PrintTo(const LinesSearchCase& c, std::ostream* os) {
    *os << c.name;
}

class LinesSearchCases : public ::testing::TestWithParam<LinesSearchCase> {};

// findInLines gets a line count and a function that reads line i, not the lines themselves. It
// returns the line, start and length of the match.
TEST_P(LinesSearchCases, StepsFromThePositionAndWrapsAround) {
    const Lines lines = {"alpha", "beta", "alphabet", "gamma", "xx alp xx"};
    const LinesSearchCase& c = GetParam();
    const auto match = findInLines(
        TextFinder(c.needle), lines.size(),
        [&](std::size_t i) { return std::string_view(lines[i]); }, c.from, c.direction);
    EXPECT_EQ(match, c.expected);
}

constexpr auto kFwd = SearchDirection::Forward;
constexpr auto kBack = SearchDirection::Backward;

// Forward, a match at the start position itself counts, and the search wraps from the last line to
// the first. Backward wants a start before the offset, so "a" before (3, 4) in "gamma" is found at
// 1, not 4. A start line past the end means after the last line. A lone match is found again after
// a full turn, as "gam" is from (3, 1).
INSTANTIATE_TEST_SUITE_P(
    Steps, LinesSearchCases,
    ::testing::Values(
        LinesSearchCase{"AtTheStart", "ALP", {0, 0}, kFwd, LogMatch{0, 0, 3}},
        LinesSearchCase{"NextAfterAMatch", "alp", {0, 1}, kFwd, LogMatch{2, 0, 3}},
        LinesSearchCase{"LaterInTheSameLine", "alp", {3, 0}, kFwd, LogMatch{4, 3, 3}},
        LinesSearchCase{"WrapsToTheTop", "alp", {4, 4}, kFwd, LogMatch{0, 0, 3}},
        LinesSearchCase{"FromPastTheEnd", "bet", {99, 0}, kFwd, LogMatch{1, 0, 3}},
        LinesSearchCase{"OnlyMatchFoundAgain", "gam", {3, 1}, kFwd, LogMatch{3, 0, 3}},
        LinesSearchCase{"PreviousLine", "alp", {2, 0}, kBack, LogMatch{0, 0, 3}},
        LinesSearchCase{"PreviousWrapsToTheBottom", "alp", {0, 0}, kBack, LogMatch{4, 3, 3}},
        LinesSearchCase{"PreviousFromPastTheEnd", "a", {99, 0}, kBack, LogMatch{4, 3, 1}},
        LinesSearchCase{"PreviousInTheSameLine", "a", {3, 4}, kBack, LogMatch{3, 1, 1}},
        LinesSearchCase{"PreviousOnlyMatchFoundAgain", "gam", {3, 0}, kBack, LogMatch{3, 0, 3}},
        LinesSearchCase{"Nothing", "zzz", {2, 0}, kFwd, std::nullopt},
        LinesSearchCase{"NothingBackwards", "zzz", {2, 0}, kBack, std::nullopt},
        LinesSearchCase{"EmptyNeedle", "", {0, 0}, kFwd, std::nullopt}));

// The reader calls at(), which would throw for any index here. So the test also checks that
// findInLines reads no line when the count is 0.
TEST(FindInLines, NoLinesNoMatch) {
    const Lines none;
    EXPECT_EQ(findInLines(
                  TextFinder("a"), 0, [&](std::size_t i) { return std::string_view(none.at(i)); },
                  {0, 0}, kFwd),
              std::nullopt);
}

// ---- selection

TEST(LogSelection, SpansPerLineInEitherDirection) {
    // A new selection is empty and gives a zero-length span on any line.
    LogSelection selection;
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.spanOnLine(0, 5).length, 0u);
    // select takes the anchor, then the moving end. Both orders must give the same begin and end,
    // with begin the earlier of the two.
    for (bool reversed : {false, true}) {
        if (reversed)
            selection.select({2, 3}, {0, 1});
        else
            selection.select({0, 1}, {2, 3});
        EXPECT_EQ(selection.begin(), (LogPosition{0, 1}));
        EXPECT_EQ(selection.end(), (LogPosition{2, 3}));
        // spanOnLine(line, lineLength) works line by line. The first line runs from the begin
        // offset to its end, so offset 1 on a 3-byte line gives {1, 2}. Middle lines are whole.
        // The last stops at the end offset, clipped to a shorter line, and other lines get length
        // 0.
        EXPECT_EQ(selection.spanOnLine(0, 3), (TextSpan{1, 2}));
        EXPECT_EQ(selection.spanOnLine(1, 3), (TextSpan{0, 3}));
        EXPECT_EQ(selection.spanOnLine(2, 5), (TextSpan{0, 3}));
        EXPECT_EQ(selection.spanOnLine(2, 2), (TextSpan{0, 2})); // offset past the line
        EXPECT_EQ(selection.spanOnLine(3, 5).length, 0u);
    }
}

// selectedText joins each line's selected part with '\n' and adds none after the last. So (0, 3)
// to (1, 0) is just the break. An end past the last line stops at that line's end, and an empty
// range gives "".
TEST(LogSelection, TextJoinsLinesWithLineBreaks) {
    const Lines lines = {"one", "two", "three"};
    const auto lineAt = [&](std::size_t i) { return std::string_view(lines[i]); };
    const std::vector<std::pair<std::pair<LogPosition, LogPosition>, std::string>> cases = {
        {{{0, 1}, {2, 3}}, "ne\ntwo\nthr"}, {{{2, 3}, {0, 1}}, "ne\ntwo\nthr"},
        {{{1, 0}, {1, 3}}, "two"},          {{{0, 0}, {2, 5}}, "one\ntwo\nthree"},
        {{{0, 3}, {1, 0}}, "\n"},           {{{1, 1}, {1, 1}}, ""},
        {{{1, 0}, {9, 9}}, "two\nthree"}, // past the last line
    };
    LogSelection selection;
    for (const auto& [range, text] : cases) {
        selection.select(range.first, range.second);
        EXPECT_EQ(selectedText(selection, lines.size(), lineAt), text);
    }
}

TEST(LogSelection, FollowsLinesLeavingTheFront) {
    LogSelection selection;
    // The anchor is (3, 1) and the moving end (1, 2). Dropping two front lines removes the begin's
    // line, so the begin goes to (0, 0) and the anchor shifts to (1, 1). A second drop removes
    // that line as well and empties the selection.
    selection.select({3, 1}, {1, 2});
    selection.dropFrontLines(2);
    EXPECT_EQ(selection.begin(), (LogPosition{0, 0})); // its first line left
    EXPECT_EQ(selection.end(), (LogPosition{1, 1}));
    EXPECT_EQ(selection.anchor(), (LogPosition{1, 1})); // direction kept
    selection.dropFrontLines(2);
    EXPECT_TRUE(selection.isEmpty());

    selection.select({4, 0}, {5, 2});
    selection.moveLinesFrom(5, 3);
    EXPECT_EQ(selection.begin(), (LogPosition{4, 0}));
    EXPECT_EQ(selection.end(), (LogPosition{8, 2}));
    // afterDroppingFrontLines gives nullopt once the position's own line is dropped. Otherwise it
    // lowers the line by the count and keeps the offset.
    EXPECT_EQ(afterDroppingFrontLines({4, 2}, 5), std::nullopt);
    EXPECT_EQ(afterDroppingFrontLines({4, 2}, 4), (LogPosition{0, 2}));
    EXPECT_EQ(afterDroppingFrontLines({4, 2}, 3), (LogPosition{1, 2}));
}

// ---- where the reader was

TEST(ScrollMemory, RecallsOnlyTheSameLog) {
    // The memory is keyed by address; the two ints serve only as two distinct addresses.
    ScrollMemory memory;
    int logA = 0;
    int logB = 0;
    // remember stores the place with the log's line count and first line. recall accepts a log
    // that has grown, as with 150 lines, but not one with fewer lines or a different first line.
    // That is how a new log at a reused address is told apart.
    memory.remember(&logA, {40, false}, 100, "[12:00:00] first");
    EXPECT_EQ(memory.recall(&logA, 100, "[12:00:00] first"), (ScrollPlace{40, false}));
    EXPECT_EQ(memory.recall(&logA, 150, "[12:00:00] first"), (ScrollPlace{40, false}));
    EXPECT_EQ(memory.recall(&logB, 100, "[12:00:00] first"), std::nullopt);
    // Another log at the same address: fewer lines, or another first line.
    EXPECT_EQ(memory.recall(&logA, 99, "[12:00:00] first"), std::nullopt);
    EXPECT_EQ(memory.recall(&logA, 100, "[12:00:01] first"), std::nullopt);
    // Remembering the same key again replaces the entry instead of adding a second one.
    memory.remember(&logA, {7, false}, 10, "x"); // replaces
    EXPECT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory.recall(&logA, 10, "x"), (ScrollPlace{7, false}));
    memory.forget(&logA);
    EXPECT_EQ(memory.recall(&logA, 10, "x"), std::nullopt);
}

TEST(ScrollMemory, StaysBounded) {
    ScrollMemory memory;
    // One log more than the memory holds. The vector is never resized, so each element keeps its
    // address as a distinct key.
    std::vector<int> logs(ScrollMemory::kCapacity + 1);
    for (int& log : logs)
        memory.remember(&log, {1, false}, 5, "l");
    EXPECT_EQ(memory.size(), ScrollMemory::kCapacity);
    // Once the memory is full, the oldest entry is dropped first.
    EXPECT_EQ(memory.recall(&logs.front(), 5, "l"), std::nullopt); // the oldest went
    EXPECT_EQ(memory.recall(&logs.back(), 5, "l"), (ScrollPlace{1, false}));
}

} // namespace
} // namespace korvex
