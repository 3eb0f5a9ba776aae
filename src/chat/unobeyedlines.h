#pragma once
// Notices for server lines that no handler took. Each one quotes the line cut to 500 bytes; a
// server that floods such lines gets a few notices and then one summary a second, so it cannot
// turn its bytes into many times as many log lines in every channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// "1 234 567": the window's number format groups thousands with a blank.
std::string groupedNumber(std::int64_t value);

class UnobeyedLineLimiter final {
public:
    static constexpr int kBurstNotices = 5;
    static constexpr std::int64_t kWindowMs = 1000;
    static constexpr std::size_t kMaxQuotedLength = 500;

    static std::string notice(std::string_view line);
    static std::string summary(std::int64_t count);

    // The texts to write for one more unobeyed line at nowMs (a monotonic clock in ms): its
    // notice, nothing while a flood is being counted, or a due summary first.
    std::vector<std::string> noteLine(std::string_view line, std::int64_t nowMs);
    // The summary of the lines counted so far once it is due; nothing otherwise.
    std::optional<std::string> takeDueSummary(std::int64_t nowMs);
    // The summary of whatever is counted, due or not (the connection ends); starts afresh.
    std::optional<std::string> takeSummaryNow();
    // When takeDueSummary() will have something to say; nothing while nothing is counted.
    std::optional<std::int64_t> summaryDueAt() const;

private:
    void startWindow(std::int64_t nowMs);

    bool m_counting = false; // past the burst: lines are counted, not quoted
    std::int64_t m_windowStartMs = 0;
    int m_noticesInWindow = 0;
    std::int64_t m_counted = 0;
    std::int64_t m_summaryDueMs = 0;
};

} // namespace korvex
