#pragma once
// The one poll() loop of both dev servers. Each round the server names its descriptors and
// deadlines, the loop adds standard input (when its end should end the loop) and a wake
// pipe (when stop() is wanted), waits and hands the round back with the readiness filled in.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>

namespace korvex::devserver {

class PollLoop final {
public:
    using Clock = std::chrono::steady_clock;

    struct Round final {
        Clock::time_point now; // when the round began
        std::vector<pollfd> fds;
        Clock::time_point wakeAt = Clock::time_point::max();
        // Past this the loop ends with exit code 0, saying "<idleWhat> for <idleSeconds> s".
        std::optional<Clock::time_point> idleExitAt;
        int idleSeconds = 0;
        std::string_view idleWhat;

        // Adds a descriptor; its index in fds.
        std::size_t watch(int fd, short events);
        void wakeBy(Clock::time_point at);
        void exitWhenIdle(Clock::time_point idleSince, int seconds, std::string_view what);
    };
    using Prepare = std::function<void(Round& round)>;
    using Ready = std::function<void(const Round& round)>;
    using Log = std::function<void(std::string_view text)>;

    explicit PollLoop(Log log);
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // Whether the end of standard input ends the loop (exit code 0).
    void setExitOnStdinEof(bool on) { m_exitOnStdinEof = on; }
    // The pipe that stop() writes to; without it stop() does nothing. False with a message.
    bool openWakePipe(std::string& error);
    // Ends run() with exit code 0 from any thread.
    void stop();

    // Rounds until stop(), the end of standard input, the idle time or a failing poll();
    // returns the exit code.
    int run(const Prepare& prepare, const Ready& ready);

private:
    bool stdinClosed(short revents) const;

    bool m_exitOnStdinEof = false;
    Log m_log;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
};

} // namespace korvex::devserver
