// Flood benchmark of the whole receive path: a loopback peer logs the client in at a 56-byte
// key, then sends 100,000 encrypted "/Msg" lines into the channel that is shown, into one that
// is hidden, and spread over 32 channels. Every line goes through the socket, decryption,
// dispatch, the channel log, its file and the log view. Prints the lines per second, the CPU
// time per line and the longest time the event loop was blocked for each flood, beside the
// essential work of a line measured in the same run, and checks that every file holds its
// lines in order, once.

#include "channels/channels.h"
#include "channels/channeltext.h"
#include "channels/logfiles.h"
#include "channels/loglines.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"
#include "channels/ui/logview.h"
#include "chat/chatsession.h"
#include "chat/chatui.h"
#include "chat/defaultsessionkey.h"
#include "chat/lineencryption.h"
#include "crypto/base64.h"
#include "crypto/blowfish.h"
#include "fakechatui.h"
#include "settings/settings.h"
#include "support/blockingchatpeer.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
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
#include <vector>

using namespace korvex;

namespace {

constexpr int kFloodLines = 100'000;
constexpr std::int32_t kFirstChannelId = 5;
constexpr int kManyChannels = 32;
constexpr double kTargetLinesPerSecond = 50'000;
constexpr double kTargetStallMs = 50;
constexpr double kTargetRatio = 3;
constexpr int kEssentialRounds = 3;

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

enum class Flood { Shown, Hidden, Many };

const char* floodName(Flood flood) {
    switch (flood) {
    case Flood::Shown:
        return "shown channel";
    case Flood::Hidden:
        return "hidden channel";
    case Flood::Many:
        return "32 channels";
    }
    return "";
}

std::string channelName(int index) {
    return "Flood" + std::to_string(index);
}

std::string floodText(int i) {
    return "<floodbot> line " + std::to_string(i) + " of the flood, a sentence of ordinary length";
}

// Which channel (by index from kFirstChannelId) line i of the flood goes to.
int channelOfLine(Flood flood, int i) {
    return flood == Flood::Many ? i % kManyChannels : 0;
}

int channelCount(Flood flood) {
    switch (flood) {
    case Flood::Shown:
        return 1;
    case Flood::Hidden:
        return 2; // the flooded one and a quiet one joined after it, which is then shown
    case Flood::Many:
        return kManyChannels;
    }
    return 1;
}

std::string encryptedFlood(Flood flood, const SessionKeyBytes& key) {
    std::string out;
    out.reserve(kFloodLines * 110);
    for (int i = 0; i < kFloodLines; ++i) {
        const int id = kFirstChannelId + channelOfLine(flood, i);
        out += encryptLine("/Msg " + std::to_string(id) + " " + floodText(i), 56, key);
        out += "\r\n";
    }
    return out;
}

// The chat server's side: logs the client in, names the channels and floods them.
void floodScript(bench::BlockingChatPeer& peer, Flood flood) {
    // Everything to send is encrypted before the flood starts, so the peer is never the
    // bottleneck being measured.
    const std::string keyText(56, 'k');
    SessionKeyBytes key = kDefaultSessionKey;
    applyKeyText(key, keyText);
    std::string channelLines;
    for (int c = 0; c < channelCount(flood); ++c) {
        const std::string id = std::to_string(kFirstChannelId + c);
        for (const std::string& line : {"/JoinDone " + id, "/ChanName " + id + " " + channelName(c),
                                        "/Join " + id + " floodbot"})
            channelLines += encryptLine(line, 56, key) + "\r\n";
    }
    const std::string lines = encryptedFlood(flood, key);

    peer.acceptAndLogIn(keyText);
    peer.sendAll(channelLines);
    peer.sendAll(lines);
    peer.waitForHangUp();
}

// The work a line cannot do without, with the project's own parts and no widget, socket or
// scrollback: Base64 decode, Blowfish decrypt with the key already scheduled, unpad, the
// "[time] text" line and its write to the channel's file (one write per line).
struct EssentialResult {
    double linesPerSecond = 0;
    double cpuNsPerLine = 0;
};

EssentialResult measureEssentialWork() {
    const std::string keyText(56, 'k');
    SessionKeyBytes sessionKey = kDefaultSessionKey;
    applyKeyText(sessionKey, keyText);
    const std::string all = encryptedFlood(Flood::Shown, sessionKey);
    std::vector<std::string_view> wire;
    wire.reserve(kFloodLines);
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find("\r\n", start);
        wire.emplace_back(all.data() + start, end - start);
        start = end + 2;
    }
    const BlowfishKey key(lineKey(56, sessionKey));

