#pragma once
// Places in a log (line index, byte offset within the line), the selected range of text, and
// where the reader was in each log before switching away from it.

#include "channels/logurls.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct LogPosition {
    std::size_t line = 0;
    std::size_t offset = 0;

    friend auto operator<=>(const LogPosition&, const LogPosition&) = default;
};

// A range between the place where the mouse went down (anchor) and where it is now (cursor),
// in either order.
class LogSelection final {
public:
    void clear() { m_anchor = m_cursor = {}; }
    bool isEmpty() const { return m_anchor == m_cursor; }
    void startAt(LogPosition position) { m_anchor = m_cursor = position; }
    void extendTo(LogPosition position) { m_cursor = position; }
    void select(LogPosition anchor, LogPosition cursor) {
        m_anchor = anchor;
        m_cursor = cursor;
    }
    LogPosition anchor() const { return m_anchor; }
    LogPosition begin() const { return std::min(m_anchor, m_cursor); }
    LogPosition end() const { return std::max(m_anchor, m_cursor); }

    // The selected bytes of a line of that length (length 0 when none of it is selected).
    TextSpan spanOnLine(std::size_t line, std::size_t length) const;

    // Lines [0, count) left the log and the rest moved up; what was selected in them goes.
    void dropFrontLines(std::size_t count);
    // Lines from `first` on moved down by `by` (lines were put in before them).
    void moveLinesFrom(std::size_t first, std::size_t by);

private:
    LogPosition m_anchor;
    LogPosition m_cursor;
};

// A position moved like the selection's ends (nullopt when its line left the log).
std::optional<LogPosition> afterDroppingFrontLines(LogPosition position, std::size_t count);

// The selected text: the selected part of each line, lines joined by "\n".
template <typename LineAt>
std::string selectedText(const LogSelection& selection, std::size_t count, LineAt&& lineAt) {
    std::string text;
    if (selection.isEmpty() || count == 0)
        return text;
    const std::size_t first = selection.begin().line;
    const std::size_t last = std::min(selection.end().line, count - 1);
    std::size_t size = 0;
    for (std::size_t line = first; line <= last; ++line)
        size += selection.spanOnLine(line, std::string_view(lineAt(line)).size()).length + 1;
    text.reserve(size);
    for (std::size_t line = first; line <= last; ++line) {
        if (line > first)
            text += '\n';
        const std::string_view whole(lineAt(line));
        const TextSpan span = selection.spanOnLine(line, whole.size());
        text.append(whole.substr(span.start, span.length));
    }
    return text;
}

// Where the reader was in a log: the top line in view, or the end (following new lines).
struct ScrollPlace {
    std::size_t topLine = 0;
    bool atEnd = true;

    friend bool operator==(const ScrollPlace&, const ScrollPlace&) = default;
};

// Places by log identity. A log is told apart from a later one at the same address by its
// first line and by never having fewer lines than when it was left.
class ScrollMemory final {
public:
    static constexpr std::size_t kCapacity = 256; // the oldest entry goes beyond it

    void remember(const void* log, ScrollPlace place, std::size_t lineCount,
                  std::string_view firstLine);
    std::optional<ScrollPlace> recall(const void* log, std::size_t lineCount,
                                      std::string_view firstLine) const;
    void forget(const void* log);
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        const void* log = nullptr;
        ScrollPlace place;
        std::size_t lineCount = 0;
        std::size_t firstLineHash = 0;
    };
    std::vector<Entry> m_entries; // oldest first
};

} // namespace korvex
