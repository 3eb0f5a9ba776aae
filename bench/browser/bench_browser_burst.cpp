// Timed program: 10,000 servers reported in one burst (1,000 datagrams of ten embedded
// servers each, sent back to back over loopback from another thread) into the real window,
// its ServerBrowser and UDP socket. Prints how many rows were shown and lost, the time from
// the last datagram sent to all rows shown, and the longest stall of the window's event loop
// (a 1-ms heartbeat) while the burst arrived; then the same for a second burst that reports
// the same servers again (rows rewritten in place) with one of them selected.
// Targets: no row lost, all shown < 1 s after the last datagram, no stall > 100 ms.

#include "app/mainwindow.h"
#include "browser/serverbrowser.h"
#include "metapacket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using korvex::devserver::FieldType;
using korvex::devserver::PacketWriter;

constexpr int kDatagrams = 1000;
constexpr int kServersPerDatagram = 10;
constexpr int kServers = kDatagrams * kServersPerDatagram;

std::string serverEntry(int number, int round) {
    PacketWriter entry("m");
    entry.addText("c", "mc");
    entry.addText("dg", "Burst server " + std::to_string(number) + (round ? " again" : ""));
    entry.addText("di", "1.1");
    entry.addNumber("dj", static_cast<std::uint64_t>((number + round) % 7), FieldType::Byte);
    entry.addNumber("dl", 6 + static_cast<std::uint64_t>(number % 3), FieldType::Byte);
    entry.addNumber("dm", static_cast<std::uint64_t>(number % 5), FieldType::Byte);
    entry.addNumber("dn", 8, FieldType::Byte);
    entry.addNumber("dw", static_cast<std::uint64_t>(number % 8), FieldType::Byte);
    entry.addNumber("dx", static_cast<std::uint64_t>(number % 3), FieldType::Byte);
    entry.addNumber("dy", static_cast<std::uint64_t>(number * 13 % 20000), FieldType::Integer);
    entry.addNumber("dv", static_cast<std::uint64_t>(number % 3), FieldType::Byte);
    entry.addText("dc", "10." + std::to_string(number / 62500) + "." +
                            std::to_string(number / 250 % 250) + "." +
                            std::to_string(number % 250 + 1));
    entry.addNumber("db", 5010 + static_cast<std::uint64_t>(number % 4), FieldType::Integer);
    if (number % 5 == 1)
        entry.addText("dt", "YES");
    return entry.finish();
}

std::vector<std::string> burstDatagrams(int round) {
    std::vector<std::string> datagrams;
    datagrams.reserve(kDatagrams);
    for (int d = 0; d < kDatagrams; ++d) {
        PacketWriter outer("m");
        for (int i = 0; i < kServersPerDatagram; ++i)
            outer.addEmbedded(serverEntry(d * kServersPerDatagram + i, round));
        datagrams.push_back(outer.finish());
    }
    return datagrams;
}

struct Burst {
    std::size_t bytes = 0;
    Clock::time_point lastSent;
};

// Sends the datagrams back to back from a blocking socket of its own.
Burst sendBurst(const std::vector<std::string>& datagrams, std::uint16_t port) {
    Burst burst;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& datagram : datagrams) {
        if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) == static_cast<ssize_t>(datagram.size()))
            burst.bytes += datagram.size();
    }
    burst.lastSent = Clock::now();
    ::close(fd);
    return burst;
}

// CPU time of the calling thread: what the window's own work costs, whatever else the
// machine is busy with.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Figures {
    int rows = 0;
    std::size_t bytesSent = 0;
    quint64 bytesReceived = 0;
    double shownAfterLastMs = -1;
    double wholeBurstMs = 0;
    double longestStallMs = 0;
    double longestStallCpuMs = 0; // the window's own work within one heartbeat gap, at most
    double guiCpuMs = 0;          // the window's thread over the whole burst
};

