// Timed program: what the unread and mention marks cost. Lines into a channel whose tab is not
// shown (each one counted, checked for a mention and shown on its tab), lines for every channel
// with thousands of channels open, and a tab switch that clears a channel's marks. No log files,
// so the figures are the marks' own. Prints the figures; not run by ctest.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"
#include "chat/mentions.h"

#include <QApplication>
#include <QListView>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string fixedTime() {
    return "12:00:00";
}

struct Screen {
    QWidget window;
    korvex::ChannelTabRow* tabs = new korvex::ChannelTabRow(&window);
    korvex::LogView* log = new korvex::LogView(&window);
    QListView* nicks = new QListView(&window);
    korvex::ChannelWidgetsView view{tabs, log, nicks};
    korvex::LogFiles files{QString()};
    korvex::ChatChannels channels{view, files, fixedTime};

    Screen() {
        auto* layout = new QVBoxLayout(&window); // owned by the window
        layout->addWidget(tabs);
        layout->addWidget(log, 1);
        layout->addWidget(nicks);
        window.resize(811, 627);
        window.show();
        view.hookTabSelection(channels);
        channels.setMentionRule(
            [mentions = korvex::MentionCheck{}](std::int32_t id, std::string_view message) mutable {
                return mentions.isMention(id, message, "alice", "alice", 0);
            });
        QApplication::processEvents();
    }
    void open(int first, int count) {
        for (int id = first; id < first + count; ++id) {
            channels.addChannel(id);
            channels.setChannelName(std::to_string(id) + " #channel-" + std::to_string(id));
        }
        QApplication::processEvents();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lineCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200'000;

    {
        // (a) 50 tabs; lines into tab 1 while tab 50 is shown, one in ten naming the user. The
        // event loop runs every 1,000 lines, as it would between socket reads.
        Screen screen;
        screen.open(1, 50);
        const auto start = Clock::now();
        for (int i = 0; i < lineCount; ++i) {
            screen.channels.addToLog(i % 10 == 0 ? "1 <bob> alice, line " + std::to_string(i)
                                                 : "1 <bob> line " + std::to_string(i));
            if (i % 1000 == 999)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        const double seconds = secondsSince(start);
        std::printf("hidden channel, 50 tabs: %d lines in %.3f s, %.2f us per line (%s)\n",
                    lineCount, seconds, seconds * 1e6 / lineCount,
                    korvex::marksText(screen.tabs->marks(1)).c_str());

        // (b) showing it clears the marks and places the separator.
        const auto switchStart = Clock::now();
        screen.tabs->selectByUser(1);
        QApplication::processEvents();
        std::printf("tab switch clearing %llu unread: %.3f ms\n",
                    static_cast<unsigned long long>(lineCount), secondsSince(switchStart) * 1e3);
    }
    {
        // (c) 5,000 channels open; lines for every channel (connection notices, summaries).
        Screen screen;
        screen.open(1, 5000);
        const int broadcasts = 20;
        double counting = 0;
        double first = 0;
        double slowest = 0;
        const auto start = Clock::now();
        for (int i = 0; i < broadcasts; ++i) {
            const auto lineStart = Clock::now();
            screen.channels.addToLogFormatted(-1, "** notice " + std::to_string(i));
            counting += secondsSince(lineStart);
            QApplication::processEvents();
            const double took = secondsSince(lineStart);
            if (i == 0)
                first = took;
            slowest = std::max(slowest, took);
        }
        const double seconds = secondsSince(start);
        std::printf("5,000 channels, a line for every channel: %.2f ms on average (%.2f ms "
                    "counting, the rest drawing the tabs); the first %.2f ms, the slowest "
                    "%.2f ms\n",
                    seconds * 1e3 / broadcasts, counting * 1e3 / broadcasts, first * 1e3,
                    slowest * 1e3);
    }
    return 0;
}
