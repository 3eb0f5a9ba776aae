/*
 * Checks that readLogTail returns the last whole lines of a log file, with line ends stripped,
 * across a table of cases. Each case writes its bytes to one temporary file and compares the
 * result. The case names show that the limits pair is a line count and then a byte count. The
 * defaults keep the last 200 lines.
 */
#include "channels/logtail.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

// The timestamped "\r\n"-ended text here and the bare lines from numberedLines together state that
// the reader strips CRLF.
std::string numbered(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "[12:00:00] line " + std::to_string(i) + "\r\n";
    return text;
}

Lines numberedLines(int from, int to) {
    Lines lines;
    for (int i = from; i <= to; ++i)
        lines.push_back("[12:00:00] line " + std::to_string(i));
    return lines;
}

TEST(LogTailTest, ReadsTheLastWholeLines) {
    struct Case {
        const char* name;
        std::string content;
        LogTailLimits limits;
        Lines expected;
    };
    const std::string longLine(100'000, 'x');
    // With {10, 15}, the last 15 bytes begin exactly at "second", yet only "third" comes back. So
    // the first line in the byte window is dropped even when it happens to be whole.
    const std::vector<Case> cases = {
        {"empty", "", {}, {}},
        {"few lines", numbered(1, 3), {}, numberedLines(1, 3)},
        {"many lines keep the last 200", numbered(1, 5000), {}, numberedLines(4801, 5000)},
        {"no final line end", "a\r\nb", {}, {"a", "b"}},
        {"plain LF", "a\nb\n", {}, {"a", "b"}},
        {"blank lines count", "a\r\n\r\nb\r\n", {}, {"a", "", "b"}},
        {"byte limit drops the cut line", "first\r\nsecond\r\nthird\r\n", {10, 15}, {"third"}},
        {"one line longer than the limit", longLine + "\r\nlast\r\n", {200, 1000}, {"last"}},
        {"nothing whole within the limit", "abc" + longLine, {200, 1000}, {}},
        {"zero lines wanted", numbered(1, 3), {0, 1000}, {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same path is reused and truncated on each pass, so no earlier case's bytes reach the
    // next one.
    for (const auto& c : cases) {
        const QString path = dir.filePath("x.log");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content.data(), static_cast<qint64>(c.content.size()));
        file.close();
        EXPECT_EQ(readLogTail(path, c.limits), c.expected) << c.name;
    }
    // A file that does not exist gives an empty result rather than a failure.
    EXPECT_TRUE(readLogTail(dir.filePath("missing.log")).empty());
}

} // namespace
} // namespace korvex
