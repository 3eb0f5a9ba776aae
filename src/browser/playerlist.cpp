/*
 * Builds the player table of the selected server and serves it to Qt views as two columns, "Name"
 * and "Points". Both playerRows overloads always give six rows, filling names and points by index
 * independently of each other. The model replaces all its rows at once through showRows, which
 * showPlayers, showPlayersOf and clear all go through.
 */
#include "browser/playerlist.h"

#include "browser/servercells.h"

#include <utility>

namespace korvex {

std::vector<PlayerRow> playerRows(const ServerRecord& record) {
    // Rows start empty, so an index past either vector leaves that cell blank: three names and
    // five scores give five rows with points, three with names.
    std::vector<PlayerRow> rows(kPlayerListRowCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < record.playerNames.size())
            rows[i].name = record.playerNames[i];
        if (i < record.playerScores.size())
            rows[i].points = record.playerScores[i];
    }
    return rows;
}

std::vector<PlayerRow> playerRows(const StoredServer& record) {
    std::vector<PlayerRow> rows(kPlayerListRowCount);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Unlike the ServerRecord overload, no bound is checked here; every index 0..5 goes to the
        // record's own accessors.
        rows[i].name = record.playerName(i);
        rows[i].points = record.playerScore(i);
    }
    return rows;
}

PlayerListModel::PlayerListModel(QObject* parent) : QAbstractTableModel(parent) {}

int PlayerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PlayerListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant PlayerListModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes of another model, out of range or with a parent, so m_rows below is only
    // read within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PlayerRow& row = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return displayText(index.column() == 0 ? row.name : row.points);
    if (role == Qt::TextAlignmentRole)
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignCenter);
    return {};
}

QVariant PlayerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("Name");
    if (section == 1)
        return QStringLiteral("Points");
    return {};
}

void PlayerListModel::showPlayers(const ServerRecord* record) {
    showRows(record ? playerRows(*record) : std::vector<PlayerRow>());
}

void PlayerListModel::showPlayersOf(const StoredServer* record) {
    showRows(record ? playerRows(*record) : std::vector<PlayerRow>());
}

void PlayerListModel::showRows(std::vector<PlayerRow> rows) {
    // The swap sits between begin and end of one reset, so views re-read every row once and never
    // see m_rows half replaced.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace korvex
