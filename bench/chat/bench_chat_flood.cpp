// Flood benchmark of the whole receive path: a loopback peer logs the client in at a 56-byte
// key, then sends 100,000 encrypted "/Msg" lines into the channel that is shown. Every line
// goes through the socket, decryption, dispatch, the channel log, its file and the log view.
// Prints the lines per second and the longest time the event loop was blocked.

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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace korvex;

namespace {

constexpr int kFloodLines = 100'000;
constexpr std::int32_t kChannelId = 5;
constexpr double kTargetLinesPerSecond = 50'000;
constexpr double kTargetStallMs = 100;

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The chat server's side: logs the client in, names a channel and floods it.
void floodScript(bench::BlockingChatPeer& peer) {
    // Everything to send is encrypted before the flood starts, so the peer is never the
    // bottleneck being measured.
    const std::string keyText(56, 'k');
    SessionKeyBytes key = kDefaultSessionKey;
    applyKeyText(key, keyText);
    std::string channelLines;
    for (const char* line : {"/JoinDone 5", "/ChanName 5 Flood", "/Join 5 floodbot"})
        channelLines += encryptLine(line, 56, key) + "\r\n";
    std::string flood;
    flood.reserve(kFloodLines * 110);
    for (int i = 0; i < kFloodLines; ++i) {
        flood += encryptLine("/Msg 5 <floodbot> line " + std::to_string(i) +
                                 " of the flood, a sentence of ordinary length",
                             56, key);
        flood += "\r\n";
    }

    peer.acceptAndLogIn(keyText);
    peer.sendAll(channelLines);
    peer.sendAll(flood);
    peer.waitForHangUp();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // --gaps lists every stall over 20 ms, to tell one long handler from scheduling noise.
    const bool showGaps = app.arguments().contains(QStringLiteral("--gaps"));

    QWidget window;
    auto* tabs = new ChannelTabRow;
    auto* logView = new LogView;
    auto* nicks = new QListView;
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    row->addWidget(logView, 1);
    row->addWidget(nicks);
    layout->addWidget(tabs);
    layout->addLayout(row);
    window.resize(900, 600);
    window.show();

    QTemporaryDir folder;
    LogFiles files(folder.path());
    ChannelWidgetsView view(tabs, logView, nicks);
    ChatChannels channels(view, files);
    view.hookTabSelection(channels);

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

    // A 1 ms tick measures how long the loop was kept from running timers during the flood.
    QElapsedTimer clock;
    clock.start();
    qint64 floodStartNs = -1;
    qint64 floodEndNs = -1;
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
    qint64 lastTickCpuNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        const Channel* flood = channels.list().findById(kChannelId);
        const std::size_t lines = flood != nullptr ? flood->log.size() : 0;
        if (floodStartNs < 0 && lines > 0) {
            floodStartNs = now;
        } else if (floodStartNs >= 0) {
            longestGapNs = std::max(longestGapNs, now - lastTickNs);
            if (showGaps && now - lastTickNs > 20'000'000) {
                std::printf("gap %.1f ms (%.1f ms of it on this thread's CPU) at %zu lines\n",
                            (now - lastTickNs) / 1e6, (threadCpuNs() - lastTickCpuNs) / 1e6, lines);
            }
        }
        lastTickNs = now;
        if (showGaps)
            lastTickCpuNs = threadCpuNs();
        // The channel log holds the "** Joins: " line and then the flood.
        if (lines >= static_cast<std::size_t>(kFloodLines) + 1 || peer.failed ||
            now > 120'000'000'000LL) {
            floodEndNs = now;
            app.quit();
        }
    });
    tick.start();
    app.exec();

    const Channel* flood = channels.list().findById(kChannelId);
    const std::size_t received = flood != nullptr ? flood->log.size() - 1 : 0;
    session.disconnectFromServer();
    QTimer::singleShot(200, &app, &QApplication::quit);
    app.exec();
    session.shutdown();

    if (peer.failed || received < static_cast<std::size_t>(kFloodLines)) {
        std::printf("flood incomplete: %zu of %d lines\n", received, kFloodLines);
        return 1;
    }
    const double seconds = static_cast<double>(floodEndNs - floodStartNs) / 1e9;
    const double rate = static_cast<double>(received) / seconds;
    const double stallMs = static_cast<double>(longestGapNs) / 1e6;
    const bool shown = channels.shownChannel() == flood;
    std::printf("lines: %zu in %.3f s (channel shown: %s, log file: %s)\n", received, seconds,
                shown ? "yes" : "no", qPrintable(files.pathFor("Flood")));
    std::printf("throughput: %.0f lines/s (target >= %.0f) %s\n", rate, kTargetLinesPerSecond,
                rate >= kTargetLinesPerSecond ? "ok" : "MISSED");
    std::printf("longest event-loop stall: %.1f ms (target <= %.0f) %s\n", stallMs, kTargetStallMs,
                stallMs <= kTargetStallMs ? "ok" : "MISSED");
    std::printf("bytes received: %s\n", ui.receivedText.c_str());
    return rate >= kTargetLinesPerSecond && stallMs <= kTargetStallMs ? 0 : 1;
}
