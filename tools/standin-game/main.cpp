// trevane-standin: a stand-in for the game, for tests and demos. The client starts the game
// without arguments in the game's own folder, so everything is read from and written to the
// current folder:
//   standin-game.conf    optional; "seconds=N" sets how long it runs (default 5, at most 600),
//                        "window=no" keeps it without a window
//   standin-game.stop    ends it early as soon as it appears
//   standin-game.record  written by it: "cwd <folder>" at the start, "ended" at the end
// Options given on the command line (--seconds N, --no-window) win over the file.
// When a display is at hand it shows a small window for its run time, like a game would;
// closing that window ends it early. Without a display it runs without one.

#include <QApplication>
#include <QLabel>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr int kDefaultSeconds = 5;
constexpr int kMaxSeconds = 600; // it always ends by itself

int clampSeconds(long value) {
    if (value < 0)
        return 0;
    return value > kMaxSeconds ? kMaxSeconds : static_cast<int>(value);
}

struct Options {
    int seconds = kDefaultSeconds;
    bool window = true;
};

Options optionsFromConf() {
    Options options;
    std::ifstream conf("standin-game.conf");
    std::string line;
    while (std::getline(conf, line)) {
        constexpr std::string_view seconds = "seconds=";
        if (line.compare(0, seconds.size(), seconds) == 0)
            options.seconds = clampSeconds(std::strtol(line.c_str() + seconds.size(), nullptr, 10));
        if (line == "window=no")
            options.window = false;
    }
    return options;
}

bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

bool stopRequested() {
    std::error_code error;
    return std::filesystem::exists("standin-game.stop", error);
}

// The run with a small window that counts down; it ends at the deadline, at the stop file,
// or when the user closes it.
void runWithWindow(const std::string& folder, std::chrono::steady_clock::time_point deadline) {
    int argc = 1;
    char name[] = "trevane-standin";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QLabel label;
    label.setWindowTitle(QStringLiteral("Trevane (stand-in)"));
    label.setAlignment(Qt::AlignCenter);
    label.setMargin(16);
    label.resize(360, 120);
    const auto showRemaining = [&] {
        const auto left =
            std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        label.setText(QStringLiteral("Trevane stand-in\nrunning in %1\nends in %2 s")
                          .arg(QString::fromLocal8Bit(folder))
                          .arg(std::max<long long>(0, left.count())));
    };
    showRemaining();
    label.show();
    std::cout << "Trevane stand-in window shown" << std::endl;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (std::chrono::steady_clock::now() >= deadline || stopRequested())
            app.quit();
        else
            showRemaining();
    });
    poll.start(50);
    app.exec();
}

} // namespace

int main(int argc, char** argv) {
    Options options = optionsFromConf();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = clampSeconds(std::strtol(argv[++i], nullptr, 10));
        } else if (arg == "--no-window") {
            options.window = false;
        } else {
            std::cerr << "usage: trevane-standin [--seconds N] [--no-window]\n";
            return 2;
        }
    }
    const int seconds = options.seconds;

    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    {
        std::ofstream record("standin-game.record", std::ios::trunc);
        record << "cwd " << folder.string() << '\n';
    }
    std::cout << "Trevane stand-in running in " << folder.string() << " for up to " << seconds
              << " s" << std::endl;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (options.window && displayAvailable()) {
        runWithWindow(folder.string(), deadline);
    } else {
        while (std::chrono::steady_clock::now() < deadline && !stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::ofstream("standin-game.record", std::ios::app) << "ended\n";
    return 0;
}
