// Timed program: a forged flood into the real window. 200,000 made-up servers in 20,000
// datagrams of ten, sent over about 5 s from 127.0.0.2 (any local sender can reach the
// browser's port), then the metaserver's own report of 100 servers from 127.0.0.1, the
// configured metaserver. Prints the list's size, the growth of the process's memory (RSS)
// after the flood, the time from the metaserver's last datagram until all its servers are
// listed, the longest stall of the window's event loop (a 1-ms heartbeat) during the flood,
// and the memory once every server has aged out (three refresh cycles).
// Targets: growth <= 80 MB, the metaserver's servers all listed, no stall > 100 ms.

#include "app/mainwindow.h"
#include "browser/serverbrowser.h"
#include "metapacket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using korvex::devserver::FieldType;
using korvex::devserver::PacketWriter;

constexpr int kForgedDatagrams = 20000;
constexpr int kServersPerDatagram = 10;
constexpr int kForgedServers = kForgedDatagrams * kServersPerDatagram;
// The metaserver's servers: 100, or as many as the first argument says (a multiple of ten).
int metaServerCount = 100;
constexpr auto kFloodDuration = std::chrono::seconds(5);

// A small forged entry, about 60 bytes: command, address, port, a short name.
std::string forgedEntry(int number) {
    PacketWriter entry("m");
    entry.addText("c", "mc");
    entry.addText("dc", "10." + std::to_string(number / 62500) + "." +
                            std::to_string(number / 250 % 250) + "." +
                            std::to_string(number % 250 + 1));
    entry.addNumber("db", 5010, FieldType::Integer);
    entry.addText("dg", "F" + std::to_string(number));
    entry.addNumber("dj", 1, FieldType::Byte);
    entry.addNumber("dl", 6, FieldType::Byte);
    return entry.finish();
}

std::string metaAddressIp(int number) {
    return "192.0.2." + std::to_string(number % 250 + 1);
}

std::string metaEntry(int number) {
    PacketWriter entry("m");
    entry.addText("c", "mc");
    entry.addText("dg", "Real server " + std::to_string(number));
    entry.addText("di", "1.1");
    entry.addNumber("dj", 2, FieldType::Byte);
    entry.addNumber("dl", 6, FieldType::Byte);
    entry.addNumber("dw", 1, FieldType::Byte);
    entry.addNumber("dx", 1, FieldType::Byte);
    entry.addNumber("dv", 0, FieldType::Byte);
    entry.addText("dc", metaAddressIp(number));
    entry.addNumber("db", 6000 + static_cast<std::uint64_t>(number / 250), FieldType::Integer);
    return entry.finish();
}

std::string metaAddress(int number) {
    return metaAddressIp(number) + ":" + std::to_string(6000 + number / 250);
}

std::vector<std::string> datagrams(int count, std::string (*entry)(int)) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int d = 0; d < count; ++d) {
        PacketWriter outer("m");
        for (int i = 0; i < kServersPerDatagram; ++i)
            outer.addEmbedded(entry(d * kServersPerDatagram + i));
        out.push_back(outer.finish());
    }
    return out;
}

// Sends from a socket bound to `fromIp`, spread evenly over `duration`.
Clock::time_point sendFrom(const char* fromIp, std::uint16_t port,
                           const std::vector<std::string>& packets, Clock::duration duration,
                           std::size_t& bytesSent) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, fromIp, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        std::fprintf(stderr, "cannot bind the sender to %s\n", fromIp);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Clock::time_point start = Clock::now();
    constexpr std::size_t kBatch = 50;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i % kBatch == 0 && duration.count() > 0)
            std::this_thread::sleep_until(start + duration * static_cast<long>(i) /
                                                      static_cast<long>(packets.size()));
        const std::string& p = packets[i];
        if (::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
            static_cast<ssize_t>(p.size()))
            bytesSent += p.size();
    }
    ::close(fd);
    return Clock::now();
}

double rssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int metaServersListed(korvex::ServerBrowser& browser) {
    int listed = 0;
    for (int i = 0; i < metaServerCount; ++i)
        listed += browser.fullList().findAddress(metaAddress(i)).has_value() ? 1 : 0;
    return listed;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        metaServerCount = std::max(kServersPerDatagram,
                                   std::atoi(argv[1]) / kServersPerDatagram * kServersPerDatagram);

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Korvex.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // The metaserver is 127.0.0.1; its requests go to the discard port and the bench
    // answers for it.
    file.write("[Servers]\nMetaServer.Adress=127.0.0.1\nMetaServer.Port=9\n"
               "[Profile]\nNick.Primary=bench\n");
    file.close();
    korvex::MainWindow window(korvex::AppPaths{ini.toStdString(), dir.path().toStdString()}, 0);
    window.show();
    korvex::ServerBrowser& browser = window.browser();
    const Clock::time_point waitUntil = Clock::now() + std::chrono::seconds(10);
    while (!browser.isRunning() && Clock::now() < waitUntil)
        app.processEvents(QEventLoop::AllEvents, 10);
    if (!browser.isRunning()) {
        std::fprintf(stderr, "the browser did not start\n");
        return 1;
    }
    // Manual mode: no refresh cycle ages the flood away while it is measured.
    browser.toggleUpdateMode();
    const std::uint16_t port = window.browserBoundPort();

    const std::vector<std::string> forged = datagrams(kForgedDatagrams, forgedEntry);
    const std::vector<std::string> real =
        datagrams(metaServerCount / kServersPerDatagram, metaEntry);
    std::size_t forgedBytes = 0;
    for (const std::string& d : forged)
        forgedBytes += d.size();
    std::printf("bench_browser_flood: %d forged servers in %d datagrams (%zu bytes, %.0f bytes a "
                "server) from 127.0.0.2 over %lld s, then %d servers from the metaserver "
                "127.0.0.1, into the window (UDP port %u)\n",
                kForgedServers, kForgedDatagrams, forgedBytes,
                static_cast<double>(forgedBytes) / kForgedServers,
                static_cast<long long>(kFloodDuration.count()), metaServerCount, port);

    for (int i = 0; i < 20; ++i)
        app.processEvents(QEventLoop::AllEvents, 5);
    const double rssBefore = rssMb();

    QElapsedTimer sinceTick;
    double longestGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });

    const quint64 receivedBefore = browser.bytesReceived();
    std::atomic<bool> sent{false};
    std::size_t sentBytes = 0;
    sinceTick.start();
    heartbeat.start();
    const Clock::time_point start = Clock::now();
    std::thread sender([&] {
        sendFrom("127.0.0.2", port, forged, kFloodDuration, sentBytes);
        sent = true;
    });
    // Done when all has arrived, or nothing more has for half a second after the last send
    // (the kernel drops what overflows the socket's buffer).
    const Clock::time_point giveUp = start + std::chrono::seconds(40);
    quint64 lastReceived = receivedBefore;
    Clock::time_point lastArrival = Clock::now();
    while (Clock::now() < giveUp) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (browser.bytesReceived() != lastReceived) {
            lastReceived = browser.bytesReceived();
            lastArrival = Clock::now();
        }
        if (sent && (browser.bytesReceived() - receivedBefore >= sentBytes ||
                     Clock::now() - lastArrival > std::chrono::milliseconds(500)))
            break;
    }
    heartbeat.stop();
    sender.join();
    const double floodMs = msBetween(start, lastArrival);
    for (int i = 0; i < 20; ++i)
        app.processEvents(QEventLoop::AllEvents, 5);
    const double rssAfterFlood = rssMb();
    const int rowsAfterFlood = browser.fullList().rowCount();

    // The metaserver answers now, while the flood has filled the list.
    std::size_t metaBytes = 0;
    const Clock::time_point metaSent =
        sendFrom("127.0.0.1", port, real, Clock::duration::zero(), metaBytes);
    Clock::time_point metaShown{};
    const Clock::time_point metaGiveUp = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < metaGiveUp) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (metaServersListed(browser) == metaServerCount) {
            metaShown = Clock::now();
            break;
        }
    }
    const int metaListed = metaServersListed(browser);

    // Every server ages out: three refresh cycles without further reports.
    for (int cycle = 0; cycle < 3; ++cycle) {
        browser.updateNow();
        for (int i = 0; i < 10; ++i)
            app.processEvents(QEventLoop::AllEvents, 5);
    }
    const double rssAfterAgeing = rssMb();

    std::printf(
        "  forged bytes sent / received  %zu / %llu\n", sentBytes,
        static_cast<unsigned long long>(browser.bytesReceived() - receivedBefore - metaBytes));
    std::printf("  servers listed after flood    %d of %d forged\n", rowsAfterFlood,
                kForgedServers);
    std::printf("  memory (RSS)                  %.1f MB before, %.1f MB after the flood "
                "(+%.1f MB, target <= 80 MB; %.0f bytes a listed server)\n",
                rssBefore, rssAfterFlood, rssAfterFlood - rssBefore,
                rowsAfterFlood > 0 ? (rssAfterFlood - rssBefore) * 1024 * 1024 / rowsAfterFlood
                                   : 0.0);
    std::printf("  flood handled in              %.0f ms (until the last datagram arrived)\n",
                floodMs);
    std::printf("  longest event-loop stall      %.1f ms during the flood (target < 100 ms)\n",
                longestGap);
    if (metaShown == Clock::time_point{})
        std::printf("  metaserver's servers listed   %d of %d, not all within 10 s\n", metaListed,
                    metaServerCount);
    else
        std::printf("  metaserver's servers listed   %d of %d, %.1f ms after its last datagram\n",
                    metaListed, metaServerCount, msBetween(metaSent, metaShown));
    std::printf("  after ageing out              %d servers listed, RSS %.1f MB (+%.1f MB over "
                "the start)\n",
                browser.fullList().rowCount(), rssAfterAgeing, rssAfterAgeing - rssBefore);
    return 0;
}