// Runs one burst: the sender thread starts, the event loop runs with a 1-ms heartbeat until
// the condition holds (or 10 s pass), then one more paint of the list.
template <typename Done>
Figures runBurst(QApplication& app, korvex::MainWindow& window, QTreeView& view, int round,
                 Done done) {
    const std::vector<std::string> datagrams = burstDatagrams(round);
    quint64 burstBytes = 0;
    for (const std::string& datagram : datagrams)
        burstBytes += datagram.size();
    const quint64 receivedBefore = window.browser().bytesReceived();
    // Every datagram is counted, decoded and shown in the same call.
    const auto allHandled = [&] {
        return window.browser().bytesReceived() - receivedBefore == burstBytes;
    };
    Figures figures;

    QElapsedTimer sinceTick;
    double longestGap = 0;
    double longestGapCpu = 0;
    double cpuAtTick = threadCpuMs();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        const double cpu = threadCpuMs();
        longestGapCpu = std::max(longestGapCpu, cpu - cpuAtTick);
        cpuAtTick = cpu;
    });

    std::atomic<bool> sent{false};
    Burst burst;
    const Clock::time_point start = Clock::now();
    const double cpuAtStart = threadCpuMs();
    sinceTick.start();
    heartbeat.start();
    std::thread sender([&] {
        burst = sendBurst(datagrams, window.browserBoundPort());
        sent = true;
    });
    Clock::time_point shown{};
    const Clock::time_point giveUp = start + std::chrono::seconds(10);
    while (Clock::now() < giveUp) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (sent && allHandled() && done()) {
            view.viewport()->repaint(); // the rows on screen, laid out and painted
            shown = Clock::now();
            figures.guiCpuMs = threadCpuMs() - cpuAtStart;
            break;
        }
    }
    heartbeat.stop();
    sender.join();
    // Whatever is still on its way arrives now, for the count of lost rows.
    const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settle)
        app.processEvents(QEventLoop::AllEvents, 5);

    figures.rows = view.model()->rowCount();
    figures.bytesSent = burst.bytes;
    figures.bytesReceived = window.browser().bytesReceived() - receivedBefore;
    if (shown != Clock::time_point{}) {
        figures.shownAfterLastMs = msBetween(burst.lastSent, shown);
        figures.wholeBurstMs = msBetween(start, shown);
    }
    figures.longestStallMs = longestGap;
    figures.longestStallCpuMs = longestGapCpu;
    return figures;
}

void print(const char* title, const Figures& f) {
    std::printf("%s\n", title);
    std::printf("  rows shown               %d of %d (%d lost)\n", f.rows, kServers,
                kServers - f.rows);
    std::printf("  bytes sent / received    %zu / %llu\n", f.bytesSent,
                static_cast<unsigned long long>(f.bytesReceived));
    if (f.shownAfterLastMs < 0)
        std::printf("  all rows shown           not within 10 s\n");
    else
        std::printf("  last datagram to shown   %.1f ms (target < 1000 ms); whole burst %.1f ms\n",
                    f.shownAfterLastMs, f.wholeBurstMs);
    std::printf("  longest event-loop stall %.1f ms (target < 100 ms); the window's own work in "
                "one gap at most %.1f ms of CPU\n",
                f.longestStallMs, f.longestStallCpuMs);
    std::printf("  window thread CPU time   %.1f ms for the whole burst\n", f.guiCpuMs);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Korvex.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // Requests go to the discard port: the bench itself plays the metaserver.
    file.write("[Servers]\nMetaServer.Adress=127.0.0.1\nMetaServer.Port=9\n"
               "[Profile]\nNick.Primary=bench\n");
    file.close();
    korvex::MainWindow window(korvex::AppPaths{ini.toStdString(), dir.path().toStdString()}, 0);
    window.show();
    const Clock::time_point waitUntil = Clock::now() + std::chrono::seconds(10);
    while (!window.browser().isRunning() && Clock::now() < waitUntil)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!window.browser().isRunning()) {
        std::fprintf(stderr, "the browser did not start\n");
        return 1;
    }
    auto* view = window.findChild<QTreeView*>(QStringLiteral("ServerListView"));
    std::printf("bench_browser_burst: %d servers in %d datagrams of %d, over loopback into the "
                "window (UDP port %u)\n",
                kServers, kDatagrams, kServersPerDatagram, window.browserBoundPort());

    const Figures first =
        runBurst(app, window, *view, 0, [&] { return view->model()->rowCount() == kServers; });
    print("New servers (10,000 rows appended):", first);

    // The same servers again, one of them selected: every row rewritten where it stands.
    const int middle = kServers / 2;
    view->selectionModel()->select(view->model()->index(middle, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window.browser().handleListClick(korvex::ServerListKind::Full);
    const Figures second = runBurst(app, window, *view, 1, [] { return true; });
    print("Known servers (10,000 rows rewritten in place, one selected):", second);
    return 0;
}
