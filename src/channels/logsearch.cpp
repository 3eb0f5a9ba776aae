/*
 * Searches bytes for a needle without regard to Latin-1 letter case and without copying the text.
 * setNeedle folds the needle once and precomputes two things: a Horspool shift table, and a pivot,
 * which is the needle's least common byte with the one or two raw bytes that fold to it. findIn
 * uses memchr on the pivot bytes for needles shorter than kSkippingFrom and Horspool skipping for
 * longer ones. findLastIn always walks pivot places backwards with memrchr. Every candidate is
 * confirmed by matchesAt, which folds the text byte by byte.
 */
#include "channels/logsearch.h"

#include <algorithm>
#include <cstring>

namespace korvex {

unsigned char foldLatin1(unsigned char c) {
    // Upper-case bytes move up by 0x20, so 'A' (0x41) becomes 0x61, and 0xC0 becomes 0xE0. 0xD7 is
    // left as it is. Every byte this returns maps to itself when folded again.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

namespace {

const std::array<unsigned char, 256>& foldTable() {
    // The table is built once, on the first call, through a function-local static.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = foldLatin1(static_cast<unsigned char>(i));
        return t;
    }();
    return table;
}

// A rough guess at how common a folded byte is in chat text; the search looks for the least
// common byte of a short needle.
int commonness(unsigned char c) {
    static constexpr std::string_view kByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
    if (c == ' ')
        return 100;
    // Letters earlier in the list score higher: 'e' is 60 and 'z' is 60-25*2=10. Bytes of 128 and
    // above score lowest, so they are preferred as the pivot.
    if (const std::size_t at = kByFrequency.find(static_cast<char>(c));
        at != std::string_view::npos)
        return 60 - static_cast<int>(at) * 2;
    if (c >= '0' && c <= '9')
        return 20;
    if (c < 128)
        return 10;
    return 1;
}

constexpr std::size_t kSkippingFrom = 8; // needle length from which Horspool wins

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
    // A byte absent from the needle lets it jump its whole length m. For m == 0 the shift is 1, so
    // no entry is ever zero.
    m_shift.fill(m == 0 ? 1 : m);
    // Each needle byte except the last gets its distance from the needle's end, and later
    // occurrences overwrite earlier ones. For "abcab" this gives a=1, b=3, c=2 and 5 for every
    // other byte.
    for (std::size_t i = 0; i + 1 < m; ++i)
        m_shift[static_cast<unsigned char>(m_needle[i])] = m - 1 - i;

    m_pivot = 0;
    // The comparison is strict, so on a tie the earliest byte stays the pivot.
    for (std::size_t i = 1; i < m; ++i)
        if (commonness(static_cast<unsigned char>(m_needle[i])) <
            commonness(static_cast<unsigned char>(m_needle[m_pivot])))
            m_pivot = i;
    m_pivotByteCount = 0;
    if (m > 0) {
        const auto folded = static_cast<unsigned char>(m_needle[m_pivot]);
        // This gathers, in ascending byte order, up to two bytes that fold to the pivot, for
        // example 'E' and 'e'. At least the folded byte itself is found, so the count is at least
        // 1 whenever the needle is not empty.
        for (std::size_t c = 0; c < fold.size() && m_pivotByteCount < 2; ++c)
            if (fold[c] == folded)
                m_pivotBytes[m_pivotByteCount++] = static_cast<unsigned char>(c);
    }
}

// The caller must guarantee that m_needle.size() bytes are readable from at.
bool TextFinder::matchesAt(const unsigned char* at) const {
    const auto& fold = foldTable();
    const auto* needle = reinterpret_cast<const unsigned char*>(m_needle.data());
    for (std::size_t j = 0; j < m_needle.size(); ++j)
        if (fold[at[j]] != needle[j])
            return false;
    return true;
}

std::size_t TextFinder::findIn(std::string_view text, std::size_t from) const {
    const std::size_t m = m_needle.size();
    const std::size_t n = text.size();
    // Rejecting these cases here also keeps n - m and the pivot range in the helpers from
    // underflowing.
    if (m == 0 || from > n || n - from < m)
        return std::string_view::npos;
    return m < kSkippingFrom ? findByPivot(text, from) : findBySkipping(text, from);
}

std::size_t TextFinder::findByPivot(std::string_view text, std::size_t from) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Candidates for the pivot byte lie in [first, end).
    const std::size_t end = text.size() - m_needle.size() + m_pivot + 1;
    const auto next = [&](int which, std::size_t start) -> std::size_t {
        if (which >= m_pivotByteCount || start >= end)
            return end;
        const void* hit = std::memchr(bytes + start, m_pivotBytes[which], end - start);
        return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes) : end;
    };
    // There is one cursor per letter case, each at its next occurrence. Taking the smaller one
    // visits candidates in increasing order, so the first confirmed match is the leftmost. After a
    // failed candidate, only the cursor that produced it advances.
    std::size_t atFirst = next(0, from + m_pivot);
    std::size_t atSecond = next(1, from + m_pivot);
    for (;;) {
        const std::size_t at = std::min(atFirst, atSecond);
        if (at >= end)
            return std::string_view::npos;
        if (matchesAt(bytes + at - m_pivot))
            return at - m_pivot;
        if (at == atFirst)
            atFirst = next(0, at + 1);
        else
            atSecond = next(1, at + 1);
    }
}

