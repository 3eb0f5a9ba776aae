/*
 * Keeps a running estimate of the memory held by a deque of log lines. Each push adds bytesOfLine
 * of the string as stored, and each removal from the front subtracts the same amount, so m_bytes
 * stays the sum over the lines present. Both drop methods also add the number of lines they
 * removed to m_dropped.
 */
#include "channels/loglines.h"

#include <utility>

namespace korvex {

namespace {

// What the allocator adds to each block, and its block granularity (glibc on 64-bit).
constexpr std::size_t kHeapOverhead = 8;
constexpr std::size_t kHeapGranule = 16;

} // namespace

LogLines::LogLines(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines)
        push_back(line);
}

std::size_t LogLines::bytesOfLine(const std::string& line) {
    const auto* object = reinterpret_cast<const char*>(&line);
    const char* text = line.data();
    // A string whose text lies inside its own object uses the in-object buffer and has no heap
    // block, so only the object itself counts.
    const bool inObject = text >= object && text < object + sizeof(std::string);
    if (inObject)
        return sizeof(std::string);
    // The heap block is capacity plus the terminator plus allocator overhead, rounded up to the
    // granule. For example, capacity 30 gives 30+1+8=39, which rounds to 48, plus
    // sizeof(std::string).
    const std::size_t block = line.capacity() + 1 + kHeapOverhead;
    return sizeof(std::string) + (block + kHeapGranule - 1) / kHeapGranule * kHeapGranule;
}

void LogLines::push_back(std::string line) {
    m_lines.push_back(std::move(line));
    // The string is measured after the move, in its place in the deque, so the value added is the
    // one dropFront will later subtract.
    m_bytes += bytesOfLine(m_lines.back());
}

std::size_t LogLines::dropFront(std::size_t count) {
    count = std::min(count, m_lines.size());
    for (std::size_t i = 0; i < count; ++i) {
        // The line is measured before pop_front while it still exists, so exactly what push_back
        // added is taken away.
        m_bytes -= bytesOfLine(m_lines.front());
        m_lines.pop_front();
    }
    m_dropped += count;
    return count;
}

std::size_t LogLines::dropFrontBytes(std::size_t byteCount) {
    std::size_t freed = 0;
    std::size_t count = 0;
    while (!m_lines.empty()) {
        const std::size_t lineBytes = bytesOfLine(m_lines.front());
        // A line that would take the total past byteCount stops the loop, so lines leave only
        // whole and in order. If the first line alone is larger than byteCount, nothing is
        // dropped.
        if (freed + lineBytes > byteCount)
            break;
        freed += lineBytes;
        m_bytes -= lineBytes;
        m_lines.pop_front();
        ++count;
    }
    m_dropped += count;
    return count;
}

} // namespace korvex
