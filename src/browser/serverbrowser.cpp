/*
 * Drives the server browser, joining the UDP transport, the full and filtered server lists with
 * their selections, the player list and the server marks. Received datagrams go through
 * receiveDatagram: they are decoded, hidden servers are dropped, new addresses are admitted within
 * m_maxListed, and the rest is applied to the full list, with passing rows copied into the
 * filtered list. refresh, run from setRunning, the refresh timer or updateNow, ages and removes
 * expired rows, rebuilds the filtered list and asks the metaserver again. The selected address is
 * kept apart from the row selection, so a server that reappears is selected again and its player
 * list requested.
 */
#include "browser/serverbrowser.h"

#include "browser/packetcodec.h"
#include "common/text.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace korvex {

ServerBrowser::ServerBrowser(DatagramTransport& transport, QObject* parent)
    : QObject(parent), m_transport(transport) {
    m_refreshTimer.setInterval(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ServerBrowser::handleRefreshTimer);
    // The handler captures this; the destructor clears it, so the transport cannot call into a
    // destroyed browser.
    m_transport.setDatagramHandler(
        [this](std::string_view bytes, quint32 senderIpv4) { receiveDatagram(bytes, senderIpv4); });
    // One test serves both lists and reads m_marks at call time, so later favourite changes need
    // no new test.
    const auto isFavourite = [this](std::string_view address) {
        return m_marks.isFavourite(address);
    };
    m_fullList.setFavouriteTest(isFavourite);
    m_filteredList.setFavouriteTest(isFavourite);
}

ServerBrowser::~ServerBrowser() {
    m_transport.setDatagramHandler({});
}

MetaServerDestination ServerBrowser::destination() const {
    // A metaserver configured as loopback is reached at m_localIp instead. Port text that is no
    // number or lies outside 0..65535 gives kFallbackMetaServerPort: "70000" falls back, "27900"
    // gives 27900.
    const quint32 ip = m_metaServerIp == kLoopbackIpv4 ? m_localIp : m_metaServerIp;
    const auto port = parseInt32(m_metaServerPort);
    if (!port || *port < 0 || *port > 65535)
        return {ip, kFallbackMetaServerPort};
    return {ip, static_cast<quint16>(*port)};
}

QString ServerBrowser::listFullNotice(int limit) {
    return QStringLiteral("** Server list full: %1 servers are listed. Reports of new servers "
                          "from senders other than the metaserver are ignored until listed "
                          "servers age out; so many reports may mean that someone floods the "
                          "browser's port with made-up servers.")
        .arg(limit);
}

QString ServerBrowser::listRoomNotice() {
    return QStringLiteral("** Server list has room again: new servers are listed again.");
}

bool ServerBrowser::isMetaServer(quint32 senderIpv4) const {
    // Both the configured address and the derived destination count, so with a loopback metaserver
    // its replies from m_localIp still count as the metaserver's.
    return senderIpv4 == m_metaServerIp || senderIpv4 == destination().ipv4;
}

ServerListModel& ServerBrowser::list(ServerListKind kind) {
    return kind == ServerListKind::Full ? m_fullList : m_filteredList;
}

QItemSelectionModel& ServerBrowser::selection(ServerListKind kind) {
    return kind == ServerListKind::Full ? m_fullSelection : m_filteredSelection;
}

QString ServerBrowser::updateModeCaption() const {
    return m_manualMode ? QStringLiteral("* Manual *") : QStringLiteral("* Automatic *");
}

QString ServerBrowser::filterPanelButtonCaption() const {
    return m_filterPanelShown ? QStringLiteral("Hide Filters") : QStringLiteral("Show Filters");
}

void ServerBrowser::setRunning(bool on) {
    if (on) {
        m_transport.open(m_localPort); // a failure leaves everything as it was
        m_running = true;
        // m_running is set before refresh, because sendToMetaServer refuses to send while it is
        // false.
        refresh();
        m_refreshTimer.start();
        setStateText(QStringLiteral("Browser: ON"));
    } else {
        m_refreshTimer.stop();
        m_transport.close();
        m_running = false;
        setStateText(QStringLiteral("Browser: OFF"));
    }
}

