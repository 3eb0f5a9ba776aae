/*
 * Presents one ServerList as a flat Qt table, formatting cells from the raw rows only when a view
 * asks. Each change to the list is wrapped in the matching Qt notification: begin/end insert or
 * remove calls around appends and removals, and dataChanged for rows rewritten in place. Batched
 * writes rewrite known addresses first, then append all new addresses in a single insertion.
 * Sorting, raising favourites and scattered expiry all move rows through permuteRows(), which
 * carries persistent indexes along. The watched address and the favourite test only add roles and
 * repaint rows.
 */
#include "browser/serverlistmodel.h"

#include "browser/servermime.h"
#include "browser/serversort.h"

#include <QMimeData>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvex {

ServerListModel::ServerListModel(ServerListKind kind, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind) {}

int ServerListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int ServerListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kServerColumnCount;
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    // Invalid indexes and indexes with a parent yield an empty value for every role.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto column = static_cast<ServerColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return serverCellDisplay(m_rows.at(index.row()), column);
    case kWatchedRole:
        return isWatched(index.row());
    case kFavouriteRole:
        return isFavourite(index.row());
    case Qt::ToolTipRole:
        if (isWatched(index.row()))
            return QStringLiteral("Waiting for a free slot");
        return {};
    case Qt::AccessibleDescriptionRole: {
        const bool watched = isWatched(index.row());
        // A favourite's description also mentions the wait when the row is watched.
        if (isFavourite(index.row()))
            return watched ? QStringLiteral("Favourite, waiting for a free slot")
                           : QStringLiteral("Favourite");
        if (watched)
            return QStringLiteral("Waiting for a free slot");
        return {};
    }
    case Qt::TextAlignmentRole:
        switch (column) {
        case ServerColumn::Password:
            // Centred in the full list only.
            if (m_kind == ServerListKind::Filtered)
                return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
            return QVariant(Qt::AlignCenter);
        case ServerColumn::Players:
        case ServerColumn::Specs:
        case ServerColumn::Mode:
        case ServerColumn::Status:
        case ServerColumn::GameTime:
            return QVariant(Qt::AlignCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kServerColumnCount)
        return {};
    return QString::fromLatin1(serverColumnCaption(static_cast<ServerColumn>(section)));
}

Qt::ItemFlags ServerListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Read-only rows that can be dragged into the chat line.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList ServerListModel::mimeTypes() const {
    return {QString::fromLatin1(kServerRowMimeType)};
}

QMimeData* ServerListModel::mimeData(const QModelIndexList& indexes) const {
    // One row is dragged at a time (single selection); its first valid cell names it.
    for (const QModelIndex& index : indexes) {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            continue;
        // The caller takes ownership of the returned object.
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kServerRowMimeType),
                      encodeServerRow(serverCells(m_rows.at(index.row()))));
        return data;
    }
    // No valid index among those given: nothing to drag.
    return nullptr;
}

void ServerListModel::setWatchedAddress(std::string address) {
    if (address == m_watchedAddress)
        return;
    // The old row is looked up before the address changes, so both the old and the new row
    // repaint.
    const std::optional<int> before = m_rows.findAddress(m_watchedAddress);
    m_watchedAddress = std::move(address);
    // Roles other than the text change here: views repaint the whole row.
    const auto repaintRow = [this](int row) {
        // No role list is given, so views treat every role of the row as changed.
        emit dataChanged(index(row, 0), index(row, kServerColumnCount - 1));
    };
    if (before)
        repaintRow(*before);
    if (const std::optional<int> after = m_rows.findAddress(m_watchedAddress))
        repaintRow(*after);
}

bool ServerListModel::isWatched(int row) const {
    // An empty watched address matches no row.
    return !m_watchedAddress.empty() && m_rows.at(row).address == m_watchedAddress;
}

