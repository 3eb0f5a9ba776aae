/*
 * Splits channel-command argument text into a numeric id and a rest capped in length, writes
 * control bytes in caret notation and folds ASCII letters to lower case.
 */
#include "channels/channeltext.h"

namespace korvex::channeltext {

IdAndRest splitIdAndRest(std::string_view text, std::size_t maxRest) {
    IdAndRest result;
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return result; // empty id text: not a number
    // value_or turns a non-numeric id text into -1; for example "12 hi there" gives id 12 and rest
    // "hi there".
    result.id = parseInt32(text.substr(0, blank)).value_or(-1);
    result.rest = text.substr(blank + 1, maxRest);
    return result;
}

void appendVisible(std::string& out, std::string_view text) {
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 32 && c != 127) || c == '\t')
            continue;
        out.append(text, plainStart, i - plainStart);
        out += '^';
        // Caret notation adds 64, so CR (13) becomes "^M" and NUL (0) becomes "^@"; DEL has no
        // such letter and gets '?'.
        out += c == 127 ? '?' : static_cast<char>(c + 64);
        plainStart = i + 1;
    }
    out.append(text, plainStart, text.size() - plainStart);
}

std::string foldedCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace korvex::channeltext
