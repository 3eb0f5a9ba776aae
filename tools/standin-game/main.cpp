// trevane-standin: a stand-in for the game, for tests and demos. The client starts the game
// without arguments in the game's own folder, so everything is read from and written to the
// current folder:
//   standin-game.conf    optional; "seconds=N" sets how long it runs (default 5, at most 600)
//   standin-game.stop    ends it early as soon as it appears
//   standin-game.record  written by it: "cwd <folder>" at the start, "ended" at the end
// Options given on the command line (--seconds N) win over the file.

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

int secondsFromConf() {
    std::ifstream conf("standin-game.conf");
    std::string line;
    while (std::getline(conf, line)) {
        constexpr std::string_view key = "seconds=";
        if (line.compare(0, key.size(), key) == 0)
            return clampSeconds(std::strtol(line.c_str() + key.size(), nullptr, 10));
    }
    return kDefaultSeconds;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = secondsFromConf();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = clampSeconds(std::strtol(argv[++i], nullptr, 10));
        } else {
            std::cerr << "usage: trevane-standin [--seconds N]\n";
            return 2;
        }
    }

    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    {
        std::ofstream record("standin-game.record", std::ios::trunc);
        record << "cwd " << folder.string() << '\n';
    }
    std::cout << "Trevane stand-in running in " << folder.string() << " for up to " << seconds
              << " s" << std::endl;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline &&
           !std::filesystem::exists("standin-game.stop", error))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::ofstream("standin-game.record", std::ios::app) << "ended\n";
    return 0;
}
