// Thousands of channels log under the usual desktop limit of 1,024 descriptors. A program of its
// own, because it lowers its process's limit.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

namespace korvex {
namespace {

// Every line is stamped with this fixed clock, so each file's expected bytes can be spelled out
// exactly.
std::string fixedTime() {
    return "12:00:00";
}

// Counts the entries of /proc/self/fd, which only works on Linux; any descriptor the listing
// itself uses is counted the same way in the baseline.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(QDir(QStringLiteral("/proc/self/fd"))
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                        .size());
}

TEST(LogFilesUnderDescriptorLimit, FiveThousandChannelsAllGetTheirFiles) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit changes; the hard limit stays, so this setrlimit call is within what an
    // unprivileged process may do.
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Taken before LogFiles and ChatChannels exist, so the bound below measures only what they
    // add.
    const std::size_t baseline = openDescriptors();
    test::FakeChannelView view;
    LogFiles files(root.path());
    ChatChannels channels(view, files, fixedTime);

    // Five thousand channels, far beyond 1,024: keeping one file open per channel would run out of
    // descriptors.
    const int count = 5000;
    std::size_t most = 0;
    for (int id = 1; id <= count; ++id) {
        channels.addChannel(id);
        channels.setChannelName(std::to_string(id) + " #room" + std::to_string(id));
    }
    for (int round = 0; round < 3; ++round) {
        for (int id = 1; id <= count; ++id) {
            ASSERT_TRUE(channels.addToLogFormatted(id, "line " + std::to_string(round)));
            // Sampling every 500th write keeps the cost of listing /proc down while still catching
            // a growing cache.
            if (id % 500 == 0)
                most = std::max(most, openDescriptors());
        }
        // Id -1 goes to every channel, so each file gains two lines per round.
        channels.addToLogFormatted(-1, "to all " + std::to_string(round));
    }
    most = std::max(most, openDescriptors());
    std::printf("%d channels, descriptor limit %llu: at most %zu descriptors open (%zu before)\n",
                count, static_cast<unsigned long long>(limit.rlim_cur), most, baseline);
    // However many channels write, the open files stay within the LogFiles cache size plus one
    // descriptor.
    EXPECT_LE(most, baseline + LogFiles::kMaxOpenFiles + 1);

    for (int id = 1; id <= count; ++id) {
        const LogLines& log = channels.list().findById(id)->log;
        // No error line anywhere: every file could be written.
        ASSERT_EQ(log.size(), 6u) << id;
        QFile file(QDir(root.path()).filePath("#room" + QString::number(id) + ".log"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << id;
        ASSERT_EQ(file.readAll().toStdString(), "[12:00:00] line 0\r\n[12:00:00] to all 0\r\n"
                                                "[12:00:00] line 1\r\n[12:00:00] to all 1\r\n"
                                                "[12:00:00] line 2\r\n[12:00:00] to all 2\r\n")
            << id;
    }
}

} // namespace
} // namespace korvex
