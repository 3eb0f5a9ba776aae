#pragma once
// Searching log lines for a text without regard to letter case (ASCII and Latin-1 letters).
// One search step walks the lines from a position, wrapping around once, and allocates
// nothing: the lines are read in place.

#include "channels/logselection.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The lower-case form of a Latin-1 byte.
unsigned char foldLatin1(unsigned char c);

class TextFinder final {
public:
    explicit TextFinder(std::string_view needle = {});
    void setNeedle(std::string_view needle);
    bool isEmpty() const { return m_needle.empty(); }
    std::size_t length() const { return m_needle.size(); }

    // Start of the first match that starts at from or later; npos when none.
    std::size_t findIn(std::string_view text, std::size_t from = 0) const;
    // Start of the last match that starts before `before`; npos when none.
    std::size_t findLastIn(std::string_view text, std::size_t before) const;

private:
    bool matchesAt(const unsigned char* at) const;
    std::size_t findByPivot(std::string_view text, std::size_t from) const;
    std::size_t findBySkipping(std::string_view text, std::size_t from) const;

    std::string m_needle; // folded
    // Long needles: Horspool, skipping by the folded byte under the needle's end.
    std::array<std::size_t, 256> m_shift{};
    // Short needles: memchr for the needle's least common byte, in its one or two letter cases.
    std::size_t m_pivot = 0;
    std::array<unsigned char, 2> m_pivotBytes{};
    int m_pivotByteCount = 0;
};

struct LogMatch {
    std::size_t line = 0;
    std::size_t start = 0;
    std::size_t length = 0;

    LogPosition begin() const { return {line, start}; }
    friend bool operator==(const LogMatch&, const LogMatch&) = default;
};

enum class SearchDirection { Forward, Backward };

// Forward: the first match at from or after it, else the first from the top up to from.
// Backward: the last match that starts before from, else the last from the bottom down to from.
// lineAt(i) gives line i (i < count) as something that converts to std::string_view.
template <typename LineAt>
std::optional<LogMatch> findInLines(const TextFinder& finder, std::size_t count, LineAt&& lineAt,
                                    LogPosition from, SearchDirection direction) {
    if (finder.isEmpty() || count == 0)
        return std::nullopt;
    if (from.line >= count)
        from = {count, 0};
    const auto match = [&finder](std::size_t line, std::size_t at) {
        return std::optional<LogMatch>(LogMatch{line, at, finder.length()});
    };
    if (direction == SearchDirection::Forward) {
        for (std::size_t line = from.line; line < count; ++line) {
            const std::size_t at =
                finder.findIn(std::string_view(lineAt(line)), line == from.line ? from.offset : 0);
            if (at != std::string_view::npos)
                return match(line, at);
        }
        for (std::size_t line = 0; line <= from.line && line < count; ++line) {
            const std::string_view text(lineAt(line));
            const std::size_t at = finder.findIn(text, 0);
            if (at != std::string_view::npos && (line < from.line || at < from.offset))
                return match(line, at);
        }
        return std::nullopt;
    }
    for (std::size_t line = from.line + 1; line-- > 0;) {
        if (line >= count)
            continue;
        const std::string_view text(lineAt(line));
        const std::size_t at =
            finder.findLastIn(text, line == from.line ? from.offset : text.size() + 1);
        if (at != std::string_view::npos)
            return match(line, at);
    }
    for (std::size_t line = count; line-- > from.line;) {
        const std::string_view text(lineAt(line));
        const std::size_t at = finder.findLastIn(text, text.size() + 1);
        if (at != std::string_view::npos && (line > from.line || at >= from.offset))
            return match(line, at);
    }
    return std::nullopt;
}

} // namespace korvex
