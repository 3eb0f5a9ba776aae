// Timed program: the server browser's refresh cycle over 10,000 rows, sorting 10,000 rows
// by each column, and the update of a known server as the list grows. Prints the figures;
// not run by ctest. Targets: refresh < 50 ms, sort < 100 ms, update independent of size.

#include "browser/serverbrowser.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Accepts every datagram; the browser's own work is what is measured.
class NullTransport final : public korvex::DatagramTransport {
public:
    void open(quint16) override {}
    void close() override {}
    qint64 send(quint32, quint16, std::string_view bytes) override {
        return static_cast<qint64>(bytes.size());
    }
    void setDatagramHandler(DatagramHandler) override {}
};

korvex::ServerRecord makeServer(int number, unsigned seed) {
    korvex::ServerRecord r;
    r.command = "mc";
    r.ip = "10." + std::to_string(number / 65536) + "." + std::to_string(number / 256 % 256) + "." +
           std::to_string(number % 256);
    r.port = std::to_string(5000 + (number * 7 + static_cast<int>(seed)) % 3000);
    r.name = "Server " + std::to_string((number * 7919 + static_cast<int>(seed)) % 100000) +
             (number % 3 == 0 ? " alpha" : " beta");
    r.numTeams = std::to_string((number + static_cast<int>(seed)) % 7);
    r.maxTeams = std::to_string(2 + number % 11);
    r.numSpectators = std::to_string(number % 13);
    r.maxSpectators = std::to_string(12);
    r.gameMode = std::to_string(number % 8);
    r.scoreMode = std::to_string(number % 4);
    r.gameTime = std::to_string((number * 37 + static_cast<int>(seed)) % 20000);
    r.gameInProgress = std::to_string(number % 3);
    r.version = number % 5 == 0 ? "1.0" : "1.1";
    r.passworded = number % 4 == 0 ? "YES" : "";
    return r;
}

// 1,000 datagrams of ten servers each.
void reportAll(korvex::ServerBrowser& browser, int count, unsigned seed, int step = 1) {
    std::vector<korvex::ServerRecord> datagram;
    for (int i = 0; i < count; i += step) {
        datagram.push_back(makeServer(i, seed));
        if (datagram.size() == 10) {
            browser.applyServers(std::move(datagram));
            datagram.clear();
        }
    }
    if (!datagram.empty())
        browser.applyServers(std::move(datagram));
}

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

void selectFirstRow(korvex::ServerBrowser& browser) {
    browser.fullSelection().select(browser.fullList().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    browser.handleListClick(korvex::ServerListKind::Full);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10'000;
    constexpr int kRounds = 9;
    bool withinTargets = true;

    NullTransport transport;
    korvex::ServerBrowser browser(transport);
    browser.setRunning(true);

    // Filling: datagrams of ten new servers each.
    auto start = Clock::now();
    reportAll(browser, rows, 0);
    std::printf("fill %d rows in datagrams of 10: %.2f ms\n", browser.fullList().rowCount(),
                millisecondsSince(start));
    selectFirstRow(browser);

    // Refresh cycles. (a) every server answered since the last cycle: nothing removed.
    // (b) only every other server answered: half the rows expire, scattered.
    // (c) as (a) with "Filter List On Update" and a name filter passing a third of the rows.
    struct Scenario {
        const char* name;
        int step;
        bool filter;
    };
    for (const Scenario& scenario :
         {Scenario{"all answered", 1, false}, Scenario{"half expire", 2, false},
          Scenario{"all answered, filtered", 1, true}}) {
        korvex::FilterSettings filter;
        filter.name = scenario.filter ? "alpha" : "";
        browser.setFilterSettings(filter);
        browser.setFilterOnUpdate(scenario.filter);
        std::vector<double> samples;
        for (int round = 0; round < kRounds; ++round) {
            reportAll(browser, rows, static_cast<unsigned>(round)); // back to full size
            browser.refresh();
            if (scenario.step > 1)
                reportAll(browser, rows, static_cast<unsigned>(round), scenario.step);
            else
                reportAll(browser, rows, static_cast<unsigned>(round));
            const int before = browser.fullList().rowCount();
            start = Clock::now();
            browser.refresh();
            samples.push_back(millisecondsSince(start));
            if (round == 0)
                std::printf("refresh (%s): %d rows -> %d rows, %d filtered\n", scenario.name,
                            before, browser.fullList().rowCount(),
                            browser.filteredList().rowCount());
        }
        const Figures f = summarise(samples);
        std::printf("refresh (%s): median %.2f ms, worst %.2f ms (target < 50 ms)\n", scenario.name,
                    f.median, f.worst);
        withinTargets = withinTargets && f.worst < 50.0;
    }

    // Sorting every column, both directions, the full list at its full size.
    browser.setFilterOnUpdate(false);
    browser.refresh();
    reportAll(browser, rows, 99);
    browser.refresh();
    reportAll(browser, rows, 99);
    selectFirstRow(browser);
    std::printf("sorting %d rows:\n", browser.fullList().rowCount());
    for (int column = 0; column < korvex::kServerColumnCount; ++column) {
        std::vector<double> samples;
        for (int round = 0; round < 4; ++round) {
            start = Clock::now();
            browser.sortByColumn(column); // flag true, then false, then true...
            samples.push_back(millisecondsSince(start));
        }
        const Figures f = summarise(samples);
        std::printf("  %-8s median %.2f ms, worst %.2f ms (target < 100 ms)\n",
                    korvex::serverColumnCaption(static_cast<korvex::ServerColumn>(column)),
                    f.median, f.worst);
        withinTargets = withinTargets && f.worst < 100.0;
    }

    // The update of one known server as the list grows tenfold twice.
    for (const int size : {rows / 10, rows, rows * 10}) {
        NullTransport otherTransport;
        korvex::ServerBrowser other(otherTransport);
        other.setRunning(true);
        reportAll(other, size, 0);
        constexpr int kUpdates = 20'000;
        start = Clock::now();
        for (int i = 0; i < kUpdates; ++i)
            other.applyServers({makeServer((i * 7919) % size, static_cast<unsigned>(i))});
        const double perUpdate = millisecondsSince(start) * 1000.0 / kUpdates;
        std::printf("update of a known server, %d rows: %.2f us each\n", size, perUpdate);
    }

    std::printf("%s\n", withinTargets ? "all within targets" : "TARGET MISSED");
    return withinTargets ? 0 : 1;
}
