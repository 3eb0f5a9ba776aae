// The channel log files on disk: content, restarts, renames, unsafe names and failures.

#include "channels/channels.h"
#include "channels/channeltext.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace korvex {
namespace {

using test::FakeChannelView;
using Lines = std::vector<std::string>;

// A fixed clock gives every line the same "[12:00:00] " prefix, so file contents compare byte for
// byte.
std::string fixedTime() {
    return "12:00:00";
}

// The log folder is "logs" under a temporary root; archives go one level deeper into its own
// "logs" folder.
class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("logs"));
        restart();
    }

    // A new program run on the same folder.
    void restart() {
        // ChatChannels is built on references to the view and to *files, so it is destroyed before
        // the LogFiles it points at is replaced.
        channels.reset();
        files = std::make_unique<LogFiles>(folder);
        // Assigned in place rather than replaced, so the same object is what the next ChatChannels
        // refers to.
        view = FakeChannelView();
        channels = std::make_unique<ChatChannels>(view, *files, fixedTime);
    }

    std::string read(const QString& fileName) const {
        QFile file(QDir(folder).filePath(fileName));
        // An absent file reads as "<missing>", so it can never match an expected empty or real
        // content.
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }
    // findById is dereferenced unchecked: the id must already exist.
    Channel& channel(std::int32_t id) { return *channels->list().findById(id); }
    // setChannelName picks the channel by the number in front of the space and names it with the
    // rest.
    void open(std::int32_t id, const std::string& name) {
        channels->addChannel(id);
        channels->setChannelName(std::to_string(id) + " " + name);
    }
    // Every path under the temporary root, relative to it.
    std::set<QString> everything() const {
        std::set<QString> paths;
        // Hidden and system entries are listed too, so no stray dot file escapes the comparisons.
        QDirIterator it(root.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.insert(QDir(root.path()).relativeFilePath(it.next()));
        return paths;
    }

    QTemporaryDir root;
    QString folder;
    FakeChannelView view;
    std::unique_ptr<LogFiles> files;
    std::unique_ptr<ChatChannels> channels;
};

TEST_F(LogFilesTest, FileHoldsTheRunsLinesWithCrLf) {
    channels->addToLogFormatted(0, "first");
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] first\r\n");
    channels->addToLogFormatted(0, "second");
    // addToLog takes the channel id inside the text and still stamps the line like
    // addToLogFormatted.
    channels->addToLog("0 third");
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] first\r\n[12:00:00] second\r\n[12:00:00] third\r\n");
}

TEST_F(LogFilesTest, FirstLineAfterRestartReplacesThePreviousRunsFile) {
    channels->addToLogFormatted(0, "old 1");
    channels->addToLogFormatted(0, "old 2");
    restart();
    // A restart alone leaves the old file untouched; only the first line written in the new run
    // replaces it.
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] old 1\r\n[12:00:00] old 2\r\n");
    channels->addToLogFormatted(0, "new");
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] new\r\n");
}

TEST_F(LogFilesTest, ChannelOfAFreedNameStartsItsFileAfresh) {
    open(4, "Lobby");
    channels->addToLogFormatted(4, "a");
    channels->removeChannel(4);
    // A new channel of a freed name starts afresh, so the file keeps the old lines until channel 5
    // writes.
    open(5, "Lobby");
    EXPECT_EQ(read("Lobby.log"), "[12:00:00] a\r\n");
    channels->addToLogFormatted(5, "b");
    EXPECT_EQ(read("Lobby.log"), "[12:00:00] b\r\n");
}

// The lines kept across a reconnect are on screen, but the file of the channel named again
// starts afresh as for any new channel: its old lines were written in their time.
TEST_F(LogFilesTest, LinesKeptAcrossAReconnectAreNotWrittenAgain) {
    open(4, "Lobby");
    channels->addToLogFormatted(4, "a");
    channels->removeAllChannelsKeepingLines();
    open(5, "Lobby");
    EXPECT_EQ(read("Lobby.log"), "[12:00:00] a\r\n");
    channels->addToLogFormatted(5, "b");
    // The view keeps the line from before the reconnect, yet only "b" reaches the file.
    EXPECT_EQ(channel(5).log.size(), 3u);
    EXPECT_EQ(read("Lobby.log"), "[12:00:00] b\r\n");
    channels->addToLogFormatted(5, "c");
    EXPECT_EQ(read("Lobby.log"), "[12:00:00] b\r\n[12:00:00] c\r\n");
}