std::size_t TextFinder::findBySkipping(std::string_view text, std::size_t from) const {
    const std::size_t m = m_needle.size();
    const std::size_t n = text.size();
    const auto& fold = foldTable();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(m_needle.data());
    const unsigned char lastNeedle = needle[m - 1];
    // The folded last byte is compared first, then the rest of the needle. The shift is taken from
    // the text's byte under the needle's end whether or not it matched, and it is always at least
    // 1.
    for (std::size_t i = from; i <= n - m;) {
        const unsigned char last = fold[bytes[i + m - 1]];
        if (last == lastNeedle) {
            std::size_t j = 0;
            // The comparison stops before index m - 1 because the last byte was already checked.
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
    const std::size_t m = m_needle.size();
    const std::size_t n = text.size();
    // before == 0 leaves no start to look at. m_pivotByteCount is 0 only for an empty needle.
    if (m == 0 || n < m || before == 0 || m_pivotByteCount == 0)
        return std::string_view::npos;
    // Backwards over the pivot byte's places (memrchr, in each letter case), then the rest.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t low = m_pivot; // candidates for the pivot byte lie in [low, high)
    // The latest start is min(before-1, n-m), and its pivot place plus one bounds the range. For
    // example, n=10, m=3, pivot 1 and before=5 give high 6, so starts 0..4 are tried.
    const std::size_t high = std::min(before - 1, n - m) + m_pivot + 1;
    constexpr std::size_t kNone = std::string_view::npos;
    const auto previous = [&](int which, std::size_t end) -> std::size_t {
        if (which >= m_pivotByteCount || end <= low)
            return kNone;
        const void* hit = memrchr(bytes + low, m_pivotBytes[which], end - low);
        return hit ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes)
                   : kNone;
    };
    std::size_t atFirst = previous(0, high);
    std::size_t atSecond = previous(1, high);
    for (;;) {
        std::size_t at = kNone;
        // Taking the larger cursor visits candidates in decreasing order, so the first confirmed
        // match is the last one before `before`.
        if (atFirst != kNone && (atSecond == kNone || atFirst > atSecond))
            at = atFirst;
        else if (atSecond != kNone)
            at = atSecond;
        if (at == kNone)
            return kNone;
        if (matchesAt(bytes + at - m_pivot))
            return at - m_pivot;
        if (at == atFirst)
            atFirst = previous(0, at);
        else
            atSecond = previous(1, at);
    }
}

} // namespace korvex
