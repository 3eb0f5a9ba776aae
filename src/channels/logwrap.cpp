/*
 * Splits one log line into display rows at a fixed column width. wrapIndentOf finds the "[time]
 * <nick> " prefix, and usableIndent narrows it when the width is small. forEachRow walks the line
 * once per call, so wrapLine and wrappedRowCount always agree on the rows.
 */
#include "channels/logwrap.h"

#include <algorithm>

namespace korvex {

namespace {

// Long enough for any locale's time of day ("12:05:09 odp.", "오후 2:05:09").
constexpr std::size_t kMaxTimeText = 40;
constexpr std::size_t kMaxNick = 100;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Calls row(start, end, indent) for each row, top to bottom.
template <typename RowFn> void forEachRow(std::string_view line, std::size_t columns, RowFn&& row) {
    const std::size_t cols = std::max<std::size_t>(1, columns);
    // usableIndent keeps the indent at most half of cols, so continuation rows stay at least one
    // byte wide and every pass moves start forward.
    const std::size_t indent = usableIndent(line, cols);
    std::size_t start = 0;
    std::size_t width = cols;
    std::size_t rowIndent = 0;
    for (;;) {
        if (line.size() - start <= width) {
            row(start, line.size(), rowIndent);
            return;
        }
        // The last blank in (start, start + width] that ends a word: the text before it fits.
        const std::size_t limit = start + width;
        // Example: at 10 columns, "aaaa bbbbbb" has 'b' at limit 10 and the scan stops at 4, a
        // blank after 'a', giving rows [0,4) and [5,11). line[limit] exists because more than
        // width bytes remain.
        std::size_t blank = limit;
        while (blank > start && !(isBlank(line[blank]) && !isBlank(line[blank - 1])))
            --blank;
        // With no word-ending blank, the word is cut at exactly width bytes.
        std::size_t end = limit;
        std::size_t next = limit;
        if (blank > start) {
            end = blank;
            next = blank + 1;
            while (next < line.size() && isBlank(line[next]))
                ++next;
            if (next == line.size()) { // only blanks follow
                row(start, end, rowIndent);
                return;
            }
        }
        row(start, end, rowIndent);
        start = next;
        rowIndent = indent;
        width = cols - indent;
    }
}

} // namespace

std::size_t wrapIndentOf(std::string_view line) {
    if (line.empty() || line.front() != '[')
        return 0;
    // The "] " must begin within the first 40 bytes. For "[12:05] <ann> hi", close is 6 and text
    // is 8; the '>' at 12 is followed by a blank, so the result is 14.
    const std::size_t close = line.substr(0, kMaxTimeText).find("] ");
    if (close == std::string_view::npos)
        return 0;
    const std::size_t text = close + 2;
    if (text >= line.size() || line[text] != '<')
        return text;
    // A blank, or no '>' within 100 bytes, means there is no nick. A '>' without a following blank
    // keeps the time indent.
    for (std::size_t i = text + 1; i < line.size() && i <= text + 1 + kMaxNick; ++i) {
        if (isBlank(line[i]))
            break;
        if (line[i] == '>')
            return i + 1 < line.size() && line[i + 1] == ' ' ? i + 2 : text;
    }
    return text;
}

std::size_t usableIndent(std::string_view line, std::size_t columns) {
    const std::size_t full = wrapIndentOf(line);
    // Example: a full indent of 14 at 20 columns is more than half the width. The "[12:05] "
    // prefix gives 8, and 16 <= 20, so the result is 8.
    if (full * 2 <= columns)
        return full;
    // The time prefix alone.
    const std::size_t close = line.substr(0, std::min(full, kMaxTimeText)).find("] ");
    if (close != std::string_view::npos && (close + 2) * 2 <= columns)
        return close + 2;
    return 0;
}

void wrapLine(std::string_view line, std::size_t columns, std::vector<WrapRow>& rows) {
    rows.clear();
    forEachRow(line, columns, [&rows](std::size_t start, std::size_t end, std::size_t indent) {
        rows.push_back({start, end, indent});
    });
}

std::size_t wrappedRowCount(std::string_view line, std::size_t columns) {
    std::size_t count = 0;
    forEachRow(line, columns, [&count](std::size_t, std::size_t, std::size_t) { ++count; });
    return count;
}

} // namespace korvex
