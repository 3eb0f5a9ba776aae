#pragma once
// A table model over one server list: the full list of kept servers, or the filtered
// list of copies. It keeps the rows' raw values and formats cells when asked. Updates keep
// row identity, so the views keep selection and scroll position: a reported server is
// rewritten in place, new rows arrive in one insertion per datagram, and sorting and
// removal move persistent indexes with their rows.

#include "browser/servercells.h"
#include "browser/serverlist.h"
#include "browser/serversort.h"

#include <QAbstractTableModel>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

enum class ServerListKind { Full, Filtered };

class ServerListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The row written for one record of a datagram, as it was written.
    struct AppliedServer {
        int row = 0;
        ServerRow written;
    };

    explicit ServerListModel(ServerListKind kind, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A dragged row travels as its cells under our own MIME type.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // The server whose free slot the user waits for: its row reads true under this role
    // and says so to screen readers and in its tool tip. Empty: none.
    static constexpr int kWatchedRole = Qt::UserRole + 1;
    void setWatchedAddress(std::string address);
    const std::string& watchedAddress() const { return m_watchedAddress; }

    // Favourite rows read true under this role, are described as "Favourite" to screen
    // readers and come first in every sort.
    static constexpr int kFavouriteRole = Qt::UserRole + 2;
    void setFavouriteTest(FavouriteTest isFavourite) { m_isFavourite = std::move(isFavourite); }
    bool isFavourite(int row) const;
    // Whether a row from `first` on is a favourite (rows just appended).
    bool hasFavouriteFrom(int first) const;
    // Moves the favourites to the top, the others keeping their order.
    void raiseFavourites(std::optional<FavouriteSort> sort);
    // A favourite mark changed: its row repaints.
    void repaintAddress(std::string_view address);
    // Drops the row of an address, if listed.
    void removeAddress(std::string_view address);

    ServerListKind kind() const { return m_kind; }
    const ServerList& rows() const { return m_rows; }
    const ServerRow& row(int row) const { return m_rows.at(row); }
    std::optional<int> findAddress(std::string_view address) const {
        return m_rows.findAddress(address);
    }
    std::optional<int> findHandle(ServerHandle handle) const { return m_rows.findHandle(handle); }

    // Keeps every server entry of one datagram, in order: a known address is rewritten in
    // place, new addresses are appended in one insertion. The rows remember whether the
    // metaserver reported them.
    std::vector<AppliedServer> applyDatagram(std::vector<ServerRecord> records,
                                             bool fromMetaServer = true);
    // Drops rows, given last first (room for the metaserver's servers in a full list); each
    // run of neighbours goes in one removal.
    void removeRowsDescending(const std::vector<int>& rows);
    void ageRows() { m_rows.ageAll(); }
    std::vector<int> expiredRows() const { return m_rows.expiredRows(); }
    void removeExpiredRows();
    // One more "*" after every name, in one change notification.
    void markAllPending();
    void addPendingMarks(int row, int count);

    // Writes a copy over the row of its address, or appends it; returns its row.
    int writeCopy(const ServerRow& row);
    // Writes copies in order as writeCopy() would, new addresses appended in one insertion;
    // returns the row of each copy.
    std::vector<int> writeCopies(const std::vector<ServerRow>& rows);
    // Appends copies whose addresses are not listed yet, in one insertion.
    void appendCopies(const std::vector<ServerRow>& rows);
    void clear();

    void sortRows(ServerColumn column, bool flag);

private:
    // Moves rows to new positions (order[newRow] == oldRow), persistent indexes with them.
    void permuteRows(const std::vector<int>& order, LayoutChangeHint hint);
    void emitRowChanged(int first, int last);

    bool isWatched(int row) const;

    ServerListKind m_kind;
    ServerList m_rows;
    std::string m_watchedAddress;
    FavouriteTest m_isFavourite;
};

} // namespace korvex
