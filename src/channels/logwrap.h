#pragma once
// Word wrapping of one log line for a fixed-pitch display: one byte, one column. Rows break
// after the last blank that fits; a word longer than a row is cut at the row's end. The rows
// after the first are indented under the message text, after the "[time] <nick> " prefix.

#include <cstddef>
#include <string_view>
#include <vector>

namespace korvex {

struct WrapRow {
    std::size_t start = 0;  // first byte of the row within the line
    std::size_t end = 0;    // one past the last byte shown (blanks at a break are not shown)
    std::size_t indent = 0; // columns left free before the row's text

    friend bool operator==(const WrapRow&, const WrapRow&) = default;
};

// Columns that continuation rows leave free: after "] " of a leading "[time] ", and after a
// following "<nick> " when there is one. 0 when the line has no time prefix.
std::size_t wrapIndentOf(std::string_view line);

// The indent actually used at that width: the prefix when it leaves at least half the width
// for text, else the time prefix alone when that does, else none.
std::size_t usableIndent(std::string_view line, std::size_t columns);

// Replaces rows with the rows of line at the width (columns of at least 1). An empty line
// gives one empty row. Each byte of the line belongs to exactly one row's [start, next start).
void wrapLine(std::string_view line, std::size_t columns, std::vector<WrapRow>& rows);

// Number of rows without keeping them.
std::size_t wrappedRowCount(std::string_view line, std::size_t columns);

} // namespace korvex
