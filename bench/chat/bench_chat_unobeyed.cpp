// What a server that sends lines the client cannot obey costs it: a loopback peer opens 32
// channels, then sends either bare line ends or random bytes, then one marker line. Prints the
// lines received, the growth of memory (resident and peak) and of the channel log files.
//   bench_chat_unobeyed bare [BYTES]      BYTES of "\r\n" (default 204800)
//   bench_chat_unobeyed random [SECONDS]  random bytes for SECONDS (default 60)

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "chat/chatsession.h"
#include "chat/chatui.h"
#include "fakechannelview.h"
#include "fakechatui.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace korvex;

namespace {

constexpr int kChannels = 32; // the system channel and 31 more
constexpr std::int32_t kMarkerChannel = 999;

// kB of a "Vm..." line of /proc/self/status.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        // rfind at position 0 tests for a prefix; the number starts one character past the key,
        // and atol skips any further blanks and stops at the " kB" unit. With no matching line, as
        // without /proc, the result is -1.
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::string(key).size() + 1);
    }
    return -1;
}

// Sums the sizes of the plain files directly in path, without descending into subfolders, which is
// where the channels' log files are written.
qint64 folderBytes(const QString& path) {
    qint64 total = 0;
    QDirIterator it(path, QDir::Files);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Plays the server on its own thread. The constructor binds a listening socket to a loopback port
// the system picks, and start() runs the script. go() releases the flood once main has its
// baseline, and the destructor stops and joins the thread.
class Peer final {
public:
    Peer(bool random, long amount) : m_random(random), m_amount(amount) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0 lets the system choose; getsockname then reads back the chosen port, which main
        // passes to the session settings.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("peer");
            std::exit(2);
        }
        m_port = ntohs(addr.sin_port);
    }
    // m_stop is set before the join so the waits in run() and sendAll() end.
    ~Peer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        ::close(m_listen);
    }
    std::uint16_t port() const { return m_port; }
    void start() {
        m_thread = std::thread([this] { run(); });
    }
    // Counts only the flood and the marker, since run() clears it after the opening lines; main
    // reads it after the event loop ends.
    long long sent() const { return m_sent; }
    void go() { m_go = true; }