void ServerBrowser::refresh() {
    m_fullList.ageRows();
    // Selected expired rows clear the player list before removal, while their row numbers still
    // refer to them.
    for (const int row : m_fullList.expiredRows()) {
        if (isRowSelected(ServerListKind::Full, row))
            m_playerList.clear();
    }
    // The selected address stays, so a server that comes back is selected again.
    m_fullList.removeExpiredRows();
    // Removing rows may bring the count below m_maxListed, which ends the "list full" state.
    noteRoomAgain();
    // Every remaining row is marked pending until the metaserver reports it again.
    m_fullList.markAllPending();

    m_filteredList.clear();
    // The filtered list is rebuilt only when m_filterOnUpdate is set; otherwise it stays empty and
    // the full list is shown.
    m_filteredActive = m_filterOnUpdate;
    if (m_filteredActive)
        rebuildFilteredList();
    updateCaption();
    showList(m_filteredActive ? ServerListKind::Filtered : ServerListKind::Full);
    emit scrollToSelectionRequested();
    requestServerList();
}

void ServerBrowser::handleRefreshTimer() {
    // Sorting new arrivals, switched on by restoreSort, lasts only until the first timer tick.
    m_sortArrivals = false;
    if (!m_manualMode) {
        refresh();
        return;
    }
    // In manual mode a tick does not refresh: it enables "Update" and stops the timer until
    // updateNow restarts it.
    m_updateButtonEnabled = true;
    m_refreshTimer.stop();
    emit updateButtonsChanged();
}

void ServerBrowser::toggleUpdateMode() {
    if (!m_manualMode) {
        // The running timer's next tick enables the "Update" button and stops.
        m_manualMode = true;
        m_updateButtonVisible = true;
    } else {
        m_manualMode = false;
        m_updateButtonVisible = false;
        m_refreshTimer.start();
    }
    emit updateButtonsChanged();
    emit chatInputFocusRequested();
}

void ServerBrowser::updateNow() {
    m_updateButtonEnabled = false;
    // Restarting the timer puts the next tick a whole interval after this refresh.
    m_refreshTimer.start();
    emit updateButtonsChanged();
    refresh();
    emit chatInputFocusRequested();
}

void ServerBrowser::receiveDatagram(std::string_view bytes, quint32 senderIpv4) {
    if (bytes.size() > kMaxDatagramSize)
        return; // the socket drops these unread
    // An empty datagram is not counted, but it is still decoded, and yields no servers.
    if (!bytes.empty()) {
        m_bytesReceived += bytes.size();
        emit bytesReceivedChanged(m_bytesReceived);
    }
    // A datagram that stopped early still shows what it finished; the socket stays open.
    applyServers(decodeDatagram(bytes).servers, isMetaServer(senderIpv4));
}

void ServerBrowser::admitServers(std::vector<ServerRecord>& servers, bool fromMetaServer) {
    // New addresses of this datagram, counted once each.
    std::unordered_set<std::string> added;
    // Free slots in the full list; it can be negative once metaserver reports have grown the list
    // past the limit.
    int room = m_maxListed - m_fullList.rowCount();
    int toEvict = 0;
    std::size_t kept = 0;
    for (ServerRecord& server : servers) {
        std::string address = server.address();
        // Addresses already added by this datagram count as listed, so a repeated address takes
        // one slot.
        const bool listed = m_fullList.findAddress(address).has_value() || added.count(address) > 0;
        if (!listed) {
            // Example: with m_maxListed 100, 99 rows and three new addresses from the metaserver,
            // the first takes the last slot and the other two set toEvict to 2; from another
            // sender those two would be dropped.
            if (room > 0) {
                --room;
            } else if (!fromMetaServer) {
                // The notice is shown once, until noteRoomAgain clears m_listFull.
                if (!m_listFull) {
                    m_listFull = true;
                    emit systemNotice(listFullNotice(m_maxListed));
                }
                continue;
            } else {
                // A server of another sender gives way; with none left the list grows.
                ++toEvict;
            }
            added.insert(std::move(address));
        }
        // Kept servers are compacted in place in their order; the guard avoids moving a server
        // onto itself.
        if (&servers[kept] != &server)
            servers[kept] = std::move(server);
        ++kept;
    }
    servers.resize(kept);
    if (toEvict == 0)
        return;
    // The last rows of other senders, in as few removals as they allow.
    const std::vector<int> evicted = m_fullList.rows().lastRowsFromOthers(toEvict);
    // Selected evicted rows clear the player list before removal shifts the row numbers.
    for (const int row : evicted) {
        if (isRowSelected(ServerListKind::Full, row))
            m_playerList.clear();
    }
    // Removing from the highest row down keeps the lower row numbers valid.
    m_fullList.removeRowsDescending(evicted);
}

void ServerBrowser::noteRoomAgain() {
    // Only the change from full to not full gives a notice.
    if (!m_listFull || m_fullList.rowCount() >= m_maxListed)
        return;
    m_listFull = false;
    emit systemNotice(listRoomNotice());
}

