// How quickly a connect that the server never answers ends: cancelled by close() and
// closeLater() (what Disconnect does), and given up by the socket's own timeout. The server is
// a loopback listener with a full accept queue, which drops SYNs as a dead host would.
// Prints the median and worst of each over a number of rounds.
//   bench_connect [ROUNDS] [TIMEOUT_MS]   (defaults 20 and 200)

#include "net/linesocket.h"

#include "unansweredport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace korvex;

namespace {

enum class Ending { Close, CloseLater, Timeout };

// Milliseconds from the request (or, for the timeout, from the connect) to the closed event;
// negative when it did not come.
double measure(const test::UnansweredPort& port, Ending ending, int timeoutMs) {
    LineSocket socket;
    socket.setProtocol("tcp");
    socket.setAddress("127.0.0.1");
    socket.setPort(port.portText());
    socket.setLineMode(true);
    if (ending == Ending::Timeout)
        socket.setConnectTimeout(timeoutMs);
    QEventLoop loop;
    QElapsedTimer clock;
    double took = -1;
    socket.setClosedHandler([&](LineSocket&, std::uint16_t) {
        took = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
    safety.start(timeoutMs + 5000);

    clock.start();
    socket.connectToHost();
    if (ending != Ending::Timeout) {
        // Let the attempt get under way, then stop it as Disconnect would.
        QTimer::singleShot(20, &loop, [&] {
            clock.restart();
            if (ending == Ending::Close)
                socket.close();
            else
                socket.closeLater();
        });
    }
    loop.exec();
    return took;
}

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const bool failed = samples.empty() || samples.front() < 0;
    if (failed) {
        std::printf("%-34s did not end\n", what);
        return;
    }
    std::printf("%-34s median %8.3f ms   worst %8.3f ms   (%zu rounds)\n", what,
                samples[samples.size() / 2], samples.back(), samples.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int timeoutMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    test::UnansweredPort port;
    if (port.port() == 0) {
        std::printf("no unanswered loopback port on this system\n");
        return 1;
    }
    std::vector<double> close, closeLater, timeout;
    for (int i = 0; i < rounds; ++i) {
        close.push_back(measure(port, Ending::Close, timeoutMs));
        closeLater.push_back(measure(port, Ending::CloseLater, timeoutMs));
        timeout.push_back(measure(port, Ending::Timeout, timeoutMs));
    }
    report("cancel by close()", close);
    report("cancel by closeLater() (Disconnect)", closeLater);
    char label[64];
    std::snprintf(label, sizeof label, "give up after %d ms timeout", timeoutMs);
    report(label, timeout);
    return 0;
}