private:
    // Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a closed client a
    // failed return, not a SIGPIPE. Returns false on error or if stopped partway.
    bool sendAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size() && !m_stop) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
            m_sent += n;
        }
        return done == bytes.size();
    }
    void run() {
        m_fd = ::accept(m_listen, nullptr, nullptr);
        if (m_fd < 0)
            return;
        std::string open;
        // Each id gets a join and then a name; for example, id 3 sends "/JoinDone 3" and
        // "/ChanName 3 #c3". All of them go out in one sendAll.
        for (int id = 1; id < kChannels; ++id) {
            open += "/JoinDone " + std::to_string(id) + "\r\n/ChanName " + std::to_string(id) +
                    " #c" + std::to_string(id) + "\r\n";
        }
        sendAll(open);
        // The client measures its starting point once the channels are open.
        while (!m_go && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Cleared here so sent() leaves out the opening lines.
        m_sent = 0;
        if (!m_random) {
            std::string ends;
            // Sends amount / 2 pairs, rounded down: 204800 gives 102400 pairs, exactly 204800
            // bytes, while 5 gives 2 pairs, 4 bytes. The whole flood is built in memory before it
            // is sent.
            for (long i = 0; i + 1 < m_amount; i += 2)
                ends += "\r\n";
            sendAll(ends);
        } else {
            // A fixed seed makes every run send the same byte stream.
            std::mt19937_64 random(1);
            std::string chunk(65536, '\0');
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(m_amount);
            while (std::chrono::steady_clock::now() < end && !m_stop) {
                // Each 64-bit draw fills 8 bytes, lowest first; 65536 is a multiple of 8, so no
                // draw is cut short.
                for (std::size_t i = 0; i < chunk.size(); i += 8) {
                    const std::uint64_t word = random();
                    for (int b = 0; b < 8; ++b)
                        chunk[i + b] = static_cast<char>(word >> (8 * b));
                }
                // A failed send ends the thread without the marker, so main then ends only at its
                // time limit.
                if (!sendAll(chunk))
                    return;
            }
        }
        // The leading line end closes whatever partial line the flood left, so the marker arrives
        // as a line of its own.
        sendAll("\r\n/JoinDone " + std::to_string(kMarkerChannel) + "\r\n");
        char sink[256];
        // With MSG_DONTWAIT, recv returns -1 while nothing is waiting. The loop holds the
        // connection, draining the client's output, until the client closes it (recv returns 0) or
        // m_stop is set.
        while (!m_stop && ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool m_random;
    long m_amount;
    int m_listen = -1;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    // These atomics are shared between the two threads; m_fd is written by run() and read by the
    // destructor only after the join.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_go{false};
    std::atomic<long long> m_sent{0};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Any first argument other than "random", or none, picks bare line ends; atol gives 0 for a
    // second argument that is not a number.
    const bool random = argc > 1 && std::string(argv[1]) == "random";
    const long amount = argc > 2 ? std::atol(argv[2]) : (random ? 60 : 204800);

    QTemporaryDir folder;
    auto files = std::make_unique<LogFiles>(folder.path());
    test::FakeChannelView view(test::FakeChannelView::Mode::Quiet);
    // The channels hold the view and the log files by reference, so both are created first and
    // outlive them.
    auto channelsOwner = std::make_unique<ChatChannels>(view, *files);
    ChatChannels& channels = *channelsOwner;
    Peer peer(random, amount);
    SettingsFields settings;
    settings.korvexAddress = "127.0.0.1";
    settings.korvexPort = std::to_string(peer.port());
    settings.nickPrimary = "bench";
    test::FakeChatUi ui;
    auto session = std::make_unique<ChatSession>(settings, channels, ui);

    long rssStart = 0;
    qint64 filesStart = 0;
    QElapsedTimer clock;
    peer.start();
    session->connectToServer();
    QTimer poll;
    poll.setInterval(5);
    bool started = false;
    bool done = false;
    double floodSeconds = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // The baseline waits until all opening lines are handled, so the opening's memory and log
        // bytes are not charged to the flood.
        if (!started && channels.list().channels().size() == kChannels) {
            started = true;
            rssStart = statusKb("VmRSS:");
            filesStart = folderBytes(folder.path());
            clock.start();
            peer.go();
        }
        if (!done && (channels.list().findById(kMarkerChannel) != nullptr ||
                      (started && clock.elapsed() > 600'000))) {
            done = true;
            floodSeconds = clock.elapsed() / 1000.0;
            // A little over a second more, so a pending summary is written as it would be.
            QTimer::singleShot(1100, &app, &QCoreApplication::quit);
        }
    });
    poll.start();
    app.exec();
    const long rssEnd = statusKb("VmRSS:");
    // VmHWM is the highest resident size of the whole process so far, including memory used before
    // the baseline.
    const long peak = statusKb("VmHWM:");
    std::size_t logLines = 0;
    for (const auto& channel : channels.list().channels())
        logLines += channel->log.size();
    // Channel 0 is the system channel; its last two lines, cut to 100 characters each, show how
    // the client reported the flood. With fewer than two lines, the loop starts at 0.
    const LogLines& system = channels.list().findById(0)->log;
    std::string lastLines;
    for (std::size_t i = system.size() >= 2 ? system.size() - 2 : 0; i < system.size(); ++i)
        lastLines += "  " + system[i].substr(0, 100) + "\n";
    // Files are measured once closed, so nothing is left in a buffer.
    session->shutdown();
    // Torn down in reverse order of construction: the session uses the channels, which use the log
    // files, so each goes before what it refers to.
    session.reset();
    channelsOwner.reset();
    files.reset();
    const qint64 filesEnd = folderBytes(folder.path());
    std::printf("%s: %lld bytes from the server in %.1f s, %d channels\n",
                random ? "random bytes" : "bare line ends", peer.sent(), floodSeconds, kChannels);
    std::printf("log lines in memory: %zu; the system channel ends with\n%s", logLines,
                lastLines.c_str());
    std::printf("memory: resident %ld -> %ld kB (+%.1f MB), peak %.1f MB\n", rssStart, rssEnd,
                (rssEnd - rssStart) / 1024.0, peak / 1024.0);
    // Growth in MiB; filesStart was taken at the baseline, while the files were still open.
    std::printf("log files: +%.2f MB\n", static_cast<double>(filesEnd - filesStart) / 1048576.0);
    return 0;
}
