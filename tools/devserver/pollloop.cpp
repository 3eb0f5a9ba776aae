/*
 * Implements PollLoop. Each pass of run() resets the Round, lets prepare fill in descriptors and
 * deadlines, adds the wake pipe and standard input after them, and polls with a timeout taken from
 * the earliest deadline. It then either returns an exit code or hands the round to ready. stop()
 * acts only by writing to the wake pipe.
 */
#include "pollloop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace korvex::devserver {

std::size_t PollLoop::Round::watch(int fd, short events) {
    fds.push_back({fd, events, 0});
    return fds.size() - 1;
}

void PollLoop::Round::wakeBy(Clock::time_point at) {
    // Keeps the earliest deadline asked for in this round.
    wakeAt = std::min(wakeAt, at);
}

void PollLoop::Round::exitWhenIdle(Clock::time_point idleSince, int seconds,
                                   std::string_view what) {
    idleExitAt = idleSince + std::chrono::seconds(seconds);
    idleSeconds = seconds;
    idleWhat = what;
}

PollLoop::PollLoop(Log log) : m_log(std::move(log)) {}

PollLoop::~PollLoop() {
    for (const int fd : {m_wakeRead, m_wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool PollLoop::openWakePipe(std::string& error) {
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    return true;
}

void PollLoop::stop() {
    const char byte = 1;
    if (m_wakeWrite >= 0)
        (void)!::write(m_wakeWrite, &byte, 1);
}

bool PollLoop::stdinClosed(short revents) const {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // EOF, a read error other than EINTR or EAGAIN, or POLLNVAL count as closed; any data read is
    // discarded.
    return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN) || (revents & POLLNVAL) != 0;
}

int PollLoop::run(const Prepare& prepare, const Ready& ready) {
    Round round;
    while (true) {
        round.now = Clock::now();
        round.fds.clear();
        round.wakeAt = Clock::time_point::max();
        round.idleExitAt.reset();
        prepare(round);
        // The pipe and stdin are added after prepare, so the caller's descriptors keep indices 0,
        // 1, ... in the order it watched them.
        const std::optional<std::size_t> wakeIndex =
            m_wakeRead >= 0 ? std::optional(round.watch(m_wakeRead, POLLIN)) : std::nullopt;
        const std::optional<std::size_t> stdinIndex =
            m_exitOnStdinEof ? std::optional(round.watch(STDIN_FILENO, POLLIN)) : std::nullopt;
        if (round.idleExitAt) {
            if (round.now >= *round.idleExitAt) {
                m_log(std::string(round.idleWhat) + " for " + std::to_string(round.idleSeconds) +
                      " s, exiting");
                return 0;
            }
            round.wakeBy(*round.idleExitAt);
        }
        int timeoutMs = -1;
        if (round.wakeAt != Clock::time_point::max()) {
            // The added millisecond rounds up, so the loop does not wake just before the deadline
            // and spin: 2.4 ms left truncates to 2 and becomes 3, and a passed deadline is clamped
            // to 0.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(round.wakeAt - round.now)
                    .count() +
                1;
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }

        if (::poll(round.fds.data(), round.fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            m_log(std::string("poll: ") + std::strerror(errno));
            return 1;
        }
        // A wake byte ends the loop before ready runs, so any other readiness in this round goes
        // unhandled.
        if (wakeIndex && round.fds[*wakeIndex].revents != 0)
            return 0;
        if (stdinIndex && round.fds[*stdinIndex].revents != 0 &&
            stdinClosed(round.fds[*stdinIndex].revents)) {
            m_log("standard input closed, exiting");
            return 0;
        }
        ready(round);
    }
}

} // namespace korvex::devserver
