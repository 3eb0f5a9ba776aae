#pragma once
// The player list of the selected server: always six rows for a record (names and scores
// taken independently, blank where the record has fewer), empty without one.

#include "browser/serverrecord.h"
#include "browser/storedserver.h"

#include <QAbstractTableModel>

#include <string>
#include <vector>

namespace korvex {

inline constexpr int kPlayerListRowCount = 6;

struct PlayerRow final {
    std::string name;
    std::string points;
    bool operator==(const PlayerRow&) const = default;
};

std::vector<PlayerRow> playerRows(const ServerRecord& record);
std::vector<PlayerRow> playerRows(const StoredServer& record);

class PlayerListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit PlayerListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const std::vector<PlayerRow>& rows() const { return m_rows; }
    // The record's six rows, or none without a record; one reset, so one repaint.
    void showPlayers(const ServerRecord* record);
    void showPlayersOf(const StoredServer* record);
    void showRows(std::vector<PlayerRow> rows);
    void clear() { showRows({}); }

private:
    std::vector<PlayerRow> m_rows;
};

} // namespace korvex
