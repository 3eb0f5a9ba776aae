#include "chat/unobeyedlines.h"

namespace korvex {

std::string groupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value);
    const std::size_t first = digits.front() == '-' ? 1 : 0;
    for (std::size_t i = digits.size(); i > first + 3; i -= 3)
        digits.insert(i - 3, 1, ' ');
    return digits;
}

std::string UnobeyedLineLimiter::notice(std::string_view line) {
    return "** ERROR: Couldn't obey requested cmd from server: " +
           std::string(line.substr(0, kMaxQuotedLength));
}

std::string UnobeyedLineLimiter::summary(std::int64_t count) {
    return "** ERROR: ... and " + groupedNumber(count) +
           (count == 1 ? " more line that could not be obeyed"
                       : " more lines that could not be obeyed");
}

void UnobeyedLineLimiter::startWindow(std::int64_t nowMs) {
    m_counting = false;
    m_windowStartMs = nowMs;
    m_noticesInWindow = 0;
    m_counted = 0;
}

std::vector<std::string> UnobeyedLineLimiter::noteLine(std::string_view line, std::int64_t nowMs) {
    std::vector<std::string> texts;
    if (std::optional<std::string> due = takeDueSummary(nowMs))
        texts.push_back(std::move(*due));
    if (!m_counting) {
        // A clock that went back starts a window too, so it cannot hold notices back for long.
        if (nowMs - m_windowStartMs >= kWindowMs || nowMs < m_windowStartMs)
            startWindow(nowMs);
        if (m_noticesInWindow < kBurstNotices) {
            ++m_noticesInWindow;
            texts.push_back(notice(line));
            return texts;
        }
        m_counting = true;
        m_summaryDueMs = m_windowStartMs + kWindowMs;
    }
    ++m_counted;
    return texts;
}

std::optional<std::string> UnobeyedLineLimiter::takeDueSummary(std::int64_t nowMs) {
    if (!m_counting || (nowMs < m_summaryDueMs && nowMs >= m_windowStartMs))
        return std::nullopt;
    if (m_counted == 0) {
        // A second without such lines ends the flood: the next ones are quoted again.
        startWindow(nowMs);
        return std::nullopt;
    }
    std::string text = summary(m_counted);
    m_counted = 0;
    // Counted from now, so a late timer never makes summaries catch up in a burst.
    m_summaryDueMs = nowMs + kWindowMs;
    m_windowStartMs = nowMs;
    return text;
}

std::optional<std::string> UnobeyedLineLimiter::takeSummaryNow() {
    const std::int64_t counted = m_counted;
    startWindow(m_windowStartMs);
    if (counted == 0)
        return std::nullopt;
    return summary(counted);
}

std::optional<std::int64_t> UnobeyedLineLimiter::summaryDueAt() const {
    if (!m_counting || m_counted == 0)
        return std::nullopt;
    return m_summaryDueMs;
}

} // namespace korvex
