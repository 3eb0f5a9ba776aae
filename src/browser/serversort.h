#pragma once
// Sorting of the server lists by a column. Keys come from the raw values: texts compare
// without regard to ASCII letter case, and the numbers behind GameTime, Players (free
// slots), Specs and Address compare as numbers. The sort is stable.
//
// Directions with the sort flag true (the first click on a column); false reverses them:
//   "Players": most free slots first; "Specs": most spectators first; others: ascending.

#include "browser/servercells.h"
#include "browser/serverlist.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// ASCII letters folded to upper case, then byte values; a prefix is the smaller.
int compareTextIgnoringAsciiCase(std::string_view a, std::string_view b);

// "a.b.c.d" with four decimal parts of 0 to 255, as one number.
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);

// Whether a row's server is a favourite; favourites come before all others under every
// column and direction, and are sorted among themselves by the same column.
using FavouriteTest = std::function<bool(std::string_view address)>;

struct ServerSortKey final {
    bool favourite = false;
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t third = 0;
    std::string text;
};

ServerSortKey serverSortKey(const ServerRow& row, ServerColumn column, bool favourite = false);
// Whether the column's order with this flag runs from small keys to large ones (for
// "Players" the key is the number of free slots).
bool sortsAscending(ServerColumn column, bool flag);
// Negative, zero or positive: r1 before, with, or after r2 in the order of the column and
// flag.
int compareServerRows(const ServerRow& r1, const ServerRow& r2, ServerColumn column, bool flag,
                      const FavouriteTest& isFavourite = {});

// The rows in sorted order: result[newRow] == oldRow. Each key is computed once.
std::vector<int> sortedRowOrder(const ServerList& rows, ServerColumn column, bool flag,
                                const FavouriteTest& isFavourite = {});

// Favourites moved to the top without sorting the others: the favourites in the order of
// the column and flag (or as they stand, without a column), then the rest as they stand.
struct FavouriteSort final {
    ServerColumn column = ServerColumn::Handle;
    bool flag = false;
};
std::vector<int> favouritesFirstOrder(const ServerList& rows, const FavouriteTest& isFavourite,
                                      std::optional<FavouriteSort> sort);

} // namespace korvex
