/*
 * Computes reconnect waits from an attempt counter. The base delay doubles per attempt up to the
 * cap, and then a random share of up to kJitter of it is cut off. sessionStarted marks a live
 * session, and nextDelayMs checks how long that session lasted before counting the attempt.
 */
#include "chat/reconnectbackoff.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvex {

ReconnectBackoff::ReconnectBackoff(UnitRandom random, Limits limits)
    : m_random(std::move(random)), m_limits(limits) {}

void ReconnectBackoff::sessionStarted(std::int64_t nowMs) {
    m_sessionUp = true;
    m_sessionStart = nowMs;
}

void ReconnectBackoff::reset() {
    m_attempts = 0;
    m_sessionUp = false;
}

std::int64_t ReconnectBackoff::nextDelayMs(std::int64_t nowMs) {
    // Only a session that lasted stableAfterMs restarts the sequence. The flag is cleared so that
    // a later failed attempt is not measured against the old session's start.
    if (m_sessionUp && nowMs - m_sessionStart >= m_limits.stableAfterMs)
        m_attempts = 0;
    m_sessionUp = false;

    const std::int64_t cap = std::max<std::int64_t>(1, m_limits.maxDelayMs);
    std::int64_t base = std::clamp<std::int64_t>(m_limits.firstDelayMs, 1, cap);
    // Doubling stops at the cap, so no count of attempts can overflow it.
    for (int i = 0; i < m_attempts && base < cap; ++i)
        base = std::min(cap, base * 2);
    if (m_attempts < 64)
        ++m_attempts;

    double r = m_random ? m_random() : 0.0;
    if (!(r >= 0.0)) // NaN too
        r = 0.0;
    r = std::min(r, 1.0);
    // Example: base 60000 with r 0.5 cuts 6000 and waits 54000.
    const auto cut = static_cast<std::int64_t>(std::floor(static_cast<double>(base) * kJitter * r));
    return std::max<std::int64_t>(1, base - cut);
}

} // namespace korvex
