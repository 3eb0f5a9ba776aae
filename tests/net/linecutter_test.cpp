/*
 * Checks LineCutter, which splits a byte stream into lines at a configurable line end. The
 * socket's pattern is to append one read, take lines with next() until it yields none, then
 * compact(). feed reproduces that. Each line handed out keeps its line end, bytes after the last
 * line end stay pending for later reads, and takeRest empties them. The cases cover line ends
 * split across reads, false partial matches, an empty line end that never cuts, random chunking,
 * the over-long line path the socket takes with exceeds and clear, and a rescan of held bytes
 * after setLineEnd.
 */
#include "net/linecutter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

// Feeds one read and takes every complete line, the way the socket does.
Lines feed(LineCutter& cutter, const std::string& bytes) {
    cutter.append(bytes);
    Lines lines;
    while (const auto line = cutter.next())
        lines.emplace_back(*line);
    // Drops the bytes already handed out, so pending() counts only the unfinished tail, which
    // later checks rely on.
    cutter.compact();
    return lines;
}

struct CutCase {
    const char* name;
    std::string lineEnd;
    std::vector<std::string> reads;
    // linesPerRead[i] lists the lines expected right after reads[i], and rest is what stays
    // pending after the last read.
    std::vector<Lines> linesPerRead;
    std::string rest;
};

// Lets gtest print a failing case by its name instead of its byte strings.
void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class LineCutterCases : public ::testing::TestWithParam<CutCase> {};

