// Timed program for the nick list; prints figures, not run by ctest.
//  1. 100,000 users join one shown channel (real widgets offscreen, the view attached), then
//     100,000 renames, then switches to another channel of 100,000 users and back.
//  2. 100,000 "/Join" lines arrive over a loopback socket into the real chat session and
//     widgets while a 10 ms timer measures the longest event-loop gap and the nick list's
//     repaints are counted.
// Usage: bench_nicklist [users]   (default 100000)

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"
#include "chat/chatsession.h"
#include "chat/chatui.h"
#include "chat/defaultsessionkey.h"
#include "chat/lineencryption.h"
#include "fakechatui.h"
#include "settings/settings.h"
#include "support/blockingchatpeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace korvex;

namespace {

int g_userCount = 100'000; // set once from the command line
constexpr double kTargetUsPerChange = 20;
constexpr double kTargetSwitchMs = 50;
constexpr double kTargetStallMs = 100;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this thread: what the figures would be on an idle machine (the 2 cores here are
// shared with builds), printed beside the wall time.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Distinct nicks in a shuffled order, some capitalised, so rows land all over the list.
std::vector<std::string> nicks(int count, unsigned seed, const char* prefix = "user") {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string nick = prefix + std::to_string(i);
        if (i % 3 == 0)
            nick[0] = static_cast<char>(nick[0] - 'a' + 'A');
        result.push_back(std::move(nick));
    }
    std::shuffle(result.begin(), result.end(), std::mt19937(seed));
    return result;
}

// Counts the nick list's paints and the longest time between two of them.
class PaintWatch final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const qint64 now = m_clock.nsecsElapsed();
            if (paints > 0)
                longestGapNs = std::max(longestGapNs, now - m_last);
            m_last = now;
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
    void start() {
        m_clock.start();
        paints = 0;
        longestGapNs = 0;
    }
    int paints = 0;
    qint64 longestGapNs = 0;

private:
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

struct Window {
    QWidget window;
    ChannelTabRow* tabs = new ChannelTabRow;
    LogView* log = new LogView;
    QListView* nickList = new QListView;
    Window() {
        auto* layout = new QVBoxLayout(&window); // the window owns layouts and widgets
        auto* row = new QHBoxLayout;
        row->addWidget(log, 1);
        nickList->setFixedWidth(130);
        row->addWidget(nickList);
        layout->addWidget(tabs);
        layout->addLayout(row);
        window.resize(900, 600);
        window.show();
        QApplication::processEvents();
    }
};

const char* verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

// Part 1: joins, renames and tab switches through ChatChannels with real widgets and files.
bool benchChanges() {
    Window w;
    QTemporaryDir folder;
    LogFiles files(folder.path());
    ChannelWidgetsView view(w.tabs, w.log, w.nickList);
    ChatChannels channels(view, files);
    view.hookTabSelection(channels);

    channels.addChannel(1);
    channels.setChannelName("1 Big");
    channels.addChannel(2);
    channels.setChannelName("2 Other"); // selected now
    // The other channel, with other users, fills while it is not shown.
    for (const std::string& nick : nicks(g_userCount, 3, "guest"))
        channels.addUserToChannel("1 " + nick);
    const std::vector<std::string> names = nicks(g_userCount, 1);
    QApplication::processEvents();

    // The event loop runs every 1000 changes, as a busy socket lets it, so the view lays
    // out and paints during the run.
    auto start = Clock::now();
    double cpuStart = threadCpuSeconds();
    for (int i = 0; i < g_userCount; ++i) {
        channels.addUserToChannel("2 " + names[static_cast<std::size_t>(i)]);
        if (i % 1000 == 999)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const double joinUs = secondsSince(start) * 1e6 / g_userCount;
    const double joinCpuUs = (threadCpuSeconds() - cpuStart) * 1e6 / g_userCount;

    const std::vector<std::string> renamed = nicks(g_userCount, 2, "renamed");
    start = Clock::now();
    cpuStart = threadCpuSeconds();
    for (int i = 0; i < g_userCount; ++i) {
        channels.renameUserInChannels(names[static_cast<std::size_t>(i)],
                                      renamed[static_cast<std::size_t>(i)]);
        if (i % 1000 == 999)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    const double renameUs = secondsSince(start) * 1e6 / g_userCount;
    const double renameCpuUs = (threadCpuSeconds() - cpuStart) * 1e6 / g_userCount;

    // Tab switches as the user clicks, each with its layout and repaint.
    std::vector<double> switches;
    std::vector<double> switchesCpu;
    for (int round = 0; round < 5; ++round) {
        for (const int tab : {1, 2}) {
            const auto t0 = Clock::now();
            const double cpu0 = threadCpuSeconds();
            w.tabs->setCurrentIndex(tab);
            channels.showSelectedChannel();
            QApplication::processEvents();
            w.window.repaint();
            switches.push_back(secondsSince(t0) * 1e3);
            switchesCpu.push_back((threadCpuSeconds() - cpu0) * 1e3);
        }
    }
    const std::size_t shown = static_cast<std::size_t>(w.nickList->model()->rowCount());
    const bool consistent = shown == static_cast<std::size_t>(g_userCount) &&
                            w.nickList->model()->index(0, 0).data().toString().startsWith(
                                QStringLiteral("renamed"), Qt::CaseInsensitive);
    const double worstSwitch = *std::max_element(switches.begin(), switches.end());
    const double worstSwitchCpu = *std::max_element(switchesCpu.begin(), switchesCpu.end());
    std::sort(switches.begin(), switches.end());

    std::printf("nicklist: %d joins into the shown channel: %.2f us/join, %.2f us CPU (target < "
                "%.0f) %s\n",
                g_userCount, joinUs, joinCpuUs, kTargetUsPerChange,
                verdict(joinUs < kTargetUsPerChange));
    std::printf("nicklist: %d renames in the shown channel: %.2f us/rename, %.2f us CPU (target "
                "< %.0f) %s\n",
                g_userCount, renameUs, renameCpuUs, kTargetUsPerChange,
                verdict(renameUs < kTargetUsPerChange));
    std::printf("nicklist: tab switch between two channels of %d users, with repaint: median "
                "%.2f ms, worst %.2f ms (%.2f ms CPU) of %zu (target < %.0f) %s\n",
                g_userCount, switches[switches.size() / 2], worstSwitch, worstSwitchCpu,
                switches.size(), kTargetSwitchMs, verdict(worstSwitch < kTargetSwitchMs));
    std::printf("nicklist: rows shown after the run: %zu (%s)\n", shown,
                consistent ? "as expected" : "WRONG");
    return consistent && joinUs < kTargetUsPerChange && renameUs < kTargetUsPerChange &&
           worstSwitch < kTargetSwitchMs;
}

// The chat server's side: logs the client in, names a channel and floods it.
void floodScript(bench::BlockingChatPeer& peer) {
    // Everything to send is encrypted before the flood starts, so the peer is never the
    // bottleneck being measured.
    const std::string keyText(56, 'k');
    SessionKeyBytes key = kDefaultSessionKey;
    applyKeyText(key, keyText);
    std::string channelLines;
    for (const char* line : {"/JoinDone 5", "/ChanName 5 Flood"})
        channelLines += encryptLine(line, 56, key) + "\r\n";
    std::string flood;
    flood.reserve(g_userCount * 40);
    for (const std::string& nick : nicks(g_userCount, 7))
        flood += encryptLine("/Join 5 " + nick, 56, key) + "\r\n";

    peer.acceptAndLogIn(keyText);
    peer.sendAll(channelLines);
    peer.sendAll(flood);
    peer.waitForHangUp();
}

// Part 2: the joins arrive over the socket into the real chat session and widgets.
bool benchStall(QApplication& app) {
    Window w;
    QTemporaryDir folder;
    LogFiles files(folder.path());
    ChannelWidgetsView view(w.tabs, w.log, w.nickList);
    ChatChannels channels(view, files);
    view.hookTabSelection(channels);
    PaintWatch paints;
    w.nickList->viewport()->installEventFilter(&paints);

    bench::BlockingChatPeer peer;
    SettingsFields settings;
    settings.korvexAddress = "127.0.0.1";
    settings.korvexPort = std::to_string(peer.port());
    settings.nickPrimary = "flood";
    settings.nickSecondary = "flood2";
    settings.accountName = "flood";
    settings.accountPassword = "pw";
    settings.encryptionLevel = 56;
    test::FakeChatUi ui;
    ChatSession session(settings, channels, ui);
    peer.start(floodScript);
    session.connectToServer();

    QElapsedTimer clock;
    clock.start();
    qint64 startNs = -1;
    qint64 endNs = -1;
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        const Channel* flood = channels.list().findById(5);
        const std::size_t users = flood != nullptr ? flood->users->size() : 0;
        if (startNs < 0 && users > 0) {
            startNs = now;
            paints.start();
        } else if (startNs >= 0) {
            longestGapNs = std::max(longestGapNs, now - lastTickNs);
        }
        lastTickNs = now;
        if (users >= static_cast<std::size_t>(g_userCount) || peer.failed ||
            now > 300'000'000'000LL) {
            endNs = now;
            app.quit();
        }
    });
    tick.start();
    app.exec();
    tick.stop();

    const Channel* flood = channels.list().findById(5);
    const std::size_t received = flood != nullptr ? flood->users->size() : 0;
    const int rows = w.nickList->model() != nullptr ? w.nickList->model()->rowCount() : 0;
    session.disconnectFromServer();
    QTimer::singleShot(200, &app, &QApplication::quit);
    app.exec();
    session.shutdown();

    if (peer.failed || received < static_cast<std::size_t>(g_userCount)) {
        std::printf("nicklist: socket joins incomplete: %zu of %d\n", received, g_userCount);
        return false;
    }
    const double seconds = static_cast<double>(endNs - startNs) / 1e9;
    const double stallMs = static_cast<double>(longestGapNs) / 1e6;
    std::printf("nicklist: %d joins over the socket in %.3f s (%.0f joins/s), %d rows shown\n",
                g_userCount, seconds, g_userCount / seconds, rows);
    std::printf("nicklist: longest event-loop gap (10 ms timer): %.1f ms (target <= %.0f) %s\n",
                stallMs, kTargetStallMs, verdict(stallMs <= kTargetStallMs));
    std::printf("nicklist: nick list repaints during the joins: %d, longest time between two: "
                "%.1f ms\n",
                paints.paints, static_cast<double>(paints.longestGapNs) / 1e6);
    return stallMs <= kTargetStallMs && rows == g_userCount && paints.paints > 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        g_userCount = std::max(1, std::atoi(argv[1]));
    const bool changesOk = benchChanges();
    const bool stallOk = benchStall(app);
    return changesOk && stallOk ? 0 : 1;
}
