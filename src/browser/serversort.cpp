/*
 * Builds one sort key per row for the chosen column and orders rows by comparing these keys. A key
 * holds a favourite flag, three integers compared in turn and a text compared without regard to
 * ASCII case. directedCompare puts favourites first, reverses the result for columns that start
 * descending, and reverses it again when the flag is false. sortedRowOrder and
 * favouritesFirstOrder compute each key once, stable-sort row indices, and return the old row
 * index for each new position.
 */
#include "browser/serversort.h"

#include "common/text.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace korvex {

namespace {

// Not a number sorts before every number.
constexpr std::int64_t kNoNumber = std::numeric_limits<std::int64_t>::min();

// Text that parseInt32 does not accept takes the fallback, so each column decides where such rows
// land.
std::int64_t numberOr(std::string_view text, std::int64_t fallback) {
    const auto value = parseInt32(text);
    return value ? *value : fallback;
}

unsigned char upperAscii(char c) {
    const auto code = static_cast<unsigned char>(c);
    // Only the ASCII letters a to z are folded. Bytes above 127 compare by their value.
    return (code >= 'a' && code <= 'z') ? static_cast<unsigned char>(code - 0x20) : code;
}

template <typename T> int threeWay(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares first, second, third, then text. A column fills only the parts it uses; the others stay
// 0 and tie.
int compareKeys(const ServerSortKey& a, const ServerSortKey& b) {
    if (const int c = threeWay(a.first, b.first))
        return c;
    if (const int c = threeWay(a.second, b.second))
        return c;
    if (const int c = threeWay(a.third, b.third))
        return c;
    return compareTextIgnoringAsciiCase(a.text, b.text);
}

// Columns whose first click shows the largest first.
bool isDescendingFirst(ServerColumn column) {
    return column == ServerColumn::Players || column == ServerColumn::Specs;
}

int directedCompare(const ServerSortKey& a, const ServerSortKey& b, ServerColumn column,
                    bool flag) {
    // Favourites first whatever the direction.
    if (a.favourite != b.favourite)
        return a.favourite ? -1 : 1;
    const int ascending = compareKeys(a, b);
    // Example: Players rows with 5 and 2 free slots compare ascending as +1. This is negated to
    // -1, so 5 comes first; a false flag negates it again.
    const int result = isDescendingFirst(column) ? -ascending : ascending;
    return flag ? result : -result;
}

} // namespace

bool sortsAscending(ServerColumn column, bool flag) {
    // Example: Players with flag true gives false (descending), and Name with flag true gives
    // true.
    return flag != isDescendingFirst(column);
}

int compareTextIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ca = upperAscii(a[i]);
        const unsigned char cb = upperAscii(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When the texts are equal over the shorter length, the shorter one comes first, so "ab" sorts
    // before "AbC".
    return threeWay(a.size(), b.size());
}

std::optional<std::uint32_t> parseDottedQuad(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        std::uint32_t value = 0;
        // Reads up to four digits, so a part like "1000" is refused as too long instead of being
        // cut after three digits. The cap also keeps value at 9999 or below.
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(text[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        text.remove_prefix(digits);
        address = (address << 8) | value;
    }
    if (!text.empty())
        return std::nullopt;
    return address;
}

ServerSortKey serverSortKey(const ServerRow& row, ServerColumn column, bool favourite) {
    const StoredServer& r = *row.record;
    ServerSortKey key;
    key.favourite = favourite;
    switch (column) {
    case ServerColumn::Players:
        // Free slots; a count that is not a number counts as 0.
        key.first = numberOr(r.maxTeams(), 0) - numberOr(r.numTeams(), 0);
        break;
    case ServerColumn::Specs:
        // A count that is not a number takes kNoNumber and so sorts before every real count.
        key.first = numberOr(r.numSpectators(), kNoNumber);
        key.second = numberOr(r.maxSpectators(), kNoNumber);
        break;
    case ServerColumn::GameTime:
        key.first = gameTimeSeconds(r.gameTime());
        break;
    case ServerColumn::Address: {
        // Dotted quads by number, then the port; other addresses after them. The text
        // keeps "010.0.0.5" and "10.0.0.5" apart.
        const std::string_view ip = r.ip();
        const std::string_view port = r.port();
        const auto quad = parseDottedQuad(ip);
        // 0 for dotted quads and 1 for other addresses, so quads come first when sorting
        // ascending.
        key.first = quad ? 0 : 1;
        key.second = quad ? *quad : 0;
        key.third = numberOr(port, kNoNumber);
        key.text = row.address;
        break;
    }
    default:
        key.text = serverCellText(row, column);
        break;
    }
    return key;
}

// Builds both keys on every call. For whole lists, sortedRowOrder computes each key only once.
int compareServerRows(const ServerRow& r1, const ServerRow& r2, ServerColumn column, bool flag,
                      const FavouriteTest& isFavourite) {
    // An empty FavouriteTest marks no row as a favourite.
    const bool f1 = isFavourite && isFavourite(r1.address);
    const bool f2 = isFavourite && isFavourite(r2.address);
    return directedCompare(serverSortKey(r1, column, f1), serverSortKey(r2, column, f2), column,
                           flag);
}

std::vector<int> sortedRowOrder(const ServerList& rows, ServerColumn column, bool flag,
                                const FavouriteTest& isFavourite) {
    std::vector<ServerSortKey> keys;
    keys.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const ServerRow& row = rows.at(i);
        keys.push_back(serverSortKey(row, column, isFavourite && isFavourite(row.address)));
    }
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices over the keys built above. The sort is stable, so rows with equal keys keep
    // their list order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return directedCompare(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)],
                               column, flag) < 0;
    });
    return order;
}

std::vector<int> favouritesFirstOrder(const ServerList& rows, const FavouriteTest& isFavourite,
                                      std::optional<FavouriteSort> sort) {
    std::vector<int> favourites;
    std::vector<int> others;
    others.reserve(static_cast<std::size_t>(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        (isFavourite && isFavourite(rows.at(i).address) ? favourites : others).push_back(i);
    if (sort) {
        std::vector<ServerSortKey> keys;
        keys.reserve(favourites.size());
        for (const int row : favourites)
            keys.push_back(serverSortKey(rows.at(row), sort->column, true));
        std::vector<std::size_t> byKey(favourites.size());
        std::iota(byKey.begin(), byKey.end(), std::size_t{0});
        // The keys here are indexed by position within favourites, not by row number, so byKey is
        // mapped back to row numbers below.
        std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
            return directedCompare(keys[a], keys[b], sort->column, sort->flag) < 0;
        });
        std::vector<int> sorted;
        sorted.reserve(favourites.size());
        for (const std::size_t i : byKey)
            sorted.push_back(favourites[i]);
        favourites = std::move(sorted);
    }
    favourites.insert(favourites.end(), others.begin(), others.end());
    return favourites;
}

} // namespace korvex