void ServerBrowser::applyServers(std::vector<ServerRecord> servers, bool fromMetaServer) {
    // Hidden servers go before anything else: they take no slot and are never asked.
    if (m_marks.hiddenCount() > 0) {
        std::erase_if(servers, [this](const ServerRecord& server) {
            return m_marks.isHidden(server.address());
        });
    }
    admitServers(servers, fromMetaServer);
    // Nothing was admitted: the lists, caption and scroll position stay as they are.
    if (servers.empty())
        return;
    const int rowsBefore = m_fullList.rowCount();
    const std::vector<ServerListModel::AppliedServer> applied =
        m_fullList.applyDatagram(std::move(servers), fromMetaServer);
    // A sort is scheduled only when rows were added, not when existing ones were rewritten.
    if (m_sortArrivals && m_fullList.rowCount() > rowsBefore)
        scheduleSort();
    // Favourites are raised only when a row added by this datagram is a favourite.
    if (m_marks.favouriteCount() > 0 && m_fullList.hasFavouriteFrom(rowsBefore))
        raiseFavourites();
    // The copies that pass the filter, with the selection of their full rows at their turn.
    std::vector<ServerRow> copies;
    std::vector<bool> copySelected;
    for (const ServerListModel::AppliedServer& entry : applied) {
        // A copy, because its pending marks may change here and it is moved into copies below.
        ServerRow row = entry.written;
        if (!m_selectedAddress.empty() && row.address == m_selectedAddress) {
            selectRow(ServerListKind::Full, entry.row);
            // A selected server without player data adds two pending marks and asks for its
            // players; one with data shows them at once.
            if (!row.record->hasPlayerData()) {
                row.pendingMarks += 2;
                // A later entry of the same datagram has already rewritten the row.
                if (m_fullList.row(entry.row).handle == row.handle)
                    m_fullList.addPendingMarks(entry.row, 2);
                requestPlayerListOf(*row.record);
            } else {
                m_playerList.showPlayersOf(row.record.get());
            }
        }
        if (m_filteredActive && passesFilter(row, m_filter)) {
            // copySelected runs parallel to copies, so its entry i belongs to the row that
            // writeCopies returns at index i.
            copySelected.push_back(isRowSelected(ServerListKind::Full, entry.row));
            copies.push_back(std::move(row));
        }
    }
    if (!copies.empty()) {
        const int copiesBefore = m_filteredList.rowCount();
        const std::vector<int> copyRows = m_filteredList.writeCopies(copies);
        for (std::size_t i = 0; i < copyRows.size(); ++i) {
            if (copySelected[i])
                selectRow(ServerListKind::Filtered, copyRows[i]);
        }
        if (m_marks.favouriteCount() > 0 && m_filteredList.hasFavouriteFrom(copiesBefore))
            raiseFavourites();
    }
    updateCaption();
    emit scrollToSelectionRequested();
}

void ServerBrowser::sortByColumn(int column) {
    if (column < 0 || column >= kServerColumnCount)
        return;
    // Choosing another column sets the flag to true; choosing the same column again flips it.
    if (column != m_sortColumn) {
        m_sortColumn = column;
        m_sortFlag = true;
    } else {
        m_sortFlag = !m_sortFlag;
    }
    // A sort chosen by the user stops sorting arrivals; m_sortChosen makes raiseFavourites keep
    // this order.
    m_sortArrivals = false;
    m_sortChosen = true;
    sortLists();
    emit sortChanged();
    emit scrollToSelectionRequested();
    emit chatInputFocusRequested();
}

void ServerBrowser::restoreSort(int column, bool flag) {
    if (column < 0 || column >= kServerColumnCount)
        return;
    m_sortColumn = column;
    m_sortFlag = flag;
    m_sortArrivals = true;
    m_sortChosen = true;
    sortLists();
    emit sortChanged();
}

void ServerBrowser::sortLists() {
    const auto sortColumn = static_cast<ServerColumn>(m_sortColumn);
    m_fullList.sortRows(sortColumn, m_sortFlag);
    m_filteredList.sortRows(sortColumn, m_sortFlag);
}

void ServerBrowser::scheduleSort() {
    // Sorts requested within one pass of the event loop become one sort; with this as context the
    // call is dropped if the browser is destroyed first.
    if (m_sortScheduled)
        return;
    m_sortScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sortScheduled = false;
        sortLists();
        emit scrollToSelectionRequested();
    });
}

void ServerBrowser::raiseFavourites() {
    std::optional<FavouriteSort> sort;
    // Without a chosen sort, favourites are raised with no order given.
    if (m_sortChosen)
        sort = FavouriteSort{static_cast<ServerColumn>(m_sortColumn), m_sortFlag};
    m_fullList.raiseFavourites(sort);
    m_filteredList.raiseFavourites(sort);
}