    EssentialResult best;
    for (int round = 0; round < kEssentialRounds; ++round) {
        QTemporaryDir folder;
        LogFiles files(folder.path());
        LogLines last; // the file writer appends the newest line of a log
        int writer = 0;
        std::size_t checksum = 0;
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNs();
        for (const std::string_view line : wire) {
            std::string plain = base64Decode(line.substr(1));
            key.decryptBlocks(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size());
            const auto pad = static_cast<std::size_t>(static_cast<std::uint8_t>(plain.back()));
            if (pad >= 1 && pad <= 8 && pad <= plain.size())
                plain.resize(plain.size() - pad);
            // "/Msg <id> " comes off; the rest is the message.
            const std::size_t text = plain.find(' ', 5) + 1;
            std::string logLine = "[" + localLongTimeText() + "] ";
            channeltext::appendVisible(logLine, std::string_view(plain).substr(text));
            last.push_back(std::move(logLine));
            if (last.size() > 1)
                last.dropFront(1);
            checksum += files.lineAdded(&writer, "Flood", last, 0).size();
        }
        const qint64 cpuNs = threadCpuNs() - cpuStart;
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (checksum != 0)
            std::printf("essential work: the file writer failed\n");
        const double rate = kFloodLines / seconds;
        if (rate > best.linesPerSecond)
            best = {rate, static_cast<double>(cpuNs) / kFloodLines};
    }
    return best;
}

struct FloodResult {
    bool complete = false;
    bool inOrder = false; // every line on screen log and in the file, in order, once
    double linesPerSecond = 0;
    double cpuNsPerLine = 0;
    double stallMs = 0;
};

// Whether the file holds the flood's lines of channel `index`, in order, each once.
bool fileHoldsFlood(const QString& path, Flood flood, int index) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    int next = 0;
    int expected = 0;
    for (int i = 0; i < kFloodLines; ++i)
        expected += channelOfLine(flood, i) == index ? 1 : 0;
    int floodLines = 0;
    while (next < kFloodLines && channelOfLine(flood, next) != index)
        ++next;
    for (const QByteArray& line : bytes.split('\n')) {
        floodLines += line.contains(" of the flood, ") ? 1 : 0;
        if (next >= kFloodLines)
            continue;
        const std::string text = floodText(next);
        if (!line.contains(QByteArray::fromStdString(text)))
            continue;
        do
            ++next;
        while (next < kFloodLines && channelOfLine(flood, next) != index);
    }
    return next >= kFloodLines && floodLines == expected;
}