TEST_F(LogFilesTest, HiddenChannelsFileIsWrittenToo) {
    open(4, "Four");
    open(5, "Five"); // shown
    // Channel 4 is not the one on screen, yet its line still reaches the file.
    channels->addToLogFormatted(4, "quiet");
    EXPECT_EQ(read("Four.log"), "[12:00:00] quiet\r\n");
}

TEST_F(LogFilesTest, RenameWritesWholeLogToTheNewNameAndGoesOnThere) {
    open(4, "Old");
    channels->addToLogFormatted(4, "a");
    channels->addToLogFormatted(4, "b");
    // The whole log goes to New.log, while Old.log keeps what it held before the rename.
    channels->setChannelName("4 New");
    channels->addToLogFormatted(4, "c");
    channels->addToLogFormatted(4, "d");
    EXPECT_EQ(read("Old.log"), "[12:00:00] a\r\n[12:00:00] b\r\n");
    EXPECT_EQ(read("New.log"), "[12:00:00] a\r\n[12:00:00] b\r\n[12:00:00] c\r\n[12:00:00] d\r\n");
}

TEST_F(LogFilesTest, UnnamedChannelWritesNoFileUntilNamed) {
    channels->addChannel(4);
    channels->addToLogFormatted(4, "before");
    // An unnamed channel has no file, so its lines wait in memory and the folder stays empty.
    EXPECT_EQ(everything(), (std::set<QString>{"logs"}));
    channels->setChannelName("4 Named");
    channels->addToLogFormatted(4, "after");
    // On naming, the lines kept so far are written first, then the new one.
    EXPECT_EQ(read("Named.log"), "[12:00:00] before\r\n[12:00:00] after\r\n");
}

TEST_F(LogFilesTest, TwoChannelsOfOneNameLeaveTheLastWritersLog) {
    open(1, "Dup");
    open(2, "Dup");
    channels->addToLogFormatted(1, "one");
    channels->addToLogFormatted(2, "two");
    // Channel 2's first write replaces channel 1's file, leaving only "two".
    EXPECT_EQ(read("Dup.log"), "[12:00:00] two\r\n");
    channels->addToLogFormatted(1, "one again");
    // Channel 1 now writes again after another writer, so it rewrites its whole log, "one" and
    // "one again", over channel 2's.
    EXPECT_EQ(read("Dup.log"), "[12:00:00] one\r\n[12:00:00] one again\r\n");
}

TEST_F(LogFilesTest, EmptyFolderWritesNothing) {
    // An empty folder turns logging to disk off, while lines still go to the channels in memory.
    LogFiles none{QString()};
    FakeChannelView otherView;
    ChatChannels other(otherView, none, fixedTime);
    other.addChannel(3);
    other.setChannelName("3 Lobby");
    // Id -1 reaches every channel, here channel 3 and the system channel 0.
    other.addToLogFormatted(-1, "x");
    EXPECT_EQ(other.list().findById(3)->log, Lines{"[12:00:00] x"});
    EXPECT_EQ(other.list().findById(0)->log, Lines{"[12:00:00] x"});
    EXPECT_TRUE(none.pathFor("Lobby").isEmpty());
    EXPECT_EQ(everything(), (std::set<QString>{"logs"})); // only our own (empty) folder
}

// --- the archive ---------------------------------------------------------------------------

// Every archive file of the folder, in name order, concatenated.
std::string archiveOf(const QString& folder) {
    std::string all;
    const QDir dir(QDir(folder).filePath("logs"));
    // Name order keeps each channel's archive days in date order, since the yyyy-MM-dd part sorts
    // like the date.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll().toStdString();
    }
    return all;
}