void ServerBrowser::loadServerMarks(std::string path) {
    m_marksPath = std::move(path);
    m_marks.load(m_marksPath); // what cannot be read gives no marks
    raiseFavourites();
    emit serverMarksChanged();
}

void ServerBrowser::saveServerMarks() {
    // A file that cannot be written keeps the marks for this run; the next change tries again.
    if (!m_marksPath.empty() && !m_marks.save(m_marksPath))
        qWarning("Server marks could not be saved to %s", m_marksPath.c_str());
}

bool ServerBrowser::setFavourite(const std::string& address, bool favourite) {
    // An unchanged mark counts as success and writes nothing; a refused change returns false
    // before anything is saved.
    if (m_marks.isFavourite(address) == favourite)
        return true;
    if (!m_marks.setFavourite(address, favourite))
        return false;
    saveServerMarks();
    m_fullList.repaintAddress(address);
    m_filteredList.repaintAddress(address);
    raiseFavourites();
    emit serverMarksChanged();
    emit scrollToSelectionRequested();
    return true;
}

bool ServerBrowser::hideServer(const std::string& address) {
    if (!m_marks.setHidden(address, true))
        return false;
    saveServerMarks();
    // Both the selected row and the remembered address clear the player list; clearing
    // m_selectedAddress stops the server from being selected again.
    if (const auto row = m_fullList.findAddress(address)) {
        if (isRowSelected(ServerListKind::Full, *row))
            m_playerList.clear();
    }
    if (m_selectedAddress == address) {
        m_selectedAddress.clear();
        m_playerList.clear();
    }
    m_fullList.removeAddress(address);
    m_filteredList.removeAddress(address);
    // The removal may free a slot, ending the "list full" state.
    noteRoomAgain();
    updateCaption();
    emit serverMarksChanged();
    return true;
}

void ServerBrowser::unhideServers(const std::vector<std::string>& addresses) {
    bool changed = false;
    for (const std::string& address : addresses) {
        // Addresses that are not hidden are skipped, so only real changes save the marks.
        if (m_marks.isHidden(address) && m_marks.setHidden(address, false))
            changed = true;
    }
    if (!changed)
        return;
    // They come back with the next report.
    saveServerMarks();
    emit serverMarksChanged();
}

void ServerBrowser::setFilterPanelShown(bool shown) {
    if (shown == m_filterPanelShown)
        return;
    m_filterPanelShown = shown;
    emit filterPanelChanged(m_filterPanelShown);
}

void ServerBrowser::handleListClick(ServerListKind kind) {
    const int row = selectedRow(kind);
    // With no row selected the remembered address is forgotten too, so no later datagram selects a
    // server again.
    if (row < 0) {
        m_selectedAddress.clear();
        m_playerList.clear();
        return;
    }
    ServerListModel& model = list(kind);
    m_selectedAddress = model.row(row).address;
    // The clicked row gets one pending mark, while a reappearing selected server gets two in
    // applyServers.
    model.addPendingMarks(row, 1);
    // A copy in the filtered list may hold the handle of a record replaced since; that
    // record is gone, so there is no record to show or ask for.
    std::shared_ptr<const StoredServer> record;
    // The record is found in the full list by handle, because a filtered copy may be out of date.
    if (const auto fullRow = m_fullList.findHandle(model.row(row).handle))
        record = m_fullList.row(*fullRow).record;
    m_playerList.showPlayersOf(record.get());
    if (record)
        requestPlayerListOf(*record);
}

void ServerBrowser::handleListPress(Qt::MouseButton button) {
    if (button != Qt::RightButton && button != Qt::MiddleButton)
        return;
    // Only the full list's selection is cleared; the filtered list keeps its selection.
    m_fullSelection.clear();
    m_selectedAddress.clear();
    m_playerList.clear();
    emit chatInputFocusRequested();
}

// The filtered list is shown and rebuilt whatever m_filterOnUpdate says; the next refresh sets
// m_filteredActive from m_filterOnUpdate again.
void ServerBrowser::filterNow() {
    showList(ServerListKind::Filtered);
    m_filteredActive = true;
    m_filteredList.clear();
    rebuildFilteredList();
    updateCaption();
    emit chatInputFocusRequested();
}

void ServerBrowser::resetFilters() {
    // Only the settings change: the lists are filtered again by filterNow or refresh.
    m_filter = FilterSettings();
    emit filterSettingsChanged();
    emit chatInputFocusRequested();
}

void ServerBrowser::restoreFilterSettings(const FilterSettings& settings) {
    m_filter = settings;
    emit filterSettingsChanged();
}

