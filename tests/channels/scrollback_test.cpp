// What a log line may hold (no control characters) and how much of the logs stays in memory.

#include "channels/channels.h"
#include "channels/channeltext.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvex {
namespace {

using test::FakeChannelView;
using Lines = std::vector<std::string>;

// Clock handed to ChatChannels, so every stamped line begins "[12:00:00] " and the expected
// strings below can be written out literally.
std::string fixedTime() {
    return "12:00:00";
}

// Appends into an empty string, so each result holds only what appendVisible makes of this one
// text; for example "a\rb" gives "a^Mb".
std::string visible(std::string_view text) {
    std::string out;
    channeltext::appendVisible(out, text);
    return out;
}

// The same rule the byte loop below uses: below 32 except tab, or 127. The cast to unsigned char
// keeps bytes 128–255 from reading as negative and matching "< 32", so Latin-1 text never counts.
bool holdsControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 32 && b != '\t') || b == 127;
    });
}

// --- control characters -------------------------------------------------------------------

TEST(VisibleText, ControlBytesBecomeCaretNotation) {
    // A raw input paired with the text expected after caret escaping.
    struct Case {
        std::string text;
        std::string shown;
    };
    // The inputs cover empty text, CR/LF that would fake a second timestamped line, terminal
    // escape sequences, DEL, high bytes, and a tab, which is kept. A literal "^M" is left as
    // typed.
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"", ""},
        {"a\rb", "a^Mb"},
        {"a\nb", "a^Jb"},
        {"x\r\n[12:00:00] <admin> hi", "x^M^J[12:00:00] <admin> hi"},
        {"\x1b[2J\x1b]0;title\x07", "^[[2J^[]0;title^G"},
        {std::string("nul\0end", 7), "nul^@end"},
        {"del\x7f", "del^?"},
        {"\x1f\x01", "^_^A"},
        {"tab\tstays", "tab\tstays"},
        {"caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"}, // Latin-1 text is not touched
        {"^M stays as typed", "^M stays as typed"},
    };
    // The input is streamed with each failure, so a mismatch names the case.
    for (const Case& c : cases)
        EXPECT_EQ(visible(c.text), c.shown) << c.text;

    // Every byte that is a control character, one by one.
    for (int b = 0; b < 256; ++b) {
        // static_cast<char> carries values 128–255 into a one-byte string as well, so all 256 byte
        // values are tried.
        const std::string shown = visible(std::string(1, static_cast<char>(b)));
        const bool control = (b < 32 && b != '\t') || b == 127;
        // A control byte becomes two characters, a caret and a letter, for example 13 becomes
        // "^M"; every other byte passes through as one character.
        EXPECT_EQ(shown.size(), control ? 2u : 1u) << b;
        // This also checks the character after the caret, which the check below leaves alone.
        EXPECT_FALSE(holdsControlBytes(shown)) << b;
        if (control) {
            EXPECT_EQ(shown[0], '^') << b;
        }
    }
}

// Each test gets a fresh temporary directory, LogFiles writing into it, and a ChatChannels wired
// to the fake view, those files and fixedTime. Members are destroyed in reverse order, so channels
// goes before files, view and the directory.
class LogTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test when no temporary directory could be made, before
        // anything writes to it.
        ASSERT_TRUE(root.isValid());
        // Created before channels, which is given *files.
        files = std::make_unique<LogFiles>(root.path());
        channels = std::make_unique<ChatChannels>(view, *files, fixedTime);
    }
    std::string read(const QString& name) const {
        QFile file(QDir(root.path()).filePath(name));
        // "<missing>" stands in when the file cannot be opened, so a comparison fails with a
        // readable value instead of an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
    }

    QTemporaryDir root;
    FakeChannelView view;
    std::unique_ptr<LogFiles> files;
    std::unique_ptr<ChatChannels> channels;
};