// The archive's lines without the session markers, each marker checked on the way.
Lines archivedLines(const QString& folder) {
    Lines lines;
    const std::string all = archiveOf(folder);
    std::size_t start = 0;
    while (start < all.size()) {
        // Lines end in CRLF; a tail without one fails the test and ends the scan so it cannot
        // loop.
        const std::size_t end = all.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "unterminated archive line";
        if (end == std::string::npos)
            break;
        const std::string line = all.substr(start, end - start);
        if (line.starts_with("--- session until "))
            EXPECT_TRUE(line.ends_with(" ---")) << line;
        else
            lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

TEST_F(LogFilesTest, ReplacedContentMovesToTheDaysArchiveAfterASessionMarker) {
    channels->addToLogFormatted(0, "old 1");
    channels->addToLogFormatted(0, "old 2");
    // Read before the restart and the new write, which replaces this file; the archive is named by
    // this time and its marker shows it to the second.
    const QDateTime written = QFileInfo(QDir(folder).filePath("#Korvex.log")).lastModified();
    restart();
    channels->addToLogFormatted(0, "new");
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] new\r\n"); // the current file as always

    const QString day = written.toString("yyyy-MM-dd");
    const QString archive = files->archivePathFor("#Korvex", day);
    EXPECT_EQ(archive, QDir(folder).filePath("logs/#Korvex-" + day + ".log"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string marker =
        LogFiles::archiveMarker(written.toString("yyyy-MM-dd HH:mm:ss")).toStdString();
    EXPECT_EQ(file.readAll().toStdString(),
              marker + "\r\n[12:00:00] old 1\r\n[12:00:00] old 2\r\n");
}

TEST_F(LogFilesTest, ReconnectRejoinAndRestartLoseNoLine) {
    // Each line handed to the files, in the order given, so nothing can go missing from either
    // side unnoticed.
    Lines written; // every line the files were given, in order
    const auto say = [&](std::int32_t id, const std::string& text) {
        channels->addToLogFormatted(id, text);
        written.push_back("[12:00:00] " + text);
    };
    const auto connect = [&] {
        // removeAllChannels keeps no lines, so each reconnect gives both channels empty logs.
        channels->removeAllChannels();
        open(1, "#Lobby");
        open(2, "#Trade");
    };
    connect();
    for (int i = 0; i < 60; ++i)
        say(1 + i % 2, "first session " + std::to_string(i));
    say(0, "system line");
    connect(); // disconnect and reconnect: both channels start afresh
    say(1, "after reconnect");
    channels->removeChannel(2);
    open(2, "#Trade"); // rejoined
    say(2, "after rejoin");
    // In the file the control byte becomes "^A" and the \xe9 byte stays as it is; the loop further
    // down gives the expected lines the same conversion.
    say(2, "binary \x01 and \xe9 stay as shown");
    restart();
    connect();
    say(0, "after restart");
    say(1, "lobby after restart");

    // The current files hold what they always held: the lines of the channel's latest record.
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] after restart\r\n");
    EXPECT_EQ(read("#Lobby.log"), "[12:00:00] lobby after restart\r\n");
    EXPECT_EQ(read("#Trade.log"), "[12:00:00] after rejoin\r\n"
                                  "[12:00:00] binary ^A and \xe9 stay as shown\r\n");

    // Archive plus current files hold every line ever written, each exactly once.
    Lines all = archivedLines(folder);
    // Adds the lines of each current file to those already archived.
    for (const QString name : {"#Korvex.log", "#Lobby.log", "#Trade.log"}) {
        const std::string current = read(name);
        // Splits on CRLF; every line written has one, so nothing trails after the last.
        for (std::size_t start = 0, end; (end = current.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            all.push_back(current.substr(start, end - start));
    }
    // Expected lines pass through appendVisible, the same conversion the files got, so control
    // bytes compare as written.
    for (std::string& line : written) {
        std::string shown;
        channeltext::appendVisible(shown, line);
        line = shown;
    }
    // Archive name order and write order differ, so both are sorted; equal sorted lists prove
    // every line is on disk exactly once.
    std::sort(all.begin(), all.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(all, written);
}

TEST_F(LogFilesTest, ArchiveThatCannotBeWrittenLeavesTheOldLinesInPlace) {
    channels->addToLogFormatted(0, "old");
    restart();
    // Opening for writing creates an empty plain file where the archive folder should go, so the
    // archive cannot be made.
    ASSERT_TRUE(QFile(QDir(folder).filePath("logs")).open(QIODevice::WriteOnly)); // not a folder
    channels->addToLogFormatted(0, "new");
    // Nothing is lost: the file goes on after its old content, and the user is told.
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] old\r\n[12:00:00] new\r\n");
    // After the restart only "new" and the error line are in memory; "old" lives only in the file.
    ASSERT_EQ(channel(0).log.size(), 2u);
    EXPECT_TRUE(channel(0).log[1].starts_with("[12:00:00] ** Error: Cannot create file \""))
        << channel(0).log[1];
    channels->addToLogFormatted(0, "more");
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] old\r\n[12:00:00] new\r\n[12:00:00] more\r\n");
}

// --- the cache of open files ----------------------------------------------------------------

TEST_F(LogFilesTest, ManyChannelsShareAFewOpenFilesAndKeepEveryLine) {
    // More channels than the cache holds, so every round closes and reopens files.
    const int count = 200;
    for (int id = 1; id <= count; ++id)
        open(id, "ch" + std::to_string(id));
    // Round after round through all channels, so every file is closed and reopened.
    for (int round = 0; round < 3; ++round) {
        for (int id = 1; id <= count; ++id) {
            channels->addToLogFormatted(id, "round " + std::to_string(round));
            // The cache never grows past its size, whatever the number of channels.
            ASSERT_LE(files->openFileCount(), LogFiles::kMaxOpenFiles);
        }
    }
    // After 600 writes over 200 files the cache is full.
    EXPECT_EQ(files->openFileCount(), LogFiles::kMaxOpenFiles);
    for (int id = 1; id <= count; ++id)
        ASSERT_EQ(read("ch" + QString::number(id) + ".log"),
                  "[12:00:00] round 0\r\n[12:00:00] round 1\r\n[12:00:00] round 2\r\n")
            << id;
    // Freed channels give their descriptors back.
    channels->removeAllChannels();
    EXPECT_LE(files->openFileCount(), 1u); // the system channel's
}

TEST(LogFileNames, MappingStaysInsideTheFolder) {
    struct Case {
        std::string name;
        QString file;
    };
    // Leading dots, slashes, backslashes, the characters in "<>:\"|?*", control bytes and '%'
    // itself become %XX, and so does the first letter of a reserved device name such as con or
    // LPT1; "console" is not one and stays. An empty name gives no file.
    const std::vector<Case> cases = {
        {"#Korvex", "#Korvex.log"},
        {"Main Hall", "Main Hall.log"},
        {"../x", "%2E.%2Fx.log"},
        {"a/b", "a%2Fb.log"},
        {"a\\b", "a%5Cb.log"},
        {"..", "%2E..log"},
        {".hidden", "%2Ehidden.log"},
        {"", ""},
        {"con", "%63on.log"},
        {"LPT1.txt", "%4CPT1.txt.log"},
        {"console", "console.log"},
        {std::string("a\0b", 3), "a%00b.log"},
        {"tab\there", "tab%09here.log"},
        {"<>:\"|?*", "%3C%3E%3A%22%7C%3F%2A.log"},
        {"100%", "100%25.log"},
        {"caf\xe9", QStringLiteral("caf\u00e9.log")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogFiles::fileNameFor(c.name), c.file) << c.name;

    const QString longName = LogFiles::fileNameFor(std::string(1000, 'x'));
    // Long names are cut to at most 200 bytes before ".log".
    EXPECT_LE(longName.toUtf8().size(), 200 + 4);
    EXPECT_TRUE(longName.endsWith(".log"));
    // Two 1000-byte names that differ only at the end still give different file names after the
    // cut.
    EXPECT_NE(LogFiles::fileNameFor(std::string(1000, 'x')),
              LogFiles::fileNameFor(std::string(999, 'x') + "y")); // cut names stay apart
    // Escapes take three bytes each and é more than one in UTF-8; both still keep to the cap.
    EXPECT_LE(LogFiles::fileNameFor(std::string(1000, '/')).toUtf8().size(), 204);
    EXPECT_LE(LogFiles::fileNameFor(std::string(1000, '\xe9')).toUtf8().size(), 204);
}

TEST_F(LogFilesTest, UnsafeNamesNeverLeaveTheFolder) {
    const std::vector<std::string> names = {
        "../x",
        "a/b",
        "a\\b",
        "..",
        ".",
        "/etc/passwd",
        "con",
        std::string("a\0b", 3),
        std::string(1000, 'x'),
        std::string(300, '/'),
        "../../escape",
        "x\r\ny",
    };
    std::int32_t id = 1;
    for (const std::string& name : names) {
        channels->addChannel(id);
        channels->setChannelName(std::to_string(id) + " " + name);
        // Every name, "." and "x\r\ny" included, still gives a file that can be written.
        EXPECT_TRUE(channels->addToLogFormatted(id, "line"));
        // No error: every one of these names gives a file we can write.
        EXPECT_EQ(channel(id).log, Lines{"[12:00:00] line"}) << name;
        ++id;
    }
    const std::set<QString> paths = everything();
    // "logs" and one plain file inside it per channel; nothing else anywhere.
    EXPECT_EQ(paths.size(), names.size() + 1);
    for (const QString& path : paths) {
        if (path == "logs")
            continue;
        EXPECT_TRUE(path.startsWith("logs/")) << path.toStdString();
        EXPECT_EQ(path.count('/'), 1) << path.toStdString();
        // mid(5) drops "logs/" so read() looks inside the log folder.
        EXPECT_EQ(read(path.mid(5)), "[12:00:00] line\r\n") << path.toStdString();
    }
}

TEST_F(LogFilesTest, FailingFileIsReportedOnceAndOthersGoOn) {
    // A folder where the file should be makes every open of #Bad.log fail.
    ASSERT_TRUE(QDir(folder).mkpath("#Bad.log")); // a folder where the file should be
    open(1, "#Bad");
    open(2, "Good"); // shown
    // The error text holds the absolute path and the system's message for the failure.
    const std::string error = "[12:00:00] ** Error: Cannot create file \"" +
                              QDir(folder).absoluteFilePath("#Bad.log").toStdString() +
                              "\". Is a directory";

    // A write that fails for one channel still returns true for the broadcast.
    EXPECT_TRUE(channels->addToLogFormatted(-1, "one"));
    EXPECT_TRUE(channels->addToLogFormatted(-1, "two"));
    EXPECT_EQ(read("#Korvex.log"), "[12:00:00] one\r\n[12:00:00] two\r\n");
    EXPECT_EQ(read("Good.log"), "[12:00:00] one\r\n[12:00:00] two\r\n");
    // Both writes fail, yet the error line comes only once, after the first.
    EXPECT_EQ(channel(1).log, (Lines{"[12:00:00] one", error, "[12:00:00] two"}));
    // Channel 2 is on screen and gets no error line.
    EXPECT_EQ(view.display(), (Lines{"[12:00:00] one", "[12:00:00] two"}));

    // Once the file can be written again it gets the whole log, error line included.
    ASSERT_TRUE(QDir(folder).rmdir("#Bad.log"));
    channels->addToLogFormatted(1, "three");
    EXPECT_EQ(read("#Bad.log"),
              "[12:00:00] one\r\n" + error + "\r\n[12:00:00] two\r\n[12:00:00] three\r\n");

    // A new failure is news again.
    channels->removeChannel(1);
    QFile::remove(QDir(folder).filePath("#Bad.log"));
    ASSERT_TRUE(QDir(folder).mkpath("#Bad.log"));
    open(3, "#Bad");
    channels->addToLogFormatted(3, "four");
    EXPECT_EQ(channel(3).log, (Lines{"[12:00:00] four", error}));
    EXPECT_EQ(view.display(), (Lines{"[12:00:00] four", error})); // shown channel: on screen
}

} // namespace
} // namespace korvex
