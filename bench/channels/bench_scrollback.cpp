// Timed program: what a flood of chat lines costs in memory and time per line, with the
// scrollback limits in force. Prints resident memory before and after and the append cost.
//   bench_scrollback [LINES]   lines per flood (default 5000000)
// Floods: (a) all lines into one channel, no files; (b) the same spread over 32 channels, no
// files; (c) a fifth of them over 32 channels with real log files, all of them kept open;
// (d) the same over 100 channels, so the cache of open files closes and reopens one per line.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace korvex;

namespace {

using Clock = std::chrono::steady_clock;

// kB of a "Vm..." line of /proc/self/status.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::string(key).size() + 1);
    }
    return -1;
}

void flood(const char* title, const QString& folder, int channelCount, long lines) {
    test::FakeChannelView view(test::FakeChannelView::Mode::Quiet);
    LogFiles files(folder);
    ChatChannels channels(view, files);
    for (int id = 1; id < channelCount; ++id) {
        channels.addChannel(id);
        channels.setChannelName(std::to_string(id) + " #channel" + std::to_string(id));
    }
    // A typical chat line: a nick and some sixty characters of text.
    const std::string text = "<somebody> the quick brown fox jumps over the lazy dog, again 1234";
    const long rssBefore = statusKb("VmRSS:");
    const auto start = Clock::now();
    for (long i = 0; i < lines; ++i)
        channels.addToLogFormatted(static_cast<std::int32_t>(i % channelCount), text);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long rssAfter = statusKb("VmRSS:");
    std::size_t inMemory = 0;
    for (const auto& channel : channels.list().channels())
        inMemory += channel->log.size();
    std::printf("%s: %ld lines into %d channel(s)\n", title, lines, channelCount);
    std::printf("  append: %.0f ns per line (%.2f s)\n", seconds * 1e9 / static_cast<double>(lines),
                seconds);
    std::printf("  kept in memory: %zu lines, %.1f MB counted\n", inMemory,
                static_cast<double>(channels.logBytes()) / (1024.0 * 1024.0));
    std::printf("  resident: %.1f MB -> %.1f MB (+%.1f MB), peak %.1f MB\n", rssBefore / 1024.0,
                rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0, statusKb("VmHWM:") / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::max(1L, std::atol(argv[1])) : 5'000'000L;
    const ScrollbackLimits limits;
    std::printf("limits: %zu lines per channel, %.0f MB in all\n", limits.maxLinesPerChannel,
                static_cast<double>(limits.maxTotalBytes) / (1024.0 * 1024.0));
    flood("(a) one channel", QString(), 1, lines);
    flood("(b) 32 channels", QString(), 32, lines);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    flood("(c) 32 channels with log files", folder.path(), 32, lines / 5);
    flood("(d) 100 channels with log files", folder.path(), 100, lines / 5);
    return 0;
}
