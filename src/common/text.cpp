/*
 * Byte-level text helpers: trimming of bytes with codes up to 32, ASCII case-insensitive
 * comparison, and signed decimal parsing. Both integer widths share one parser, which checks the
 * range digit by digit, before any step could overflow.
 */
#include "common/text.h"

#include <limits>

namespace korvex {

namespace {
// The cast to unsigned char makes bytes 128 to 255 compare as large rather than negative, so
// trimming keeps them.
bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The parsers of both widths: a decimal within [min, max], where min <= -max.
std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t min,
                                         std::int64_t max) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos == text.size())
        return std::nullopt;
    // Accumulated as a negative number so the lowest value fits.
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // This test refuses a digit before value * 10 - digit could pass min. For int32 at value
        // -214748364, digit 9 gives (min + 9) / 10 = -214748363 (truncated toward zero), which is
        // above value, so the text is refused. Digit 8 gives -214748364, equal to value, so it is
        // accepted and yields -2147483648.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // A positive result needs its magnitude within max: "2147483648" accumulates to -2147483648,
    // below -2147483647, and is refused.
    if (value < -max)
        return std::nullopt;
    return -value;
}
} // namespace

std::string_view trimView(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlankOrControl(text[first]))
        ++first;
    while (last > first && isBlankOrControl(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    const std::optional<std::int64_t> value = parseDecimal(
        text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    if (!value)
        return std::nullopt;
    // The parser has already held the value within the int32 bounds, so this narrowing keeps it
    // unchanged.
    return static_cast<std::int32_t>(*value);
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
    return parseDecimal(text, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max());
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // lowerAscii maps only A to Z, so every other byte must match exactly.
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace korvex
