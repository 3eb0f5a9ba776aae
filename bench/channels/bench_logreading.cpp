// Timed program: reading a log of a million lines on screen. Search steps through the pure
// search and through the log view (find, scroll, repaint), paging and jumping with wrapped
// lines, and select-all with copy. Prints milliseconds per step; not run by ctest.

#include "channels/channelview.h"
#include "channels/logsearch.h"
#include "channels/ui/logview.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a double, so sub-millisecond steps keep their fraction instead of rounding down
// to zero.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// This thread's processor time: on a shared machine the wall clock also counts others' work.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are joined into one millisecond count; for example, 2 s and
    // 500,000,000 ns give 2500 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall and processor milliseconds of each step.
struct Steps {
    std::vector<double> wall;
    std::vector<double> cpu;
    Clock::time_point wallStart;
    double cpuStart = 0;

    // Each stop() must follow a start(); it appends one wall time and one CPU time, so the two
    // vectors always stay the same length.
    void start() {
        wallStart = Clock::now();
        cpuStart = threadCpuMs();
    }
    void stop() {
        wall.push_back(msSince(wallStart));
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    void clear() {
        wall.clear();
        cpu.clear();
    }
};

// The vector is taken by value so sorting leaves the caller's steps alone. It must not be empty.
// For an even count it picks the upper middle: 20 steps give index 10.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void print(const char* what, const Steps& steps) {
    std::printf("%-50s median %8.3f ms, worst %8.3f ms; cpu median %8.3f ms, worst %8.3f ms "
                "(%zu steps)\n",
                what, median(steps.wall), *std::max_element(steps.wall.begin(), steps.wall.end()),
                median(steps.cpu), *std::max_element(steps.cpu.begin(), steps.cpu.end()),
                steps.wall.size());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument is raised to at least 1000 lines, so "500" or a non-number (atoi gives 0) both
    // give 1000.
    const int lineCount = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1'000'000;

    // Ordinary lines; every 100,000th mentions "Rendezvous"; every 7th is long and wraps.
    korvex::LogLines lines;
    for (int i = 0; i < lineCount; ++i) {
        std::string line = "[12:34:56] <alice> a chat line of ordinary length, number ";
        line += std::to_string(i);
        if (i % 7 == 0)
            line += " and then some more words so that it wraps at the width of the log view "
                    "with https://example.org/a/link in it";
        // With 1,000,000 lines, 10 lines hold the word: 50,000, 150,000, … 950,000. With fewer
        // than 50,001 lines, none does, and part (a) exits with 1.
        if (i % 100'000 == 50'000)
            line += " see you at the Rendezvous";
        lines.push_back(std::move(line));
    }
    std::printf("log: %d lines\n", lineCount);
    // The views point into `lines`, which lives to the end of main, so they stay valid through
    // every search.
    const auto lineAt = [&lines](std::size_t i) { return std::string_view(lines[i]); };

    // (a) The pure search: one step over the lines from a position.
    {
        korvex::TextFinder rare("rendezvous");
        Steps steps;
        korvex::LogPosition from{0, 0};
        // Twenty steps over 10 matches: steps 11 to 20 succeed only if the search goes past the
        // last match back to the first. Otherwise the program exits with 1.
        for (int i = 0; i < 20; ++i) {
            steps.start();
            const auto match = korvex::findInLines(rare, lines.size(), lineAt, from,
                                                   korvex::SearchDirection::Forward);
            steps.stop();
            if (!match)
                return 1;
            // The next search starts one character past the match just found, so it does not find
            // the same one again.
            from = {match->line, match->start + 1};
        }
        print("search step, rare text (next of 10)", steps);

        korvex::TextFinder absent("no such words");
        steps.clear();
        for (int i = 0; i < 5; ++i) {
            steps.start();
            const auto match = korvex::findInLines(absent, lines.size(), lineAt, {0, 0},
                                                   korvex::SearchDirection::Forward);
            steps.stop();
            if (match)
                return 1;
        }
        print("search step, absent text (whole log)", steps);

        korvex::TextFinder single("e");
        steps.clear();
        for (int i = 0; i < 5; ++i) {
            steps.start();
            const auto match = korvex::findInLines(single, lines.size(), lineAt, {0, 0},
                                                   korvex::SearchDirection::Backward);
            steps.stop();
            if (!match)
                return 1;
        }
        print("search step, absent one letter backwards ('e', wraps)", steps);
        korvex::TextFinder x("\xFF");
        steps.clear();
        for (int i = 0; i < 5; ++i) {
            steps.start();
            // Starting halfway, a backward search that finds nothing has covered the whole log.
            // The generated lines are plain text, so a match here makes the program exit with 1.
            const auto match = korvex::findInLines(x, lines.size(), lineAt, {lines.size() / 2, 0},
                                                   korvex::SearchDirection::Backward);
            steps.stop();
            if (match)
                return 1;
        }
        print("search step, absent one byte backwards (whole log)", steps);
    }

    // (b) Through the view: find, bring into view, repaint.
    korvex::LogView view;
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    auto t0 = Clock::now();
    // The view is given a pointer to `lines`. It is declared after `lines`, so it is destroyed
    // first and never outlives the log it shows.
    view.showLog(&lines);
    view.repaint();
    std::printf("%-58s %8.3f ms\n", "show the log + repaint", msSince(t0));

    view.openFindBar();
    Steps steps;
    steps.start();
    view.setFindText(QStringLiteral("Rendezvous"));
    view.repaint();
    // This setFindText step stays in `steps`, so the next figure counts 21 steps, not 20.
    steps.stop();
    for (int i = 0; i < 20; ++i) {
        steps.start();
        if (i % 2 == 0)
            view.findNext();
        else
            view.findPrevious();
        view.repaint();
        steps.stop();
        // Every find step must leave a current match; without one the run exits with 1.
        if (!view.currentMatch())
            return 1;
    }
    print("view: find next/previous + scroll + repaint", steps);
    steps.clear();
    for (int i = 0; i < 5; ++i) {
        steps.start();
        // The text alternates between two absent phrases, so each step sets a text different from
        // the previous one.
        view.setFindText(i % 2 == 0 ? QStringLiteral("no such words") : QStringLiteral("no such"));
        view.repaint();
        steps.stop();
    }
    print("view: find absent text + repaint", steps);
    view.closeFindBar();

    // (c) Paging and jumping with wrapped lines.
    steps.clear();
    for (int i = 0; i < 50; ++i) {
        steps.start();
        view.scrollPageUp();
        view.repaint();
        steps.stop();
    }
    print("view: page up + repaint", steps);
    steps.clear();
    for (int i = 0; i < 10; ++i) {
        steps.start();
        // For 1,000,000 lines and i = 3, this gives 292,593. The largest product, 9 × 97,531,
        // still fits in an int.
        view.verticalScrollBar()->setValue(static_cast<int>((i * 97'531) % lines.size()));
        view.repaint();
        steps.stop();
    }
    print("view: jump anywhere + repaint", steps);

    // (d) Select all and copy the whole log.
    t0 = Clock::now();
    view.selectAll();
    view.copy();
    std::printf("%-58s %8.3f ms (%lld characters)\n", "view: select all + copy", msSince(t0),
                static_cast<long long>(QGuiApplication::clipboard()->text().size()));
    return 0;
}
