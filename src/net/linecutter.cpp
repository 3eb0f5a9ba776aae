/*
 * Buffers received bytes and hands out complete lines as views into that buffer, line ends
 * included. Callers append() each read, call next() until it comes back empty, then compact()
 * once, which shifts the consumed prefix out. m_scan remembers how far the search got, so small
 * appends are not rescanned from the line start.
 */
#include "net/linecutter.h"

#include <algorithm>
#include <utility>

namespace korvex {

LineCutter::LineCutter(std::string lineEnd) : m_lineEnd(std::move(lineEnd)) {}

void LineCutter::setLineEnd(std::string_view lineEnd) {
    if (lineEnd == m_lineEnd)
        return;
    m_lineEnd.assign(lineEnd);
    m_scan = m_start; // the old scan position says nothing about the new sequence
}

void LineCutter::append(std::string_view bytes) {
    m_buf.append(bytes);
}

std::optional<std::string_view> LineCutter::next() {
    if (m_lineEnd.empty())
        return std::nullopt;
    const std::size_t pos = m_buf.find(m_lineEnd, std::max(m_scan, m_start));
    if (pos == std::string::npos) {
        // Resume where a line end split across reads could still begin.
        const std::size_t keep = m_lineEnd.size() - 1;
        // With "\r\n" and "ab\r" buffered, keep is 1 and the scan resumes at 2, so appending "\n"
        // is found.
        m_scan = std::max(m_start, m_buf.size() > keep ? m_buf.size() - keep : 0);
        return std::nullopt;
    }
    const std::size_t end = pos + m_lineEnd.size();
    const std::string_view line(m_buf.data() + m_start, end - m_start);
    m_start = end;
    m_scan = end;
    return line;
}

void LineCutter::compact() {
    if (m_start == 0)
        return;
    m_buf.erase(0, m_start);
    // m_scan never lies before m_start, so this cannot wrap.
    m_scan -= m_start;
    m_start = 0;
}

bool LineCutter::exceeds(std::int64_t limit) const {
    return static_cast<std::int64_t>(pending()) > limit;
}

std::string LineCutter::takeRest() {
    std::string rest = m_buf.substr(m_start);
    clear();
    return rest;
}

void LineCutter::clear() {
    m_buf.clear();
    m_start = 0;
    m_scan = 0;
}

} // namespace korvex