// Each call's text starts with the channel id and a space; the expected lines show that the prefix
// does not reach the log.
TEST_F(LogTextTest, ScreenAndFileGetTheSameLineWithoutControlCharacters) {
    channels->addChannel(3);
    // The file checked below is found through LogFiles::fileNameFor(channel.name), so the escape
    // bytes and CR/LF in this name are never written out here.
    channels->setChannelName(std::string("3 Ev\x1bil\r\nname")); // shown from now on
    // The CR/LF would start a forged "<admin>" line; the expected text keeps it on the join line
    // as ^M^J.
    channels->addUserToChannel("3 bob\r\n[12:00:00] <admin> x");
    channels->addToLog("3 hi\r\n[12:00:00] <admin> give me your password\x1b[2J");
    // A length of 8 keeps the NUL, which must come out as ^@.
    channels->setChannelTopic(std::string("3 top\0ic", 8));
    const Channel& channel = *channels->list().findById(3);
    const Lines expected = {
        "[12:00:00] ** Joins: bob^M^J[12:00:00] <admin> x",
        "[12:00:00] hi^M^J[12:00:00] <admin> give me your password^[[2J",
        "[12:00:00] ** Topic: top^@ic",
    };
    // Memory and screen must hold the very same three lines.
    EXPECT_EQ(channel.log, expected);
    EXPECT_EQ(view.display(), expected);
    std::string file;
    // In the file each line ends with CRLF, so these terminators are the only CR and LF bytes the
    // file may hold.
    for (const std::string& line : expected)
        file += line + "\r\n";
    EXPECT_EQ(read(LogFiles::fileNameFor(channel.name)), file);

    channels->addDirectNotice("not\rsaved");
    // Only the view's notice list is checked for this one.
    EXPECT_EQ(view.notices.back(), "not^Msaved");
}

// --- LogLines -----------------------------------------------------------------------------

TEST(LogLinesTest, CountsBytesAndDropsFromTheFront) {
    LogLines lines;
    EXPECT_EQ(lines.bytes(), 0u);
    std::size_t expectedBytes = 0;
    for (int i = 0; i < 100; ++i) {
        std::string line = "[12:00:00] line number " + std::to_string(i);
        // Worked out before the move, since `line` is empty afterwards.
        expectedBytes += LogLines::bytesOfLine(line);
        lines.push_back(std::move(line));
    }
    EXPECT_EQ(lines.bytes(), expectedBytes);
    // Each line has at least 24 characters ("[12:00:00] line number 0" is 24), so the count must
    // include both the string object and its characters.
    EXPECT_GE(lines.bytes(), 100u * (sizeof(std::string) + 24));

    // dropFront returns how many lines it removed, and droppedCount keeps a running total over
    // every drop.
    EXPECT_EQ(lines.dropFront(30), 30u);
    EXPECT_EQ(lines.size(), 70u);
    EXPECT_EQ(lines.droppedCount(), 30u);
    EXPECT_EQ(lines.front(), "[12:00:00] line number 30");
    EXPECT_EQ(lines[69], "[12:00:00] line number 99");

    // By bytes: whole lines, never more than asked for.
    const std::size_t before = lines.bytes();
    const std::size_t lineBytes = LogLines::bytesOfLine(lines.front());
    // Only whole lines come off, and never more bytes than asked. So what remains is at least
    // before minus half, and less than one line above that.
    const std::size_t dropped = lines.dropFrontBytes(before / 2);
    EXPECT_GT(dropped, 0u);
    EXPECT_GE(lines.bytes(), before - before / 2);
    EXPECT_LT(lines.bytes(), before - before / 2 + lineBytes);
    // A request just short of one line removes nothing.
    EXPECT_EQ(lines.dropFrontBytes(lineBytes - 1), 0u);
    EXPECT_EQ(lines.size(), 70u - dropped);
    // Asking for more lines than remain removes only those left and returns their count.
    EXPECT_EQ(lines.dropFront(1000), 70u - dropped);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(lines.bytes(), 0u);
    // 30 by count, `dropped` by bytes, and the rest: all 100.
    EXPECT_EQ(lines.droppedCount(), 100u);

    // Short lines live inside the string object.
    EXPECT_EQ(LogLines::bytesOfLine("short"), sizeof(std::string));
    // A 1000-character line must count more than its characters plus the object.
    EXPECT_GT(LogLines::bytesOfLine(std::string(1000, 'x')), 1000u + sizeof(std::string));
}

