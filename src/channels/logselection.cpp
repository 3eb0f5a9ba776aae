/*
 * Turns a selection into per-line byte spans and keeps both of its ends valid when lines leave the
 * front of the log or are put in. ScrollMemory keeps at most kCapacity remembered places, oldest
 * first, keyed by log address. With each place it keeps the line count and a hash of the first
 * line, so a different log that reuses an address gets no place.
 */
#include "channels/logselection.h"

#include <functional>

namespace korvex {

TextSpan LogSelection::spanOnLine(std::size_t line, std::size_t length) const {
    const LogPosition from = begin();
    const LogPosition to = end();
    if (isEmpty() || line < from.line || line > to.line)
        return {};
    const std::size_t start = line == from.line ? std::min(from.offset, length) : 0;
    const std::size_t stop = line == to.line ? std::min(to.offset, length) : length;
    return stop > start ? TextSpan{start, stop - start} : TextSpan{start, 0};
}

std::optional<LogPosition> afterDroppingFrontLines(LogPosition position, std::size_t count) {
    // A position on a dropped line has nowhere to go.
    if (position.line < count)
        return std::nullopt;
    return LogPosition{position.line - count, position.offset};
}

void LogSelection::dropFrontLines(std::size_t count) {
    if (count == 0)
        return;
    LogPosition from = begin();
    // If the end's line left, the whole selection left. If only the beginning's line left, the
    // beginning becomes {0,0}.
    const std::optional<LogPosition> to = afterDroppingFrontLines(end(), count);
    if (!to) {
        clear();
        return;
    }
    // The part still in the log stays selected, from the start of its first line.
    from = afterDroppingFrontLines(from, count).value_or(LogPosition{});
    // The original order is read before moving, so the anchor stays on the same side of the
    // selection.
    const bool forward = m_anchor <= m_cursor;
    if (forward)
        select(from, *to);
    else
        select(*to, from);
}

void LogSelection::moveLinesFrom(std::size_t first, std::size_t by) {
    // Each end moves on its own. Positions on lines before `first` keep their line.
    for (LogPosition* position : {&m_anchor, &m_cursor})
        if (position->line >= first)
            position->line += by;
}

namespace {

std::size_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace

void ScrollMemory::remember(const void* log, ScrollPlace place, std::size_t lineCount,
                            std::string_view firstLine) {
    // Forgetting first keeps one entry per log, and remembering a log again makes its entry the
    // newest. When the list is full, the oldest entry at the front goes.
    forget(log);
    if (m_entries.size() >= kCapacity)
        m_entries.erase(m_entries.begin());
    m_entries.push_back({log, place, lineCount, hashOf(firstLine)});
}

std::optional<ScrollPlace> ScrollMemory::recall(const void* log, std::size_t lineCount,
                                                std::string_view firstLine) const {
    for (const Entry& entry : m_entries) {
        if (entry.log != log)
            continue;
        // Only the entry for this log decides. A lower line count or a different first-line hash
        // gives nullopt.
        if (lineCount < entry.lineCount || entry.firstLineHash != hashOf(firstLine))
            return std::nullopt; // another log now lives there, or lines left its front
        return entry.place;
    }
    return std::nullopt;
}

void ScrollMemory::forget(const void* log) {
    std::erase_if(m_entries, [log](const Entry& entry) { return entry.log == log; });
}

} // namespace korvex
