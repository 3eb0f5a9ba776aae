#include "channels/logsearch.h"

namespace korvex {

unsigned char foldLatin1(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

namespace {

const std::array<unsigned char, 256>& foldTable() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = foldLatin1(static_cast<unsigned char>(i));
        return t;
    }();
    return table;
}

} // namespace

TextFinder::TextFinder(std::string_view needle) {
    setNeedle(needle);
}

void TextFinder::setNeedle(std::string_view needle) {
    const auto& fold = foldTable();
    m_needle.resize(needle.size());
    for (std::size_t i = 0; i < needle.size(); ++i)
        m_needle[i] = static_cast<char>(fold[static_cast<unsigned char>(needle[i])]);
    // Horspool: how far the needle may move when the byte under its end is c.
    const std::size_t m = m_needle.size();
    m_shift.fill(m == 0 ? 1 : m);
    for (std::size_t i = 0; i + 1 < m; ++i)
        m_shift[static_cast<unsigned char>(m_needle[i])] = m - 1 - i;
}

std::size_t TextFinder::findIn(std::string_view text, std::size_t from) const {
    const std::size_t m = m_needle.size();
    const std::size_t n = text.size();
    if (m == 0 || from > n || n - from < m)
        return std::string_view::npos;
    const auto& fold = foldTable();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(m_needle.data());
    const unsigned char lastNeedle = needle[m - 1];
    for (std::size_t i = from; i <= n - m;) {
        const unsigned char last = fold[bytes[i + m - 1]];
        if (last == lastNeedle) {
            std::size_t j = 0;
            while (j + 1 < m && fold[bytes[i + j]] == needle[j])
                ++j;
            if (j + 1 >= m)
                return i;
        }
        i += m_shift[last];
    }
    return std::string_view::npos;
}

std::size_t TextFinder::findLastIn(std::string_view text, std::size_t before) const {
    std::size_t found = std::string_view::npos;
    for (std::size_t at = findIn(text, 0); at != std::string_view::npos && at < before;
         at = findIn(text, at + 1))
        found = at;
    return found;
}

} // namespace korvex
