/*
 * Keeps server rows in a vector in arrival order, with two hash indexes that map an address and a
 * handle to a row position. Every method that adds, replaces, removes or moves rows updates both
 * indexes in the same call, so lookups always agree with the vector. m_rowsFromOthers counts the
 * rows not reported by the metaserver and is adjusted wherever rows come or go. truncate() and
 * clear() may give memory back once the list has shrunk well below its capacity.
 */
#include "browser/serverlist.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <stdexcept>
#include <utility>

namespace korvex {

std::optional<int> ServerList::findAddress(std::string_view address) const {
    const auto found = m_rowByAddress.find(address);
    if (found == m_rowByAddress.end())
        return std::nullopt;
    return found->second;
}

std::optional<int> ServerList::findHandle(ServerHandle handle) const {
    const auto found = m_rowByHandle.find(handle);
    if (found == m_rowByHandle.end())
        return std::nullopt;
    return found->second;
}

// The address is copied from the record before the next line moves the record away; the handle
// counter only grows, so each row made here gets a new handle.
ServerRow ServerList::makeRow(std::shared_ptr<const StoredServer> record) {
    ServerRow row;
    row.handle = m_nextHandle++;
    row.address = std::string(record->address());
    row.record = std::move(record);
    return row;
}

ServerList::Kept ServerList::writeCopy(const ServerRow& row) {
    // A known address keeps its position: the old row's handle entry is dropped because the copy
    // brings its own handle.
    if (const auto existing = findAddress(row.address)) {
        ServerRow& target = m_rows[static_cast<std::size_t>(*existing)];
        m_rowByHandle.erase(target.handle);
        m_rowByAddress.erase(target.address); // its key lies in the record replaced here
        // Counts origin changes: a metaserver row replaced by a row from elsewhere adds 1 (1 - 0),
        // the reverse subtracts 1, and the same origin adds 0.
        m_rowsFromOthers += (row.fromMetaServer ? 0 : 1) - (target.fromMetaServer ? 0 : 1);
        target = row;
        indexRow(*existing);
        return {*existing, false};
    }
    m_rows.push_back(row);
    m_rowsFromOthers += row.fromMetaServer ? 0 : 1;
    indexRow(size() - 1);
    return {size() - 1, true};
}

void ServerList::remove(int first, int count) {
    // An empty range (count 0) is refused as well as one past the end.
    if (first < 0 || count <= 0 || first + count > size())
        throw std::out_of_range("ServerList::remove: rows out of range");
    // Index entries are erased while the rows still exist, before the vector erase destroys them.
    for (int i = first; i < first + count; ++i) {
        const ServerRow& gone = m_rows[static_cast<std::size_t>(i)];
        m_rowByAddress.erase(gone.address);
        m_rowByHandle.erase(gone.handle);
        m_rowsFromOthers -= gone.fromMetaServer ? 0 : 1;
    }
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
    // One pass over the rows behind, however many went.
    for (int i = first; i < size(); ++i) {
        const ServerRow& moved = m_rows[static_cast<std::size_t>(i)];
        // Every remaining row is still indexed, so find() always hits here.
        m_rowByAddress.find(moved.address)->second = i;
        m_rowByHandle.find(moved.handle)->second = i;
    }
}

std::vector<int> ServerList::lastRowsFromOthers(int count) const {
    std::vector<int> rows;
    // Stops once it has collected as many rows as exist from others: asking for 5 when only 2
    // exist ends right after the second is found.
    for (int i = size() - 1; i >= 0 && static_cast<int>(rows.size()) < count &&
                             static_cast<int>(rows.size()) < m_rowsFromOthers;
         --i) {
        if (!m_rows[static_cast<std::size_t>(i)].fromMetaServer)
            rows.push_back(i);
    }
    return rows;
}

void ServerList::setPendingMarks(int row, int marks) {
    m_rows.at(static_cast<std::size_t>(row)).pendingMarks = marks;
}

void ServerList::ageAll() {
    // Fresh becomes AgedOnce; AgedOnce and Expired both become Expired.
    for (ServerRow& row : m_rows)
        row.freshness =
            row.freshness == Freshness::Fresh ? Freshness::AgedOnce : Freshness::Expired;
}

std::vector<int> ServerList::expiredRows() const {
    std::vector<int> rows;
    for (int i = 0; i < size(); ++i) {
        if (m_rows[static_cast<std::size_t>(i)].freshness == Freshness::Expired)
            rows.push_back(i);
    }
    return rows;
}

void ServerList::reorder(const std::vector<int>& order) {
    if (order.size() != m_rows.size())
        throw std::invalid_argument("ServerList::reorder: not a permutation of the rows");
    std::vector<ServerRow> reordered;
    reordered.reserve(m_rows.size());
    for (const int oldRow : order)
        reordered.push_back(std::move(m_rows.at(static_cast<std::size_t>(oldRow))));
    m_rows = std::move(reordered);
    // Same addresses and handles, new positions: update the indexes in place.
    for (int i = 0; i < size(); ++i) {
        const ServerRow& row = m_rows[static_cast<std::size_t>(i)];
        // The rows moved whole with their records, so the address keys still point into live
        // records; only the positions change.
        m_rowByAddress.find(row.address)->second = i;
        m_rowByHandle.find(row.handle)->second = i;
    }
}

void ServerList::truncate(int count) {
    // A negative count or one at or beyond the size leaves the list unchanged.
    if (count < 0 || count >= size())
        return;
    for (int i = count; i < size(); ++i) {
        const ServerRow& row = m_rows[static_cast<std::size_t>(i)];
        m_rowByAddress.erase(row.address);
        m_rowByHandle.erase(row.handle);
        m_rowsFromOthers -= row.fromMetaServer ? 0 : 1;
    }
    m_rows.resize(static_cast<std::size_t>(count));
    shrinkIfSparse();
}

void ServerList::clear() {
    m_rows.clear();
    m_rowByAddress.clear();
    m_rowByHandle.clear();
    m_rowsFromOthers = 0;
    shrinkIfSparse();
}

void ServerList::shrinkIfSparse() {
    // Small lists keep their room; a list a flood once filled gives most of it back.
    constexpr std::size_t kKeptRoom = 1024;
    // For example, capacity 4096 with 1000 rows shrinks (4096 / 4 = 1024 is not below 1000), while
    // 1100 rows keep the room; a capacity of 1024 or less is never shrunk.
    if (m_rows.capacity() <= kKeptRoom || m_rows.capacity() / 4 < m_rows.size())
        return;
    m_rows.shrink_to_fit();
    // rehash(0) lets each map drop to the bucket count its current size needs.
    m_rowByAddress.rehash(0);
    m_rowByHandle.rehash(0);
#if defined(__GLIBC__)
    // The freed records lie scattered in the heap; without this the process keeps them.
    malloc_trim(0);
#endif
}

void ServerList::indexRow(int row) {
    const ServerRow& r = m_rows[static_cast<std::size_t>(row)];
    // The key views the record's address rather than the row's own string, which moves when the
    // vector reallocates while the record stays in place.
    m_rowByAddress[r.record->address()] = row;
    m_rowByHandle[r.handle] = row;
}

} // namespace korvex