FloodResult runFlood(QApplication& app, Flood flood, bool showGaps) {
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
    peer.start([flood](bench::BlockingChatPeer& p) { floodScript(p, flood); });
    session.connectToServer();

    const int flooded = flood == Flood::Many ? kManyChannels : 1;
    // Each flooded log holds its "** Joins: " line and then its share of the flood.
    const auto floodLinesIn = [&] {
        std::size_t lines = 0;
        for (int c = 0; c < flooded; ++c) {
            const Channel* channel = channels.list().findById(kFirstChannelId + c);
            if (channel != nullptr && !channel->log.empty())
                lines += channel->log.size() + channel->log.droppedCount() - 1;
        }
        return lines;
    };

    // A 1 ms tick measures how long the loop was kept from running timers during the flood.
    QElapsedTimer clock;
    clock.start();
    qint64 floodStartNs = -1;
    qint64 floodEndNs = -1;
    qint64 cpuStartNs = 0;
    qint64 cpuEndNs = 0;
    qint64 lastTickNs = 0;
    qint64 longestGapNs = 0;
    qint64 lastTickCpuNs = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 now = clock.nsecsElapsed();
        const std::size_t lines = floodLinesIn();
        if (floodStartNs < 0 && lines > 0) {
            floodStartNs = now;
            cpuStartNs = threadCpuNs();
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
        if (lines >= static_cast<std::size_t>(kFloodLines) || peer.failed ||
            now > 120'000'000'000LL) {
            floodEndNs = now;
            cpuEndNs = threadCpuNs();
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    tick.stop();

    FloodResult result;
    const std::size_t received = floodLinesIn();
    // The flooded channel is on screen (one of them, for 32), or not at all when hidden.
    bool shown = false;
    for (int c = 0; c < flooded; ++c)
        shown = shown || channels.shownChannel() == channels.list().findById(kFirstChannelId + c);
    result.complete = !peer.failed && received == static_cast<std::size_t>(kFloodLines) &&
                      shown == (flood != Flood::Hidden);
    const double seconds = static_cast<double>(floodEndNs - floodStartNs) / 1e9;
    result.linesPerSecond = static_cast<double>(received) / seconds;
    result.cpuNsPerLine =
        static_cast<double>(cpuEndNs - cpuStartNs) / static_cast<double>(received);
    result.stallMs = static_cast<double>(longestGapNs) / 1e6;

    session.disconnectFromServer();
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    session.shutdown();

    result.inOrder = result.complete;
    for (int c = 0; c < flooded && result.inOrder; ++c)
        result.inOrder = fileHoldsFlood(files.pathFor(channelName(c)), flood, c);
    return result;
}

} // namespace

// Usage: bench_chat_flood [--gaps] [shown|hidden|many]... (all three floods by default)
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // --gaps lists every stall over 20 ms, to tell one long handler from scheduling noise.
    const QStringList args = app.arguments();
    const bool showGaps = args.contains(QStringLiteral("--gaps"));
    std::vector<Flood> floods;
    if (args.contains(QStringLiteral("shown")))
        floods.push_back(Flood::Shown);
    if (args.contains(QStringLiteral("hidden")))
        floods.push_back(Flood::Hidden);
    if (args.contains(QStringLiteral("many")))
        floods.push_back(Flood::Many);
    if (floods.empty())
        floods = {Flood::Shown, Flood::Hidden, Flood::Many};
    const bool essentialToo = !args.contains(QStringLiteral("--no-essential"));

    EssentialResult essential;
    if (essentialToo) {
        essential = measureEssentialWork();
        std::printf("essential work: %.0f lines/s, %.0f ns CPU per line (decode, decrypt, unpad, "
                    "format, one file write)\n",
                    essential.linesPerSecond, essential.cpuNsPerLine);
    }
    bool ok = true;
    for (const Flood flood : floods) {
        const FloodResult r = runFlood(app, flood, showGaps);
        if (flood == floods.front()) {
            // Known only once a window was shown: with a screen reader, every repaint and
            // accessibility event costs more.
            std::printf("window: %s, accessibility %s\n", qPrintable(QApplication::platformName()),
                        QAccessible::isActive() ? "on" : "off");
        }
        if (!r.complete) {
            std::printf("%s: flood incomplete\n", floodName(flood));
            ok = false;
            continue;
        }
        std::printf("%-15s %7.0f lines/s, %5.0f ns CPU per line, longest stall %5.1f ms (target "
                    "<= %.0f) %s, file and log %s",
                    floodName(flood), r.linesPerSecond, r.cpuNsPerLine, r.stallMs, kTargetStallMs,
                    r.stallMs <= kTargetStallMs ? "ok" : "MISSED",
                    r.inOrder ? "complete" : "INCOMPLETE");
        ok = ok && r.inOrder && r.linesPerSecond >= kTargetLinesPerSecond &&
             r.stallMs <= kTargetStallMs;
        if (essentialToo) {
            // CPU time is the fair comparison on a shared machine; wall-clock beside it.
            const double cpuRatio = r.cpuNsPerLine / essential.cpuNsPerLine;
            std::printf(", %.2fx the essential CPU (target <= %.0fx) %s, %.2fx by wall clock",
                        cpuRatio, kTargetRatio, cpuRatio <= kTargetRatio ? "ok" : "MISSED",
                        essential.linesPerSecond / r.linesPerSecond);
        }
        std::printf("\n");
    }
    return ok ? 0 : 1;
}