std::vector<ServerListModel::AppliedServer>
ServerListModel::applyDatagram(std::vector<ServerRecord> records, bool fromMetaServer) {
    // Rows may not change while an insertion is under way, so known servers are rewritten
    // first and new ones appended after; they are different rows, so the end is the same
    // as taking the records one by one.
    std::vector<AppliedServer> applied;
    applied.reserve(records.size());
    const int oldCount = m_rows.size();
    int firstChanged = oldCount;
    int lastChanged = -1;
    std::vector<ServerRow> added;
    std::unordered_map<std::string_view, int> addedRowOf;
    for (ServerRecord& record : records) {
        // Each record becomes a row under a new handle, so rewriting a known address also changes
        // that address's handle.
        ServerRow row = m_rows.makeRow(std::make_shared<const StoredServer>(record));
        row.fromMetaServer = fromMetaServer;
        // Rewrites widen one changed range: rewrites at rows 7 and 2 give a single change for rows
        // 2 to 7.
        if (const auto known = m_rows.findAddress(row.address)) {
            m_rows.writeCopy(row);
            firstChanged = std::min(firstChanged, *known);
            lastChanged = std::max(lastChanged, *known);
            applied.push_back({*known, std::move(row)});
            continue;
        }
        const auto [slot, isNew] =
            addedRowOf.try_emplace(row.address, oldCount + static_cast<int>(added.size()));
        if (isNew)
            added.push_back(row);
        else
            added[static_cast<std::size_t>(slot->second - oldCount)] = row;
        applied.push_back({slot->second, std::move(row)});
    }
    if (lastChanged >= 0)
        emitRowChanged(firstChanged, lastChanged);
    if (!added.empty()) {
        // The pending rows hold distinct unlisted addresses, so each write appends, landing at
        // exactly the row reserved for it.
        beginInsertRows(QModelIndex(), oldCount, oldCount + static_cast<int>(added.size()) - 1);
        for (const ServerRow& row : added)
            m_rows.writeCopy(row);
        endInsertRows();
    }
    return applied;
}

void ServerListModel::removeRowsDescending(const std::vector<int>& rows) {
    // Rows must come in descending order; each run of consecutive values becomes one removal. For
    // 9, 8, 7, 4, 3, rows 7 to 9 go first, then 3 to 4, and removing the higher run first leaves
    // the lower row numbers valid.
    std::size_t i = 0;
    while (i < rows.size()) {
        const int last = rows[i];
        int first = last;
        while (++i < rows.size() && rows[i] == first - 1)
            first = rows[i];
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
    }
}

void ServerListModel::removeExpiredRows() {
    const std::vector<int> expired = m_rows.expiredRows();
    if (expired.empty())
        return;
    const int count = m_rows.size();
    const int kept = count - static_cast<int>(expired.size());
    // expiredRows() is ascending, so a span equal to the count means no gaps.
    const bool contiguous =
        expired.back() - expired.front() + 1 == static_cast<int>(expired.size());
    // Expired rows that form the tail go in one truncation: with 10 rows and 7, 8, 9 expired, the
    // list is cut to 7.
    if (contiguous && expired.back() == count - 1) {
        beginRemoveRows(QModelIndex(), kept, count - 1);
        m_rows.truncate(kept);
        endRemoveRows();
        return;
    }
    // Scattered rows: move them behind the kept ones (kept rows stay in order), then drop
    // that tail in one removal. One pass instead of one shift of the list per row.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (m_rows.at(i).freshness != Freshness::Expired)
            order.push_back(i);
    }
    // With 5 rows and 1, 3 expired, the order is 0, 2, 4, 1, 3, after which the list is cut to 3
    // rows.
    order.insert(order.end(), expired.begin(), expired.end());
    // Persistent indexes on kept rows follow them; those on expired rows move to the tail and are
    // dropped by the removal.
    permuteRows(order, NoLayoutChangeHint);
    beginRemoveRows(QModelIndex(), kept, count - 1);
    m_rows.truncate(kept);
    endRemoveRows();
}

void ServerListModel::markAllPending() {
    if (m_rows.empty())
        return;
    // Every row gains one marker, then a single change covers the name column of all rows.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.setPendingMarks(i, m_rows.at(i).pendingMarks + 1);
    const int name = static_cast<int>(ServerColumn::Name);
    emit dataChanged(index(0, name), index(m_rows.size() - 1, name), {Qt::DisplayRole});
}