void ServerBrowser::toggleFilterPanel() {
    m_filterPanelShown = !m_filterPanelShown;
    emit filterPanelChanged(m_filterPanelShown);
    emit chatInputFocusRequested();
}

void ServerBrowser::listRecordHandles() {
    // The player table is reused to show each full row's handle, with "-" as its points; the next
    // showPlayersOf or clear replaces them.
    std::vector<PlayerRow> rows;
    rows.reserve(static_cast<std::size_t>(m_fullList.rowCount()));
    for (int i = 0; i < m_fullList.rowCount(); ++i)
        rows.push_back({std::to_string(m_fullList.row(i).handle), "-"});
    m_playerList.showRows(std::move(rows));
}

void ServerBrowser::requestPlayerList(const std::string& ip, const std::string& portText) {
    // Only player-list requests report a failed send; server-list requests fail silently.
    if (!sendToMetaServer(encodePlayerListRequest(ip, portText)))
        emit logDisplayLine(QStringLiteral("Failed to send!"));
}

bool ServerBrowser::sendToMetaServer(std::string_view bytes) {
    if (!m_running)
        return false; // the socket is closed
    const MetaServerDestination to = destination();
    // send gives -1 on failure; zero accepted bytes counts as a failure too, and neither adds to
    // m_bytesSent.
    if (m_transport.send(to.ipv4, to.port, bytes) <= 0)
        return false;
    m_bytesSent += bytes.size();
    emit bytesSentChanged(m_bytesSent);
    return true;
}

void ServerBrowser::requestServerList() {
    sendToMetaServer(encodeServerListRequest()); // a failure shows as rows ageing out
}

void ServerBrowser::requestPlayerListOf(const StoredServer& record) {
    // Copies: the send may deliver a datagram that replaces the record.
    const std::string ip(record.ip());
    const std::string port(record.port());
    requestPlayerList(ip, port);
}

void ServerBrowser::rebuildFilteredList() {
    // The list was just emptied and the full list has one row per address, so every
    // passing row is a new copy: append them in one insertion.
    std::vector<ServerRow> copies;
    // The selected full row's copy is found again by address after the append and selected in the
    // filtered list.
    int selectedFullRow = selectedRow(ServerListKind::Full);
    std::string selectedCopyAddress;
    for (int i = 0; i < m_fullList.rowCount(); ++i) {
        const ServerRow& row = m_fullList.row(i);
        if (!passesFilter(row, m_filter))
            continue;
        copies.push_back(row);
        if (i == selectedFullRow)
            selectedCopyAddress = row.address;
    }
    m_filteredList.appendCopies(copies);
    if (!selectedCopyAddress.empty()) {
        if (const auto copy = m_filteredList.findAddress(selectedCopyAddress))
            selectRow(ServerListKind::Filtered, *copy);
    }
}

void ServerBrowser::updateCaption() {
    const int all = m_fullList.rowCount();
    QString caption =
        m_filteredActive
            ? QStringLiteral("Active Servers (%1) (%2)").arg(m_filteredList.rowCount()).arg(all)
            : QStringLiteral("Active Servers (%1)").arg(all);
    // Like showList and setStateText, a signal is emitted only when the value actually changes.
    if (caption == m_caption)
        return;
    m_caption = std::move(caption);
    emit captionChanged(m_caption);
}

void ServerBrowser::showList(ServerListKind kind) {
    if (m_shownList == kind)
        return;
    m_shownList = kind;
    emit shownListChanged(kind);
}

void ServerBrowser::setStateText(const QString& text) {
    if (text == m_stateText)
        return;
    m_stateText = text;
    emit stateTextChanged(m_stateText);
}

void ServerBrowser::selectRow(ServerListKind kind, int row) {
    QItemSelectionModel& chosen = selection(kind);
    // ClearAndSelect with Rows selects the whole row alone and also makes it the current index.
    chosen.setCurrentIndex(list(kind).index(row, 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ServerBrowser::isRowSelected(ServerListKind kind, int row) const {
    const QItemSelectionModel& chosen =
        kind == ServerListKind::Full ? m_fullSelection : m_filteredSelection;
    return chosen.isRowSelected(row, QModelIndex());
}

int ServerBrowser::selectedRow(ServerListKind kind) const {
    const QItemSelectionModel& chosen =
        kind == ServerListKind::Full ? m_fullSelection : m_filteredSelection;
    const QModelIndexList selected = chosen.selectedIndexes();
    // Gives -1 when nothing is selected; otherwise the row of the first selected index.
    return selected.isEmpty() ? -1 : selected.first().row();
}

} // namespace korvex
