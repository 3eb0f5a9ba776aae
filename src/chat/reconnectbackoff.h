#pragma once
// When to try again after the chat connection was lost: 2 s, doubling up to 60 s. Each delay
// is shortened by up to a fifth at random, so that the clients of a server that restarts do
// not all come back in the same instant. A session that stayed up for a while starts the
// sequence over; one that drops again at once keeps the delays growing.

#include <cstdint>
#include <functional>

namespace korvex {

struct ReconnectLimits {
    std::int64_t firstDelayMs = 2'000;
    std::int64_t maxDelayMs = 60'000;
    std::int64_t stableAfterMs = 60'000; // a session this long resets the delays
};

class ReconnectBackoff final {
public:
    using Limits = ReconnectLimits;
    // Uniform in [0, 1); values outside are clamped.
    using UnitRandom = std::function<double()>;
    static constexpr double kJitter = 0.2;

    explicit ReconnectBackoff(UnitRandom random, Limits limits = {});

    void setLimits(Limits limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

    // A connection was established and logged in at nowMs.
    void sessionStarted(std::int64_t nowMs);
    // The connection was lost, or an attempt failed, at nowMs: the wait before the next
    // attempt, in milliseconds (at least 1).
    std::int64_t nextDelayMs(std::int64_t nowMs);
    // Forget the sequence: the next delay is the first one again.
    void reset();
    // Delays handed out since the last reset.
    int attempts() const { return m_attempts; }

private:
    UnitRandom m_random;
    Limits m_limits;
    int m_attempts = 0;
    bool m_sessionUp = false;
    std::int64_t m_sessionStart = 0;
};

} // namespace korvex
