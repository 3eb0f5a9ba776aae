#pragma once
// A channel's log lines in memory, oldest first. Lines are added at the end and leave only at
// the front, in chunks, once the scrollback is over its budget; the log files keep them all.
// Reading is by index, as a vector's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace korvex {

class LogLines final {
public:
    using value_type = std::string;
    using const_iterator = std::deque<std::string>::const_iterator;
    using iterator = const_iterator;

    LogLines() = default;
    LogLines(std::initializer_list<std::string> lines);

    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    const std::string& operator[](std::size_t index) const { return m_lines[index]; }
    const std::string& front() const { return m_lines.front(); }
    const std::string& back() const { return m_lines.back(); }
    const_iterator begin() const { return m_lines.begin(); }
    const_iterator end() const { return m_lines.end(); }

    void push_back(std::string line);
    // Removes up to count lines from the front; returns how many left.
    std::size_t dropFront(std::size_t count);
    // Removes as many lines from the front as free at most byteCount bytes (as counted by
    // bytes()); returns how many lines left.
    std::size_t dropFrontBytes(std::size_t byteCount);

    // Memory held by the lines, estimated from their lengths (string object, heap block and the
    // allocator's overhead), so that a budget can be kept without asking the allocator.
    std::size_t bytes() const { return m_bytes; }
    // Lines that left the front since the log was created.
    std::uint64_t droppedCount() const { return m_dropped; }

    static std::size_t bytesOfLine(const std::string& line);

    std::vector<std::string> toVector() const { return {m_lines.begin(), m_lines.end()}; }

    friend bool operator==(const LogLines& a, const LogLines& b) { return a.m_lines == b.m_lines; }
    friend bool operator==(const LogLines& a, const std::vector<std::string>& b) {
        return a.m_lines.size() == b.size() && std::equal(b.begin(), b.end(), a.m_lines.begin());
    }

private:
    std::deque<std::string> m_lines;
    std::size_t m_bytes = 0;
    std::uint64_t m_dropped = 0;
};

} // namespace korvex
