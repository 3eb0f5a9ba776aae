#pragma once
// The kept servers in the order they were kept, found by address and by record handle
// through hash indexes. The full list and the filtered list of copies both use it.

#include "browser/storedserver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvex {

// Age of a kept record in refresh cycles.
enum class Freshness : std::uint8_t { Fresh, AgedOnce, Expired };

// Unique among all records this list ever kept; never reused.
using ServerHandle = std::uint64_t;

// One row: a record as reported (shared and immutable, so a copy keeps its cells) plus
// the pending markers ("*") shown after its name.
struct ServerRow final {
    ServerHandle handle = 0;
    std::shared_ptr<const StoredServer> record;
    std::string address; // record->address(), the row's identity
    int pendingMarks = 0;
    Freshness freshness = Freshness::Fresh;
    bool fromMetaServer = true; // reported last from the metaserver's address
};

class ServerList final {
public:
    struct Kept {
        int row = 0;
        bool appended = false;
    };

    int size() const { return static_cast<int>(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    const ServerRow& at(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }

    std::optional<int> findAddress(std::string_view address) const;
    std::optional<int> findHandle(ServerHandle handle) const;

    // A row for a reported record under a new handle, fresh and without markers.
    ServerRow makeRow(std::shared_ptr<const StoredServer> record);
    // Keeps a reported record as a new row: the row of the same address is replaced in
    // place, otherwise a row is appended.
    Kept keep(std::shared_ptr<const StoredServer> record) {
        return writeCopy(makeRow(std::move(record)));
    }
    // Writes a copy of a row (handle and markers as given) over the row of its address,
    // or appends it.
    Kept writeCopy(const ServerRow& row);

    // Drops `count` rows from `first` on; the rows after them move up.
    void remove(int first, int count);
    // The last `count` rows not reported by the metaserver (fewer if there are fewer), last
    // first.
    std::vector<int> lastRowsFromOthers(int count) const;
    int rowsFromOthers() const { return m_rowsFromOthers; }

    void setPendingMarks(int row, int marks);
    // Fresh rows age once; rows already aged expire.
    void ageAll();
    std::vector<int> expiredRows() const; // ascending

    // order[newRow] == oldRow; a permutation of all rows.
    void reorder(const std::vector<int>& order);
    // Drops the rows from `count` on.
    void truncate(int count);
    void clear();

private:
    void indexRow(int row);
    // Gives back what a list that shrank a lot no longer uses.
    void shrinkIfSparse();

    std::vector<ServerRow> m_rows;
    // Keys are the addresses in the rows' records, which never move or change.
    std::unordered_map<std::string_view, int> m_rowByAddress;
    std::unordered_map<ServerHandle, int> m_rowByHandle;
    ServerHandle m_nextHandle = 1;
    int m_rowsFromOthers = 0;
};

} // namespace korvex
