#pragma once
// The server browser's state and behaviour without widgets: the two server lists and the
// player list as models with their selections, the refresh timer and cycle, the update
// modes, sorting, filtering, the metaserver's address and the byte totals. The window
// places views on the models, uses these selection models, forwards clicks and follows
// the signals.

#include "browser/datagramtransport.h"
#include "browser/playerlist.h"
#include "browser/serverfilter.h"
#include "browser/serverlistmodel.h"
#include "browser/servermarks.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct MetaServerDestination final {
    quint32 ipv4 = 0; // host byte order
    quint16 port = 0;
    bool operator==(const MetaServerDestination&) const = default;
};

class ServerBrowser final : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultLocalPort = 5009;
    static constexpr int kRefreshIntervalMs = 10000;
    static constexpr quint32 kLoopbackIpv4 = 0x7F000001;
    // Where requests go when the port setting is not a number.
    static constexpr quint16 kFallbackMetaServerPort = 5000;
    // Anyone who reaches the browser's port can report servers. Past this many listed
    // servers, new servers from other senders than the metaserver are ignored until ageing
    // makes room; listed servers are still updated, and the metaserver's are always taken.
    static constexpr int kMaxListedServers = 65536;
    static QString listFullNotice(int limit);
    static QString listRoomNotice();

    explicit ServerBrowser(DatagramTransport& transport, QObject* parent = nullptr);
    ~ServerBrowser() override;

    // The metaserver: its IPv4 address, the local host's (used instead when the metaserver
    // is 127.0.0.1) and the port text of the settings, read again for every datagram.
    void setMetaServerAddress(quint32 ipv4) { m_metaServerIp = ipv4; }
    void setLocalAddress(quint32 ipv4) { m_localIp = ipv4; }
    void setMetaServerPort(std::string portText) { m_metaServerPort = std::move(portText); }
    MetaServerDestination destination() const;
    // The local port bound when the browser is switched on (tests use a free one).
    void setLocalPort(quint16 port) { m_localPort = port; }
    // Whether a datagram's sender (IPv4, host order) is the metaserver: its address, or the
    // address requests go to.
    bool isMetaServer(quint32 senderIpv4) const;
    void setMaxListedServers(int limit) { m_maxListed = limit; }
    int maxListedServers() const { return m_maxListed; }
    bool isListFull() const { return m_listFull; }

    ServerListModel& fullList() { return m_fullList; }
    ServerListModel& filteredList() { return m_filteredList; }
    PlayerListModel& playerList() { return m_playerList; }
    QItemSelectionModel& fullSelection() { return m_fullSelection; }
    QItemSelectionModel& filteredSelection() { return m_filteredSelection; }
    ServerListModel& list(ServerListKind kind);
    QItemSelectionModel& selection(ServerListKind kind);

    bool isRunning() const { return m_running; }
    QString stateText() const { return m_stateText; }
    QString caption() const { return m_caption; }
    quint64 bytesSent() const { return m_bytesSent; }
    quint64 bytesReceived() const { return m_bytesReceived; }
    ServerListKind shownList() const { return m_shownList; }
    bool isFilteredListActive() const { return m_filteredActive; }
    const std::string& selectedAddress() const { return m_selectedAddress; }
    int sortColumn() const { return m_sortColumn; }
    bool sortFlag() const { return m_sortFlag; }
    // Whether a column was clicked (or a remembered sort restored) since start.
    bool isSortChosen() const { return m_sortChosen; }
    bool isRefreshTimerActive() const { return m_refreshTimer.isActive(); }

    bool isManualMode() const { return m_manualMode; }
    QString updateModeCaption() const;
    bool isUpdateButtonVisible() const { return m_updateButtonVisible; }
    bool isUpdateButtonEnabled() const { return m_updateButtonEnabled; }

    bool isFilterPanelShown() const { return m_filterPanelShown; }
    QString filterPanelButtonCaption() const;
    const FilterSettings& filterSettings() const { return m_filter; }
    void setFilterSettings(const FilterSettings& settings) { m_filter = settings; }
    // Settings remembered from an earlier run; the panel shows them.
    void restoreFilterSettings(const FilterSettings& settings);
    bool filterOnUpdate() const { return m_filterOnUpdate; }
    void setFilterOnUpdate(bool on) { m_filterOnUpdate = on; }

    // Switches the browser on (bind, refresh at once, start the timer) or off. A failure to
    // bind throws before anything else changes.
    void setRunning(bool on);
    // One refresh cycle: ageing, removal, marking, filtered rebuild, caption, shown list,
    // scrolling, server-list request.
    void refresh();
    void handleRefreshTimer();
    void toggleUpdateMode();
    void updateNow();

    // One received datagram: counted, decoded, its servers shown in one batch. Without a
    // sender it counts as the metaserver's.
    void receiveDatagram(std::string_view bytes) { receiveDatagram(bytes, destination().ipv4); }
    void receiveDatagram(std::string_view bytes, quint32 senderIpv4);
    // The row update for the server entries of one datagram, in order; the servers of other
    // senders only as far as the list has room.
    void applyServers(std::vector<ServerRecord> servers, bool fromMetaServer = true);

    // The user's favourite and hidden servers, kept in a file of their own and saved at
    // every change. Reads the file; a missing or unreadable one gives no marks.
    void loadServerMarks(std::string path);
    bool isFavourite(std::string_view address) const { return m_marks.isFavourite(address); }
    bool isHidden(std::string_view address) const { return m_marks.isHidden(address); }
    int hiddenCount() const { return static_cast<int>(m_marks.hiddenCount()); }
    std::vector<std::string> hiddenServers() const { return m_marks.hiddenSorted(); }
    // False when the marks are full (or the address is not one).
    bool setFavourite(const std::string& address, bool favourite);
    // A hidden server leaves both lists and stays out of them; it is never asked for players.
    bool hideServer(const std::string& address);
    void unhideServers(const std::vector<std::string>& addresses);

    void sortByColumn(int column);
    // A sort remembered from an earlier run: the column and flag as a click left them. The
    // servers of the first list after start are sorted into it as they arrive; after the
    // first timed refresh, or a column click, new rows come at the end as usual.
    void restoreSort(int column, bool flag);
    void setFilterPanelShown(bool shown);
    void handleListClick(ServerListKind kind);
    void handleListPress(Qt::MouseButton button);

    void filterNow();
    void resetFilters();
    void toggleFilterPanel();
    // Lists every kept record's handle in the player list (a hidden diagnostic).
    void listRecordHandles();

    // Sends the player-list request for a server; reports "Failed to send!" on failure.
    void requestPlayerList(const std::string& ip, const std::string& portText);

