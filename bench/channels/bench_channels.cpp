// Timed program: log lines into a shown channel with real log files, and a tab switch to a
// channel whose log holds a million lines. Prints the figures; not run by ctest.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lineCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1'000'000;

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window); // owned by the window
    auto* tabs = new korvex::ChannelTabRow(&window);
    auto* log = new korvex::LogView(&window);
    auto* nicks = new QListView(&window);
    layout->addWidget(tabs);
    layout->addWidget(log, 1);
    layout->addWidget(nicks);
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();

    korvex::ChannelWidgetsView view(tabs, log, nicks);
    korvex::LogFiles files(folder.path());
    korvex::ChatChannels channels(view, files); // the real clock
    view.hookTabSelection(channels);

    // (a) lines into the shown system channel, file written per line; the event loop runs
    // every 1000 lines, as a busy socket would let it.
    const std::string text = "<alice> a chat line of ordinary length, about sixty characters";
    const auto start = Clock::now();
    for (int i = 0; i < lineCount; ++i) {
        channels.addToLogFormatted(0, text);
        if (i % 1000 == 999)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const double appendSeconds = secondsSince(start);
    std::printf("append: %d lines in %.3f s, %.2f us per line (log file %s)\n", lineCount,
                appendSeconds, appendSeconds * 1e6 / lineCount,
                qPrintable(files.pathFor("#Korvex")));

    // (b) switch from a small channel to the big one and paint.
    channels.addChannel(1);
    channels.setChannelName("1 Small"); // selects the small channel
    channels.addToLogFormatted(1, "small");
    QApplication::processEvents();
    std::vector<double> switches;
    for (int round = 0; round < 5; ++round) {
        view.selectTab(1);
        channels.showSelectedChannel();
        log->repaint();
        const auto t0 = Clock::now();
        view.selectTab(0);
        channels.showSelectedChannel();
        log->repaint();
        switches.push_back(secondsSince(t0) * 1e3);
    }
    std::sort(switches.begin(), switches.end());
    std::printf("tab switch to %zu lines + repaint: median %.3f ms, worst %.3f ms\n",
                channels.list().findById(0)->log.size(), switches[switches.size() / 2],
                switches.back());
    return 0;
}
