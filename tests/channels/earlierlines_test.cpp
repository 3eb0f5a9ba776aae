// A channel joined for the first time in a run shows the end of its log from earlier runs,
// greyed above a separator, and its files never get those lines a second time.

#include "channels/channels.h"
#include "channels/earlierlines.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace korvex {
namespace {

using test::FakeChannelView;
using Lines = std::vector<std::string>;

const std::string kSeparator = "[12:00:00] " + std::string(ChatChannels::kEarlierSeparator);

class EarlierLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("logs"));
        restart();
    }

    // A new program run on the same folder.
    void restart() {
        channels.reset();
        files = std::make_unique<LogFiles>(folder);
        view = FakeChannelView();
        channels = std::make_unique<ChatChannels>(view, *files, [] { return "12:00:00"; });
    }
    void open(std::int32_t id, const std::string& name) {
        channels->addChannel(id);
        channels->setChannelName(std::to_string(id) + " " + name);
    }
    void say(std::int32_t id, const std::string& text) { channels->addToLogFormatted(id, text); }
    Lines log(std::int32_t id) const { return channels->list().findById(id)->log.toVector(); }
    const Channel& channel(std::int32_t id) const { return *channels->list().findById(id); }

    // Every line of every file under the folder (archives too), without the session markers.
    Lines linesOnDisk() const {
        Lines lines;
        QDirIterator it(folder, {QStringLiteral("*.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            for (const QByteArray& line : file.readAll().split('\n')) {
                const std::string text = line.trimmed().toStdString();
                if (!text.empty() && !text.starts_with("--- session until "))
                    lines.push_back(text);
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    void writeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir root;
    QString folder;
    FakeChannelView view;
    std::unique_ptr<LogFiles> files;
    std::unique_ptr<ChatChannels> channels;
};

TEST_F(EarlierLinesTest, AfterARestartTheJoinedChannelShowsTheEarlierRunAboveTheNewLines) {
    open(4, "#Lobby");
    say(4, "first run a");
    say(4, "first run b");
    restart();

    open(7, "#Lobby");
    EXPECT_EQ(log(7), (Lines{"[12:00:00] first run a", "[12:00:00] first run b", kSeparator}));
    EXPECT_EQ(view.display(), log(7)); // shown at once: the new channel's tab is selected
    EXPECT_EQ(view.earlierLines, 2u);  // greyed: the two lines, not the separator
    say(7, "second run");
    EXPECT_EQ(log(7), (Lines{"[12:00:00] first run a", "[12:00:00] first run b", kSeparator,
                             "[12:00:00] second run"}));

    // Each line once on disk: the earlier ones in the archive, the new one in the file.
    EXPECT_EQ(linesOnDisk(),
              (Lines{"[12:00:00] first run a", "[12:00:00] first run b", "[12:00:00] second run"}));

    // A reconnect keeps them greyed above its own separator; the files still hold each once.
    channels->removeAllChannelsKeepingLines();
    open(8, "#lobby");
    EXPECT_EQ(channel(8).earlierLines, 2u);
    EXPECT_EQ(view.earlierLines, 2u);
    EXPECT_EQ(log(8).size(), 5u);
    say(8, "after reconnect");
    EXPECT_EQ(linesOnDisk(), (Lines{"[12:00:00] after reconnect", "[12:00:00] first run a",
                                    "[12:00:00] first run b", "[12:00:00] second run"}));

    // Left and joined again in the same run: nothing read again.
    channels->removeChannel(8);
    open(9, "#Lobby");
    EXPECT_EQ(log(9), Lines{});
    EXPECT_EQ(view.earlierLines, 0u);
}

TEST_F(EarlierLinesTest, OnlyTheLast200LinesAreShown) {
    open(4, "#Lobby");
    for (int i = 0; i < 250; ++i)
        say(4, "line " + std::to_string(i));
    restart();
    open(4, "#Lobby");
    const Lines shown = log(4);
    ASSERT_EQ(shown.size(), 201u);
    EXPECT_EQ(shown.front(), "[12:00:00] line 50");
    EXPECT_EQ(shown[199], "[12:00:00] line 249");
    EXPECT_EQ(channel(4).earlierLines, 200u);
    EXPECT_EQ(channel(4).carriedLines, 201u);
}

TEST_F(EarlierLinesTest, WithoutACurrentFileTheNewestArchiveDayIsRead) {
    for (const bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "empty current file" : "no current file");
        restart();
        QFile::remove(files->pathFor("#Lobby"));
        if (emptyFile)
            writeFile(files->pathFor("#Lobby"), {});
        writeFile(files->archivePathFor("#Lobby", "2026-01-05"), "old day\r\n");
        writeFile(files->archivePathFor("#Lobby", "2026-03-01"),
                  "--- session until 2026-03-01 10:00:00 ---\r\nnewest day\r\n");
        writeFile(files->archivePathFor("#Lobby2", "2026-12-31"), "another channel\r\n");
        writeFile(QDir(folder).filePath("logs/#Lobby-notaday.log"), "not an archive\r\n");
        EXPECT_EQ(newestArchivePath(*files, "#Lobby"),
                  files->archivePathFor("#Lobby", "2026-03-01"));
        open(4, "#Lobby");
        EXPECT_EQ(log(4),
                  (Lines{"--- session until 2026-03-01 10:00:00 ---", "newest day", kSeparator}));
        channels->removeChannel(4);
    }
}

TEST_F(EarlierLinesTest, NothingEarlierShowsNothing) {
    open(4, "#New");
    EXPECT_EQ(log(4), Lines{});
    EXPECT_EQ(channel(4).carriedLines, 0u);
    EXPECT_EQ(view.earlierLines, 0u);
}

TEST_F(EarlierLinesTest, EarlierLinesLeavingTheScrollbackLeaveTheGreyCount) {
    open(4, "#Lobby");
    for (int i = 0; i < 5; ++i)
        say(4, "old " + std::to_string(i));
    restart();
    ScrollbackLimits limits;
    limits.maxLinesPerChannel = 3;
    channels->setScrollbackLimits(limits);
    open(4, "#Lobby");
    say(4, "new");
    const Channel& lobby = channel(4);
    ASSERT_LE(lobby.log.size(), 4u); // within the limit and its chunk
    const std::size_t dropped = 7 - lobby.log.size();
    EXPECT_EQ(lobby.earlierLines, 5 - std::min<std::size_t>(5, dropped));
    EXPECT_EQ(lobby.carriedLines, 6 - std::min<std::size_t>(6, dropped));
    EXPECT_EQ(log(4).back(), "[12:00:00] new");
}

} // namespace
} // namespace korvex
