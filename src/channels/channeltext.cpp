#include "channels/channeltext.h"

#include <limits>

namespace korvex::channeltext {

std::optional<std::int32_t> ParseId(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that INT32_MIN parses too.
    std::int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 - (c - '0');
        if (value < std::int64_t{std::numeric_limits<std::int32_t>::min()})
            return std::nullopt;
    }
    if (!negative) {
        value = -value;
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()})
            return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

IdAndRest SplitIdAndRest(std::string_view text, std::size_t maxRest) {
    IdAndRest result;
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return result; // empty id text: not a number
    result.id = ParseId(text.substr(0, blank)).value_or(-1);
    result.rest = text.substr(blank + 1, maxRest);
    return result;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace korvex::channeltext