TEST_P(LineCutterCases, CutsLinesPerRead) {
    const CutCase& c = GetParam();
    LineCutter cutter(c.lineEnd);
    ASSERT_EQ(c.reads.size(), c.linesPerRead.size());
    for (std::size_t i = 0; i < c.reads.size(); ++i)
        EXPECT_EQ(feed(cutter, c.reads[i]), c.linesPerRead[i]) << "after read " << i;
    // The pending count matches the leftover tail, and takeRest hands it out and leaves nothing
    // behind.
    EXPECT_EQ(cutter.pending(), c.rest.size());
    EXPECT_EQ(cutter.takeRest(), c.rest);
    EXPECT_EQ(cutter.pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, LineCutterCases,
    ::testing::Values(
        CutCase{"TwoLinesInOneRead", "\r\n", {"A\r\nB\r\n"}, {{"A\r\n", "B\r\n"}}, ""},
        CutCase{"LineEndSplitAcrossReads", "\r\n", {"A\r", "\nB"}, {{}, {"A\r\n"}}, "B"},
        CutCase{"LoneLfIsNoLineEnd", "\r\n", {"A\nB\n"}, {{}}, "A\nB\n"},
        CutCase{"LoneCrInsideLine", "\r\n", {"A\rB\r\n"}, {{"A\rB\r\n"}}, ""},
        CutCase{"CrCrLf", "\r\n", {"A\r\r\n"}, {{"A\r\r\n"}}, ""},
        CutCase{"EmptyLines", "\r\n", {"\r\n\r\nx"}, {{"\r\n", "\r\n"}}, "x"},
        CutCase{"ByteByByte", "\r\n", {"A", "\r", "\n", "B"}, {{}, {}, {"A\r\n"}, {}}, "B"},
        CutCase{"TailKeptAcrossManyReads",
                "\r\n",
                {"ab", "cd", "e\r\nf"},
                {{}, {}, {"abcde\r\n"}},
                "f"},
        CutCase{"LongSequenceSplitThreeWays",
                "<END>",
                {"x<E", "N", "D>y<END>z<"},
                {{}, {}, {"x<END>", "y<END>"}},
                "z<"},
        CutCase{"PartialMatchThenRealEnd", "<END>", {"a<EN<END>"}, {{"a<EN<END>"}}, ""},
        CutCase{"SingleByteEnd", "\n", {"a\nb\n\nc"}, {{"a\n", "b\n", "\n"}}, "c"},
        CutCase{"EmptyLineEndNeverCuts", "", {"a\r\n", "b"}, {{}, {}}, "a\r\nb"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Many lines cut into odd chunks come back byte for byte, whatever the chunking.
TEST(LineCutter, ReassemblesAnyChunking) {
    std::vector<std::string> sent;
    std::string stream;
    // 2000 lines of varying length. Every fifth line holds a stray "\r" and every seventh a stray
    // "\n", and all end with "\r\n", so only the full pair may cut.
    for (int i = 0; i < 2000; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(i % 97, 'x');
        if (i % 5 == 0)
            line += "\rcr";
        if (i % 7 == 0)
            line += "\nlf";
        line += "\r\n";
        sent.push_back(line);
        stream += line;
    }
    for (std::uint32_t seed : {1u, 7u, 12345u}) {
        // Default-constructed. The result equals sent only if the default line end cuts at "\r\n"
        // and not at the lone "\r" or "\n" inside lines.
        LineCutter cutter;
        Lines got;
        std::uint32_t state = seed;
        for (std::size_t pos = 0; pos < stream.size();) {
            // A linear congruential step. state >> 24 is 0 to 255, so the % 300 leaves it
            // unchanged and chunks are 1 to 256 bytes, clipped at the end of the stream.
            state = state * 1664525u + 1013904223u;
            const std::size_t len =
                std::min<std::size_t>(1 + (state >> 24) % 300, stream.size() - pos);
            const Lines lines = feed(cutter, stream.substr(pos, len));
            got.insert(got.end(), lines.begin(), lines.end());
            pos += len;
        }
        EXPECT_EQ(got, sent) << "seed " << seed;
        EXPECT_EQ(cutter.pending(), 0u);
    }
}

// Over-long input: the socket clears the cutter when it holds more than the limit after a
// read; the rest of that line then arrives as a line of its own.
TEST(LineCutter, OverLongLineIsDroppedAndItsEndArrivesAlone) {
    // Trace: "0123" holds 4 bytes, within 8. "456789" makes 10, over 8, so the cutter is cleared.
    // The third read then yields "abc\r\n" as a line of its own, followed by "ok\r\n".
    constexpr std::int64_t limit = 8;
    LineCutter cutter;
    std::vector<Lines> got;
    for (const std::string read : {"0123", "456789", "abc\r\nok\r\n"}) {
        got.push_back(feed(cutter, read));
        if (cutter.exceeds(limit))
            cutter.clear();
    }
    EXPECT_EQ(got, (std::vector<Lines>{{}, {}, {"abc\r\n", "ok\r\n"}}));
    // After the last feed nothing is held, so not even a limit of 0 is exceeded.
    EXPECT_FALSE(cutter.exceeds(0));
}

TEST(LineCutter, ExceedsCountsOnlyBytesNotHandedOut) {
    LineCutter cutter;
    // 11 bytes held, so exceeds(10) is true. Once next() hands out the 8 bytes of "abcdef\r\n",
    // only "xyz" counts, even before compact.
    cutter.append("abcdef\r\nxyz");
    EXPECT_TRUE(cutter.exceeds(10));
    ASSERT_TRUE(cutter.next().has_value());
    EXPECT_FALSE(cutter.exceeds(3));
    EXPECT_TRUE(cutter.exceeds(2));
    cutter.compact();
    EXPECT_EQ(cutter.pending(), 3u);
}

TEST(LineCutter, ChangingTheLineEndRescansHeldBytes) {
    LineCutter cutter;
    EXPECT_TRUE(feed(cutter, "a\nb\n").empty());
    // The next feed, even of nothing, rescans the held "a\nb\n" with the new "\n" line end.
    cutter.setLineEnd("\n");
    EXPECT_EQ(feed(cutter, ""), (Lines{"a\n", "b\n"}));
}

} // namespace
} // namespace korvex
