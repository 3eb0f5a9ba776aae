#include "channels/logurls.h"

#include <array>

namespace korvex {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is lowered, so prefix must already be lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != prefix[i])
            return false;
    return true;
}

bool isWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0xC0 up count as word characters, so a scheme right after such a byte is not at a
    // word start.
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' ||
           u >= 0xC0;
}

bool endsAddress(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 127 || c == '"' || c == '<' || c == '>' || c == '`' || c == '\'' ||
           c == '{' || c == '}' || c == '|' || c == '\\' || c == '^';
}

constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "www."};

// Length of the scheme at pos, 0 when none starts there.
std::size_t schemeAt(std::string_view line, std::size_t pos) {
    for (std::string_view scheme : kSchemes)
        if (startsWithIgnoringCase(line.substr(pos), scheme))
            return scheme.size();
    return 0;
}

// Drops what more likely closes the sentence around the address than belongs to it.
std::size_t trimmedEnd(std::string_view line, std::size_t start, std::size_t end) {
    // The brackets are counted over the whole address before trimming. In "Foo_(bar))." parens is
    // -1, so the '.' goes, then one ')' goes and parens becomes 0, and "Foo_(bar)" stays.
    int parens = 0; // opened minus closed
    int brackets = 0;
    for (std::size_t i = start; i < end; ++i) {
        parens += line[i] == '(' ? 1 : line[i] == ')' ? -1 : 0;
        brackets += line[i] == '[' ? 1 : line[i] == ']' ? -1 : 0;
    }
    // Punctuation and brackets are trimmed in any order, so both ")." and ".)" are cut.
    while (end > start) {
        const char last = line[end - 1];
        if (last == '.' || last == ',' || last == ';' || last == ':' || last == '!' ||
            last == '?') {
            --end;
        } else if (last == ')' && parens < 0) {
            ++parens;
            --end;
        } else if (last == ']' && brackets < 0) {
            ++brackets;
            --end;
        } else {
            break;
        }
    }
    return end;
}

} // namespace

void findUrls(std::string_view line, std::vector<TextSpan>& spans) {
    spans.clear();
    std::size_t pos = 0;
    while (pos < line.size()) {
        const char c = lowerAscii(line[pos]);
        const bool atWordStart = pos == 0 || !isWordChar(line[pos - 1]);
        // The first letter is checked before any scheme is compared, to skip most positions
        // cheaply.
        const std::size_t scheme = (c == 'h' || c == 'w') && atWordStart ? schemeAt(line, pos) : 0;
        if (scheme == 0) {
            ++pos;
            continue;
        }
        std::size_t end = pos + scheme;
        while (end < line.size() && !endsAddress(line[end]))
            ++end;
        end = trimmedEnd(line, pos, end);
        if (end > pos + scheme) { // a scheme alone is no address
            spans.push_back({pos, end - pos});
            pos = end;
        } else {
            pos += scheme;
        }
    }
}

std::string urlTarget(std::string_view url) {
    if (startsWithIgnoringCase(url, "www."))
        return "http://" + std::string(url);
    return std::string(url);
}

} // namespace korvex