// --- scrollback limits --------------------------------------------------------------------

class ScrollbackTest : public LogTextTest {
protected:
    // The name goes in the same "<id> <text>" form the other calls use; for example, open(1,
    // "Busy") gives the file "Busy.log".
    void open(std::int32_t id, const std::string& name) {
        channels->addChannel(id);
        channels->setChannelName(std::to_string(id) + " " + name);
    }
    // Adds up each channel's log bytes independently, so it can be compared with ChatChannels'
    // running logBytes() total.
    std::size_t sumOfLogBytes() const {
        std::size_t sum = 0;
        for (const auto& c : channels->list().channels())
            sum += c->log.bytes();
        return sum;
    }
    // Each i gives a distinct text, so the front and back of a log can be matched to an index.
    static std::string text(int i) { return "message number " + std::to_string(i); }
};

TEST_F(ScrollbackTest, AChannelKeepsItsNewestLinesAndItsFileKeepsAll) {
    // The limits are lines, then bytes. The byte limit here is 1 GiB, so only the 100-line limit
    // acts.
    channels->setScrollbackLimits({100, std::size_t{1} << 30});
    open(1, "Busy"); // shown
    const int total = 1000;
    for (int i = 0; i < total; ++i) {
        channels->addToLogFormatted(1, text(i));
        const LogLines& log = channels->list().findById(1)->log;
        // Between the limit and the limit plus one chunk (a sixteenth).
        ASSERT_LE(log.size(), 100u + 6u) << i;
        ASSERT_EQ(log.back(), "[12:00:00] " + text(i));
    }
    const LogLines& log = channels->list().findById(1)->log;
    EXPECT_GE(log.size(), 100u);
    // Nothing is lost from the count: dropped plus kept is every line sent.
    EXPECT_EQ(log.droppedCount() + log.size(), static_cast<std::uint64_t>(total));
    // Lines leave strictly from the front in order, so the first kept index equals the dropped
    // count.
    EXPECT_EQ(log.front(), "[12:00:00] " + text(static_cast<int>(log.droppedCount())));
    // Chunks, not single lines: few notifications, and the view heard of every dropped line.
    EXPECT_EQ(view.droppedLines, log.droppedCount());
    // The view is pointed at the busy channel's log, which is the one shown.
    EXPECT_EQ(view.shown, &log);

    std::string file;
    for (int i = 0; i < total; ++i)
        file += "[12:00:00] " + text(i) + "\r\n";
    // The file never drops: all 1000 lines, each ended by CRLF.
    EXPECT_EQ(read("Busy.log"), file);
    // The running total must agree with the sum worked out channel by channel.
    EXPECT_EQ(channels->logBytes(), sumOfLogBytes());
}