signals:
    void captionChanged(const QString& caption);
    void stateTextChanged(const QString& text);
    void bytesSentChanged(quint64 total);
    void bytesReceivedChanged(quint64 total);
    void shownListChanged(korvex::ServerListKind kind);
    void updateButtonsChanged();
    void filterPanelChanged(bool shown);
    void filterSettingsChanged();
    void sortChanged();
    // Favourite or hidden servers changed.
    void serverMarksChanged();
    // The views scroll their selected rows fully into view.
    void scrollToSelectionRequested();
    void chatInputFocusRequested();
    // A line for the chat log display ("Failed to send!").
    void logDisplayLine(const QString& line);
    // A notice for the system channel: the list is full, or has room again.
    void systemNotice(const QString& text);

private:
    bool sendToMetaServer(std::string_view bytes);
    // Drops the servers the list has no room for and makes room for the metaserver's.
    void admitServers(std::vector<ServerRecord>& servers, bool fromMetaServer);
    void noteRoomAgain();
    void requestServerList();
    void requestPlayerListOf(const StoredServer& record);
    void rebuildFilteredList();
    void sortLists();
    // Favourites to the top of both lists, sorted among themselves if a sort was chosen.
    void raiseFavourites();
    void saveServerMarks();
    // Sorts once the current loop turn's datagrams are in.
    void scheduleSort();
    void updateCaption();
    void showList(ServerListKind kind);
    void setStateText(const QString& text);
    void selectRow(ServerListKind kind, int row);
    bool isRowSelected(ServerListKind kind, int row) const;
    int selectedRow(ServerListKind kind) const;

    DatagramTransport& m_transport;
    ServerListModel m_fullList{ServerListKind::Full};
    ServerListModel m_filteredList{ServerListKind::Filtered};
    PlayerListModel m_playerList;
    QItemSelectionModel m_fullSelection{&m_fullList};
    QItemSelectionModel m_filteredSelection{&m_filteredList};
    QTimer m_refreshTimer;

    quint32 m_metaServerIp = kLoopbackIpv4;
    quint32 m_localIp = kLoopbackIpv4;
    std::string m_metaServerPort = "5008";
    quint16 m_localPort = kDefaultLocalPort;

    bool m_running = false;
    QString m_stateText = QStringLiteral("Update: OFF");
    QString m_caption = QStringLiteral("Active Servers");
    quint64 m_bytesSent = 0;
    quint64 m_bytesReceived = 0;
    std::string m_selectedAddress;
    int m_sortColumn = 0;
    bool m_sortFlag = false;
    bool m_sortArrivals = false; // a restored sort takes in the first list's servers
    bool m_sortChosen = false;   // by a click or remembered
    ServerMarks m_marks;
    std::string m_marksPath; // empty: not saved
    bool m_sortScheduled = false;
    bool m_manualMode = false;
    bool m_updateButtonVisible = false;
    bool m_updateButtonEnabled = false;
    bool m_filteredActive = false;
    ServerListKind m_shownList = ServerListKind::Full;
    bool m_filterPanelShown = false;
    bool m_filterOnUpdate = false;
    FilterSettings m_filter;
    int m_maxListed = kMaxListedServers;
    bool m_listFull = false; // the notice that says so has been given
};

} // namespace korvex