void ServerListModel::addPendingMarks(int row, int count) {
    // A row out of range throws from at() before any signal is sent.
    m_rows.setPendingMarks(row, m_rows.at(row).pendingMarks + count);
    const QModelIndex cell = index(row, static_cast<int>(ServerColumn::Name));
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

int ServerListModel::writeCopy(const ServerRow& row) {
    if (const auto existing = m_rows.findAddress(row.address)) {
        m_rows.writeCopy(row);
        emitRowChanged(*existing, *existing);
        return *existing;
    }
    // The row count is read before the write, because an append lands at that position.
    const int position = m_rows.size();
    beginInsertRows(QModelIndex(), position, position);
    m_rows.writeCopy(row);
    endInsertRows();
    return position;
}

std::vector<int> ServerListModel::writeCopies(const std::vector<ServerRow>& rows) {
    // As in applyDatagram: known addresses first, then the new ones in one insertion; a
    // later copy of the same address overwrites the earlier one where it stands.
    std::vector<int> written;
    written.reserve(rows.size());
    const int oldCount = m_rows.size();
    int firstChanged = oldCount;
    int lastChanged = -1;
    // Pointers into the caller's vector, used only during this call.
    std::vector<const ServerRow*> added;
    std::unordered_map<std::string_view, int> addedRowOf;
    for (const ServerRow& row : rows) {
        if (const auto known = m_rows.findAddress(row.address)) {
            m_rows.writeCopy(row);
            firstChanged = std::min(firstChanged, *known);
            lastChanged = std::max(lastChanged, *known);
            written.push_back(*known);
            continue;
        }
        const auto [slot, isNew] =
            addedRowOf.try_emplace(row.address, oldCount + static_cast<int>(added.size()));
        if (isNew)
            added.push_back(&row);
        else
            added[static_cast<std::size_t>(slot->second - oldCount)] = &row;
        written.push_back(slot->second);
    }
    if (lastChanged >= 0)
        emitRowChanged(firstChanged, lastChanged);
    if (!added.empty()) {
        beginInsertRows(QModelIndex(), oldCount, oldCount + static_cast<int>(added.size()) - 1);
        for (const ServerRow* row : added)
            m_rows.writeCopy(*row);
        endInsertRows();
    }
    return written;
}

void ServerListModel::appendCopies(const std::vector<ServerRow>& rows) {
    std::vector<const ServerRow*> fresh;
    std::unordered_set<std::string_view> seen;
    for (const ServerRow& row : rows) {
        // Listed addresses and repeats within the batch are skipped; unlike writeCopies(), the
        // first copy of a repeated address wins.
        if (!m_rows.findAddress(row.address) && seen.insert(row.address).second)
            fresh.push_back(&row);
    }
    if (fresh.empty())
        return;
    const int first = m_rows.size();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
    for (const ServerRow* row : fresh)
        m_rows.writeCopy(*row);
    endInsertRows();
}

void ServerListModel::clear() {
    // An empty list sends no removal, whose range would otherwise end at -1.
    if (m_rows.empty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    m_rows.clear();
    endRemoveRows();
}

bool ServerListModel::isFavourite(int row) const {
    // Without a favourite test, no row counts as favourite.
    return m_isFavourite && m_isFavourite(m_rows.at(row).address);
}

bool ServerListModel::hasFavouriteFrom(int first) const {
    if (!m_isFavourite)
        return false;
    // A negative start is treated as 0.
    for (int row = std::max(first, 0); row < m_rows.size(); ++row) {
        if (isFavourite(row))
            return true;
    }
    return false;
}

void ServerListModel::raiseFavourites(std::optional<FavouriteSort> sort) {
    const std::vector<int> order = favouritesFirstOrder(m_rows, m_isFavourite, sort);
    // A permutation in ascending order is the identity, so nothing moves and no layout change is
    // sent.
    if (std::is_sorted(order.begin(), order.end()))
        return;
    permuteRows(order, NoLayoutChangeHint);
}

void ServerListModel::repaintAddress(std::string_view address) {
    if (const auto row = m_rows.findAddress(address))
        emit dataChanged(index(*row, 0), index(*row, kServerColumnCount - 1));
}

void ServerListModel::removeAddress(std::string_view address) {
    if (const auto row = m_rows.findAddress(address)) {
        beginRemoveRows(QModelIndex(), *row, *row);
        m_rows.remove(*row, 1);
        endRemoveRows();
    }
}

void ServerListModel::sortRows(ServerColumn column, bool flag) {
    const std::vector<int> order = sortedRowOrder(m_rows, column, flag, m_isFavourite);
    if (std::is_sorted(order.begin(), order.end()))
        return; // already in this order
    permuteRows(order, VerticalSortHint);
}

void ServerListModel::permuteRows(const std::vector<int>& order, LayoutChangeHint hint) {
    emit layoutAboutToBeChanged({}, hint);
    // newRowOf inverts the order: for order 2, 0, 1 it holds 1, 2, 0, so an index on old row 2
    // moves to row 0.
    std::vector<int> newRowOf(order.size());
    for (std::size_t newRow = 0; newRow < order.size(); ++newRow)
        newRowOf[static_cast<std::size_t>(order[newRow])] = static_cast<int>(newRow);
    // Persistent indexes are read before the reorder because their rows still name old positions;
    // the row count does not change, so the new indexes are valid.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.push_back(index(newRowOf[static_cast<std::size_t>(old.row())], old.column()));
    m_rows.reorder(order);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, hint);
}

void ServerListModel::emitRowChanged(int first, int last) {
    // Only the display text changed, across every column of the range.
    emit dataChanged(index(first, 0), index(last, kServerColumnCount - 1), {Qt::DisplayRole});
}

} // namespace korvex