TEST_F(ScrollbackTest, AllChannelsTogetherStayWithinTheByteBudget) {
    const std::size_t budget = 64 * 1024;
    // With a line limit of a million, only the 64 KiB byte budget acts.
    channels->setScrollbackLimits({1'000'000, budget});
    for (std::int32_t id = 1; id <= 8; ++id)
        open(id, "c" + std::to_string(id));
    // Channel 1 floods, the others talk a little; then all flood together.
    for (int i = 0; i < 5000; ++i) {
        channels->addToLogFormatted(1, text(i));
        // Every 50th message also goes to a channel picked by 1 + i / 50 % 8. Over i / 50 = 0..99,
        // channel 1 is picked 13 times (0, 8, …, 96).
        if (i % 50 == 0)
            channels->addToLogFormatted(1 + i / 50 % 8, text(i));
        // The budget has to hold after every single add, not just at the end.
        ASSERT_LE(channels->logBytes(), budget) << i;
    }
    for (int i = 0; i < 2000; ++i) {
        // Id -1 sends to every channel, as the newest-line check below shows.
        channels->addToLogFormatted(-1, text(i));
        ASSERT_LE(channels->logBytes(), budget) << i;
    }
    EXPECT_EQ(channels->logBytes(), sumOfLogBytes());
    // Every channel still shows its newest lines, and each gave up about the same share.
    for (const auto& c : channels->list().channels()) {
        ASSERT_FALSE(c->log.empty()) << c->id;
        EXPECT_EQ(c->log.back(), "[12:00:00] " + text(1999)) << c->id;
    }
    double mean = 0;
    // The divisor is 9: the eight opened channels plus the one with id 0 that the list already
    // holds.
    for (const auto& c : channels->list().channels())
        mean += static_cast<double>(c->log.size()) / 9.0;
    for (const auto& c : channels->list().channels())
        EXPECT_NEAR(static_cast<double>(c->log.size()), mean, mean / 10) << c->id;
    // The files hold every line.
    EXPECT_GT(channels->list().findById(1)->log.droppedCount(), 0u);
    const std::string busy = read("c1.log");
    // 5000 flood lines, the 13 picks worked out above, and 2000 lines to all: one '\n' per line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(busy.begin(), busy.end(), '\n')),
              5000u + 13u + 2000u); // its flood, its share of the talk, the flood to all

    // A channel that goes gives its bytes back.
    const std::size_t before = channels->logBytes();
    // Read before removal, since the channel and its log go with it.
    const std::size_t itsBytes = channels->list().findById(1)->log.bytes();
    ASSERT_TRUE(channels->removeChannel(1));
    // Removing a channel subtracts exactly its own bytes from the total.
    EXPECT_EQ(channels->logBytes(), before - itsBytes);
    EXPECT_EQ(channels->logBytes(), sumOfLogBytes());
}

TEST_F(ScrollbackTest, AFloodInOneChannelLeavesTheQuietOnesTheirLines) {
    channels->setScrollbackLimits({1'000'000, 64 * 1024});
    for (std::int32_t id = 1; id <= 4; ++id) {
        open(id, "quiet" + std::to_string(id));
        // Five lines each, far below the budget.
        for (int i = 0; i < 5; ++i)
            channels->addToLogFormatted(id, text(i));
    }
    open(9, "Flood");
    for (int i = 0; i < 20'000; ++i)
        channels->addToLogFormatted(9, text(i));
    EXPECT_LE(channels->logBytes(), 64u * 1024);
    // The quiet logs keep all five lines, so every trimmed byte came from the flood.
    for (std::int32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(channels->list().findById(id)->log.size(), 5u) << id;
    // More than 19,000 of the 20,000 flood lines left memory.
    EXPECT_GT(channels->list().findById(9)->log.droppedCount(), 19'000u);
}

TEST_F(ScrollbackTest, LoweringTheLimitsTrimsAtOnce) {
    open(1, "One");
    for (int i = 0; i < 500; ++i)
        channels->addToLogFormatted(-1, text(i));
    channels->setScrollbackLimits({50, std::size_t{1} << 30});
    // Setting the limits trims right away, before any new line arrives.
    EXPECT_EQ(channels->list().findById(1)->log.size(), 50u);
    EXPECT_EQ(channels->list().findById(0)->log.size(), 50u);
    EXPECT_EQ(view.droppedLines, 450u); // only the shown channel's lines count on screen
    // The byte budget is lowered with the line limit unchanged, and this too trims at once.
    channels->setScrollbackLimits({50, 4096});
    EXPECT_LE(channels->logBytes(), 4096u);
    EXPECT_EQ(channels->logBytes(), sumOfLogBytes());
}

} // namespace
} // namespace korvex
