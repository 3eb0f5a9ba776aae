/*
 * Drives ServerBrowser against a FakeDatagramTransport and calls its slots directly instead of
 * going through real sockets and widgets. The fixture sets the meta-server address, local address
 * and both ports; start() switches the browser on, which opens the transport and sends the first
 * server-list request. report() hands decoded records straight to applyServers, and the tests then
 * read row names, captions, selections and the transport's record of sent datagrams. Names are
 * read from the Name column, so they include the trailing "*" or "**" markers the browser adds.
 * The tests compare those markers as part of the name.
 */
#include "browser/serverbrowser.h"

#include "browser/packetcodec.h"
#include "fakedatagramtransport.h"
#include "serverrows.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::FakeDatagramTransport;
using testing::makeServer;

constexpr quint32 kMetaServerIp = 0x0A000001; // 10.0.0.1
constexpr quint32 kLocalIp = 0xC0A80114;      // 192.168.1.20
constexpr quint32 kLoopbackIp = 0x7F000001;   // 127.0.0.1
// The port the transport must be opened on. The first test checks it through
// transport.localPort().
constexpr quint16 kTestLocalPort = 45009;

ServerRecord server(const std::string& name, int number) {
    return makeServer("10.1.0." + std::to_string(number), "5010", name);
}

// Setting hasPlayerData marks the name and score lists as real player data. Without it the browser
// treats the server's players as unknown.
ServerRecord withPlayers(ServerRecord record, std::vector<std::string> names,
                         std::vector<std::string> scores) {
    record.playerNames = std::move(names);
    record.playerScores = std::move(scores);
    record.hasPlayerData = true;
    return record;
}

class ServerBrowserTest : public ::testing::Test {
protected:
    // All four settings are made before the browser is switched on, so the first request goes to
    // kMetaServerIp on port 5008 and the transport binds kTestLocalPort.
    ServerBrowserTest() {
        browser.setMetaServerAddress(kMetaServerIp);
        browser.setLocalAddress(kLocalIp);
        browser.setMetaServerPort("5008");
        browser.setLocalPort(kTestLocalPort);
    }

    void start() {
        browser.setRunning(true);
        ASSERT_TRUE(browser.isRunning());
    }
    // Skips the transport and the packet decoder and feeds records as if one datagram had carried
    // them all, in the given order.
    void report(std::vector<ServerRecord> records) { browser.applyServers(std::move(records)); }

    QString name(ServerListKind kind, int row) {
        ServerListModel& model = browser.list(kind);
        return model.data(model.index(row, static_cast<int>(ServerColumn::Name))).toString();
    }
    QStringList names(ServerListKind kind = ServerListKind::Full) {
        QStringList result;
        for (int i = 0; i < browser.list(kind).rowCount(); ++i)
            result << name(kind, i);
        return result;
    }
    // What the view does on a left click: select the row, then report the click.
    void click(ServerListKind kind, int row) {
        browser.selection(kind).select(browser.list(kind).index(row, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
        browser.handleListClick(kind);
    }
    // Returns -1 both when no row is selected and when more than one is.
    int selectedRow(ServerListKind kind) {
        const QModelIndexList rows = browser.selection(kind).selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    std::size_t sentCount() const { return transport.sent().size(); }
    const FakeDatagramTransport::Sent& lastSent() const { return transport.sent().back(); }

    FakeDatagramTransport transport;
    // Declared after transport, so the transport is built first and destroyed last. The browser
    // holds it by reference and, as hasHandler shows, registers its receive handler with it on
    // construction.
    ServerBrowser browser{transport};
};

// The caption gains its "(count)" suffix only once the browser is running. stateTextChanged fires
// once for the switch on.
TEST_F(ServerBrowserTest, SwitchingOnBindsRefreshesAndStartsTheTimer) {
    QSignalSpy state(&browser, &ServerBrowser::stateTextChanged);
    QSignalSpy sentTotal(&browser, &ServerBrowser::bytesSentChanged);
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers"));
    EXPECT_TRUE(transport.hasHandler());
    start();

    EXPECT_TRUE(transport.isOpen());
    EXPECT_EQ(transport.localPort(), kTestLocalPort);
    ASSERT_EQ(sentCount(), 1u);
    EXPECT_EQ(lastSent().bytes, encodeServerListRequest());
    EXPECT_EQ(lastSent().ipv4, kMetaServerIp);
    EXPECT_EQ(lastSent().port, 5008);
    // bytesSent adds the size of each datagram the transport accepts, here one server-list
    // request.
    EXPECT_EQ(browser.bytesSent(), encodeServerListRequest().size());
    ASSERT_EQ(sentTotal.count(), 1);
    EXPECT_EQ(sentTotal.at(0).at(0).toULongLong(), encodeServerListRequest().size());
    EXPECT_TRUE(browser.isRefreshTimerActive());
    EXPECT_EQ(browser.stateText(), QStringLiteral("Browser: ON"));
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (0)"));

    browser.setRunning(false);
    EXPECT_FALSE(transport.isOpen());
    EXPECT_FALSE(browser.isRefreshTimerActive());
    EXPECT_EQ(browser.stateText(), QStringLiteral("Browser: OFF"));
    // Closed: requests fail and count nothing.
    browser.refresh();
    EXPECT_EQ(sentCount(), 1u);
    EXPECT_EQ(browser.bytesSent(), encodeServerListRequest().size());
}

TEST_F(ServerBrowserTest, BindFailureLeavesTheBrowserOff) {
    // failOpenWith makes the next open throw. setRunning lets the std::runtime_error through with
    // its text unchanged.
    transport.failOpenWith("winsock.bind failed, error #10048");
    try {
        browser.setRunning(true);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "winsock.bind failed, error #10048");
    }
    EXPECT_FALSE(browser.isRunning());
    EXPECT_EQ(sentCount(), 0u);
    EXPECT_FALSE(browser.isRefreshTimerActive());
    // The state text after a failed start differs from the "Browser: OFF" shown after a normal
    // switch off, and the caption keeps no count.
    EXPECT_EQ(browser.stateText(), QStringLiteral("Update: OFF"));
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers"));
}

// destination() is worked out again for each datagram. A loopback meta-server address is replaced
// by the local address. A port string that is empty, not a number, negative or above 65535 falls
// back to 5000, while 65535 itself is kept.
TEST_F(ServerBrowserTest, DestinationRule) {
    struct Case {
        quint32 metaServer;
        std::string port;
        MetaServerDestination expected;
    };
    const std::vector<Case> cases = {
        {kMetaServerIp, "5008", {kMetaServerIp, 5008}},
        {kLoopbackIp, "5008", {kLocalIp, 5008}}, // the local host's own address
        {kMetaServerIp, "abc", {kMetaServerIp, 5000}},
        {kMetaServerIp, "", {kMetaServerIp, 5000}},
        {kMetaServerIp, "70000", {kMetaServerIp, 5000}},
        {kMetaServerIp, "-1", {kMetaServerIp, 5000}},
        {kMetaServerIp, "65535", {kMetaServerIp, 65535}},
    };
    // Started before the loop, so each refresh really sends and lastSent shows the destination in
    // use.
    start();
    for (const Case& c : cases) {
        browser.setMetaServerAddress(c.metaServer);
        browser.setMetaServerPort(c.port);
        EXPECT_EQ(browser.destination(), c.expected) << c.port;
        // Read again for every datagram.
        browser.refresh();
        EXPECT_EQ(lastSent().ipv4, c.expected.ipv4) << c.port;
        EXPECT_EQ(lastSent().port, c.expected.port) << c.port;
    }
}

// Each refresh first drops servers still marked from the previous refresh, then marks the
// remaining ones, updates the caption, and only then sends the request. Trace: A and B are
// reported and the refresh marks both. Only A answers. The next refresh drops B and marks A,
// giving one row. The third drops A. Counting the request sent by start, that makes four
// datagrams.
TEST_F(ServerBrowserTest, RefreshCycleAgesMarksRemovesThenRequests) {
    start();
    report({server("A", 1), server("B", 2)});
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (2)"));
    browser.refresh();
    EXPECT_EQ(names(), (QStringList{"A*", "B*"}));
    report({server("A", 1)}); // A answers, B stays silent
    EXPECT_EQ(names(), (QStringList{"A", "B*"}));

    // At the moment the request goes out, everything before it is done.
    QStringList namesAtSend;
    QString captionAtSend;
    // onSend runs the callback at the moment a datagram is handed to the transport, so the
    // captured state is whatever the refresh had done before sending.
    transport.onSend([&] {
        namesAtSend = names();
        captionAtSend = browser.caption();
    });
    browser.refresh();
    EXPECT_EQ(namesAtSend, (QStringList{"A*"}));
    EXPECT_EQ(captionAtSend, QStringLiteral("Active Servers (1)"));
    EXPECT_EQ(lastSent().bytes, encodeServerListRequest());

    browser.refresh();
    EXPECT_EQ(names(), QStringList());
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (0)"));
    EXPECT_EQ(sentCount(), 4u);
}

// When the selected server expires, the player list empties but selectedAddress keeps its address.
// When B reports again it comes back as row 1 after A, is selected again, and shows the new
// players.
TEST_F(ServerBrowserTest, SelectedServerGoesAndComesBack) {
    start();
    report({server("A", 1), withPlayers(server("B", 2), {"Ann"}, {"12"})});
    click(ServerListKind::Full, 1);
    EXPECT_EQ(browser.playerList().rowCount(), 6);
    browser.refresh();
    report({server("A", 1)});
    browser.refresh(); // B expires while selected

    EXPECT_EQ(names(), (QStringList{"A*"}));
    EXPECT_EQ(browser.playerList().rowCount(), 0);
    EXPECT_EQ(browser.selectedAddress(), "10.1.0.2:5010");

    report({withPlayers(server("B", 2), {"Bob"}, {"7"})});
    EXPECT_EQ(selectedRow(ServerListKind::Full), 1);
    ASSERT_EQ(browser.playerList().rowCount(), 6);
    EXPECT_EQ(browser.playerList().rows()[0], (PlayerRow{"Bob", "7"}));
    EXPECT_EQ(names(), (QStringList{"A*", "B"}));
}

// A report of the selected server that carries no player data adds the "**" marker. It also sends
// a player-list request with that server's address and port strings, addressed to the meta-server
// rather than to the game server.
TEST_F(ServerBrowserTest, ReportOfTheSelectedServerWithoutPlayersAsksForThem) {
    start();
    report({server("A", 1), server("B", 2)});
    click(ServerListKind::Full, 0);
    const std::size_t before = sentCount();

    report({server("A", 1)});

    EXPECT_EQ(names(), (QStringList{"A**", "B"}));
    ASSERT_EQ(sentCount(), before + 1);
    EXPECT_EQ(lastSent().bytes, encodePlayerListRequest("10.1.0.1", "5010"));
    EXPECT_EQ(lastSent().ipv4, kMetaServerIp);
    EXPECT_EQ(selectedRow(ServerListKind::Full), 0);

    // Within one datagram the last report of the server decides the marker.
    report({server("A", 1), withPlayers(server("A", 1), {"Ann"}, {"3"})});
    EXPECT_EQ(names(), (QStringList{"A", "B"}));
    EXPECT_EQ(browser.playerList().rows()[0], (PlayerRow{"Ann", "3"}));
}

// Clicking a row shows the players already known from its record and still sends a fresh
// player-list request. The port string "port?" is passed on as is, both in selectedAddress and in
// the request.
TEST_F(ServerBrowserTest, RowClickShowsKnownPlayersAndAsksForFreshOnes) {
    start();
    ServerRecord b = withPlayers(server("B", 2), {"Ann", "Bob"}, {"12", "7", "1"});
    b.port = "port?";
    report({server("A", 1), b});
    const std::size_t before = sentCount();

    click(ServerListKind::Full, 1);

    EXPECT_EQ(browser.selectedAddress(), "10.1.0.2:port?");
    EXPECT_EQ(names(), (QStringList{"A", "B*"}));
    ASSERT_EQ(browser.playerList().rowCount(), 6);
    // Two names and three scores: the third score gets a row with an empty name.
    EXPECT_EQ(browser.playerList().rows()[2], (PlayerRow{"", "1"}));
    ASSERT_EQ(sentCount(), before + 1);
    EXPECT_EQ(lastSent().bytes, encodePlayerListRequest("10.1.0.2", "port?"));

    // A click that leaves nothing selected forgets the server.
    browser.selection(ServerListKind::Full).clear();
    browser.handleListClick(ServerListKind::Full);
    EXPECT_EQ(browser.selectedAddress(), "");
    EXPECT_EQ(browser.playerList().rowCount(), 0);
}

// A left press does nothing here. A right or middle press clears the selection, the selected
// address and the player list, and asks for focus on the chat input, once per press.
TEST_F(ServerBrowserTest, RightOrMiddlePressClearsTheSelection) {
    start();
    report({withPlayers(server("A", 1), {"Ann"}, {"1"})});
    QSignalSpy focus(&browser, &ServerBrowser::chatInputFocusRequested);
    click(ServerListKind::Full, 0);

    browser.handleListPress(Qt::LeftButton);
    EXPECT_EQ(selectedRow(ServerListKind::Full), 0);
    EXPECT_EQ(focus.count(), 0);

    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        click(ServerListKind::Full, 0);
        browser.handleListPress(button);
        EXPECT_EQ(selectedRow(ServerListKind::Full), -1);
        EXPECT_EQ(browser.selectedAddress(), "");
        EXPECT_EQ(browser.playerList().rowCount(), 0);
    }
    EXPECT_EQ(focus.count(), 2);
}

// refuseSends makes every send fail. A failed server-list request logs nothing. A failed
// player-list request logs "Failed to send!" once. Neither adds to bytesSent.
TEST_F(ServerBrowserTest, FailedPlayerListRequestSaysFailedToSend) {
    start();
    report({server("A", 1)});
    QSignalSpy log(&browser, &ServerBrowser::logDisplayLine);
    const quint64 sentBefore = browser.bytesSent();
    transport.refuseSends(true);

    browser.refresh(); // a failed server-list request is silent
    EXPECT_EQ(log.count(), 0);
    click(ServerListKind::Full, 0);

    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.at(0).at(0).toString(), QStringLiteral("Failed to send!"));
    EXPECT_EQ(browser.bytesSent(), sentBefore);
    EXPECT_EQ(names(), (QStringList{"A**"})); // the marker stays
}

// In manual mode the Update button is visible. A timer tick enables it and stops the timer without
// sending. updateNow refreshes, disables the button and restarts the timer. Switching back to
// automatic hides the button without refreshing, and the next tick refreshes again. The four
// button signals come from the toggle, the tick, updateNow and the second toggle.
TEST_F(ServerBrowserTest, ManualAndAutomaticUpdateModes) {
    start();
    QSignalSpy buttons(&browser, &ServerBrowser::updateButtonsChanged);
    EXPECT_EQ(browser.updateModeCaption(), QStringLiteral("* Automatic *"));
    EXPECT_FALSE(browser.isUpdateButtonVisible());

    browser.toggleUpdateMode();
    EXPECT_EQ(browser.updateModeCaption(), QStringLiteral("* Manual *"));
    EXPECT_TRUE(browser.isUpdateButtonVisible());
    EXPECT_FALSE(browser.isUpdateButtonEnabled());
    EXPECT_TRUE(browser.isRefreshTimerActive());

    browser.handleRefreshTimer(); // the tick enables "Update" and stops, no refresh
    EXPECT_TRUE(browser.isUpdateButtonEnabled());
    EXPECT_FALSE(browser.isRefreshTimerActive());
    EXPECT_EQ(sentCount(), 1u);

    browser.updateNow();
    EXPECT_FALSE(browser.isUpdateButtonEnabled());
    EXPECT_TRUE(browser.isRefreshTimerActive());
    EXPECT_EQ(sentCount(), 2u);

    browser.toggleUpdateMode(); // back to automatic: no refresh at once
    EXPECT_EQ(browser.updateModeCaption(), QStringLiteral("* Automatic *"));
    EXPECT_FALSE(browser.isUpdateButtonVisible());
    EXPECT_TRUE(browser.isRefreshTimerActive());
    EXPECT_EQ(sentCount(), 2u);
    browser.handleRefreshTimer();
    EXPECT_EQ(sentCount(), 3u);
    EXPECT_EQ(buttons.count(), 4);
}

// In automatic mode a tick runs the same cycle as refresh: A gets its marker and a second request
// goes out. The one captionChanged comes from the report.
TEST_F(ServerBrowserTest, TheTimerRunsTheRefreshCycle) {
    start();
    QSignalSpy caption(&browser, &ServerBrowser::captionChanged);
    report({server("A", 1)});
    EXPECT_EQ(caption.count(), 1);
    // Fire the real timer without waiting ten seconds.
    QMetaObject::invokeMethod(&browser, [&] { browser.handleRefreshTimer(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(names(), (QStringList{"A*"}));
    EXPECT_EQ(sentCount(), 2u);
}

// Sorting applies to both lists and the selection follows its server, so charlie ends up as
// selected row 2. The first click on a column sorts it with sortFlag true, ignoring case, as alpha
// before Bravo shows. A second click on the same column reverses the order, and a third gives the
// first order again.
TEST_F(ServerBrowserTest, ColumnClicksSortBothListsTogether) {
    start();
    browser.setFilterOnUpdate(true);
    browser.refresh();
    report({server("charlie", 1), server("alpha", 2), server("Bravo", 3)});
    ASSERT_EQ(browser.filteredList().rowCount(), 3);
    click(ServerListKind::Full, 0);

    browser.sortByColumn(2);
    EXPECT_EQ(browser.sortColumn(), 2);
    EXPECT_TRUE(browser.sortFlag());
    const QStringList first = names();
    EXPECT_EQ(first, (QStringList{"alpha", "Bravo", "charlie*"}));
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"alpha", "Bravo", "charlie"}));
    EXPECT_EQ(selectedRow(ServerListKind::Full), 2);

    browser.sortByColumn(2);
    EXPECT_FALSE(browser.sortFlag());
    EXPECT_EQ(names(), (QStringList{"charlie*", "Bravo", "alpha"}));
    browser.sortByColumn(2);
    EXPECT_EQ(names(), first); // three clicks: the order of the first
    // A different column starts again with sortFlag true. Column 10 is out of range and leaves the
    // sort column unchanged.
    browser.sortByColumn(8);
    EXPECT_EQ(browser.sortColumn(), 8);
    EXPECT_TRUE(browser.sortFlag());
    browser.sortByColumn(10); // no such column
    EXPECT_EQ(browser.sortColumn(), 8);
    // New rows arrive at the end, unsorted.
    report({server("aardvark", 4)});
    EXPECT_EQ(names().last(), QStringLiteral("aardvark"));
}

// filterNow filters at once and shows the filtered list. The surrounding spaces in " alp " do not
// stop it from matching "Alpha Server". The caption then shows the filtered count followed by the
// full count.
TEST_F(ServerBrowserTest, FilterNowShowsTheFilteredListUntilTheNextCycle) {
    start();
    report({server("Alpha Server", 1), server("Beta", 2), server("Gamma", 3)});
    FilterSettings filter;
    filter.name = " alp ";
    browser.setFilterSettings(filter);
    QSignalSpy shown(&browser, &ServerBrowser::shownListChanged);

    browser.filterNow();
    EXPECT_EQ(browser.shownList(), ServerListKind::Filtered);
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"Alpha Server"}));
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (1) (3)"));

    // With filter-on-update off, the next refresh goes back to the full list and empties the
    // filtered one. That makes two shownListChanged signals in all.
    browser.refresh(); // "Filter List On Update" is off
    EXPECT_EQ(browser.shownList(), ServerListKind::Full);
    EXPECT_EQ(browser.filteredList().rowCount(), 0);
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (3)"));
    EXPECT_EQ(shown.count(), 2);
}

// With filter-on-update on, the filter first takes effect at a refresh, not when settings change
// or reports arrive.
TEST_F(ServerBrowserTest, FilterOnUpdateKeepsStaleCopiesUntilTheNextCycle) {
    start();
    FilterSettings filter;
    filter.name = "alp";
    browser.setFilterSettings(filter);
    browser.setFilterOnUpdate(true);
    report({server("Alpha", 1), server("Beta", 2)});
    EXPECT_EQ(browser.filteredList().rowCount(), 0); // not active before a cycle
    browser.refresh();
    EXPECT_EQ(browser.shownList(), ServerListKind::Filtered);
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"Alpha*"}));

    // The Alpha copy no longer passes the filter once the server is renamed, but it stays and
    // keeps its old cells. Alpine passes and is appended. The caption reads (2) for the filtered
    // list and (3) for the full one: Renamed, Beta and Alpine.
    report({server("Renamed", 1), server("Alpine", 3)});
    // The copy that no longer passes keeps its last cells; a new passing server is appended.
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"Alpha*", "Alpine"}));
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (2) (3)"));

    // Beta was still marked from the last refresh, so this refresh drops it. Re-filtering leaves
    // only Alpine, so the counts become (1) and (2).
    browser.refresh(); // Beta, silent for a whole interval, goes too
    EXPECT_EQ(names(), (QStringList{"Renamed*", "Alpine*"}));
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"Alpine*"}));
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (1) (2)"));
}

// Selecting a server in the full list also selects its copy in the filtered list. A later report
// of that server selects the copy again even after the filtered selection has been cleared.
TEST_F(ServerBrowserTest, SelectedServerIsSelectedInTheFilteredListToo) {
    start();
    report({server("Alpha", 1), server("Beta", 2), server("Alpine", 3)});
    click(ServerListKind::Full, 2);
    FilterSettings filter;
    filter.name = "alp";
    browser.setFilterSettings(filter);
    browser.filterNow();
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"Alpha", "Alpine*"}));
    EXPECT_EQ(selectedRow(ServerListKind::Filtered), 1);
    // A row update of the selected server selects its copy as well.
    browser.selection(ServerListKind::Filtered).clear();
    report({server("Alpine", 3)});
    EXPECT_EQ(selectedRow(ServerListKind::Filtered), 1);
}

// Once the record is replaced, the filtered copy points at a record that no longer exists.
// Clicking it sets the address and the marker but shows no players and sends no request.
TEST_F(ServerBrowserTest, CopyOfAReplacedRecordHasNoRecordBehindIt) {
    start();
    report({withPlayers(server("Alpha", 1), {"Ann"}, {"1"})});
    FilterSettings filter;
    filter.name = "alp";
    browser.setFilterSettings(filter);
    browser.filterNow();
    report({server("Renamed", 1)}); // the copy keeps the old record's handle
    const std::size_t before = sentCount();

    click(ServerListKind::Filtered, 0);

    EXPECT_EQ(browser.selectedAddress(), "10.1.0.1:5010");
    EXPECT_EQ(names(ServerListKind::Filtered), (QStringList{"Alpha*"}));
    EXPECT_EQ(browser.playerList().rowCount(), 0);
    EXPECT_EQ(sentCount(), before);

    // A current copy leads to its record.
    browser.filterNow();
    filter.name.clear();
    browser.setFilterSettings(filter);
    browser.filterNow();
    click(ServerListKind::Filtered, 0);
    EXPECT_EQ(browser.playerList().rowCount(), 6);
    EXPECT_EQ(sentCount(), before + 1);
}

// Datagrams from 1 to kMaxDatagramSize bytes are counted, and each one signals
// bytesReceivedChanged. An empty datagram and an oversized one are not counted and do not signal,
// so there are two signals. None of them closes the transport.
TEST_F(ServerBrowserTest, ReceivedDatagramsAreCountedAndNeverCloseTheSocket) {
    start();
    QSignalSpy received(&browser, &ServerBrowser::bytesReceivedChanged);
    // Not directory packets: no rows, whatever the decoder makes of them.
    transport.deliver(std::string(200, 'h'));
    EXPECT_EQ(browser.bytesReceived(), 200u);
    transport.deliver(std::string());
    EXPECT_EQ(browser.bytesReceived(), 200u);
    transport.deliver(std::string(kMaxDatagramSize, 'h'));
    EXPECT_EQ(browser.bytesReceived(), 200u + kMaxDatagramSize);
    transport.deliver(std::string(kMaxDatagramSize + 1, 'h'));
    EXPECT_EQ(browser.bytesReceived(), 200u + kMaxDatagramSize);
    EXPECT_EQ(received.count(), 2);
    EXPECT_EQ(browser.fullList().rowCount(), 0);
    EXPECT_TRUE(transport.isOpen());
}

// resetFilters restores the default settings, where passworded is PartiallyChecked, and signals
// filterSettingsChanged once. It does not filter again, so the filtered list stays shown. Each
// reset and each panel toggle asks for focus on the chat input, which gives three requests.
TEST_F(ServerBrowserTest, ResetFiltersAndTheFilterPanel) {
    start();
    report({server("Alpha", 1), server("Beta", 2)});
    FilterSettings filter;
    filter.name = "alp";
    filter.nameNot = true;
    filter.playersIndex = 3;
    filter.gameModeIndex = 2;
    filter.scoreModeIndex = 1;
    filter.statusIndex = 2;
    filter.passworded = Qt::Checked;
    filter.fullServer = Qt::Unchecked;
    browser.setFilterSettings(filter);
    browser.filterNow();
    QSignalSpy changed(&browser, &ServerBrowser::filterSettingsChanged);
    QSignalSpy focus(&browser, &ServerBrowser::chatInputFocusRequested);

    browser.resetFilters();
    EXPECT_EQ(browser.filterSettings(), FilterSettings{});
    EXPECT_EQ(browser.filterSettings().passworded, Qt::PartiallyChecked);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(browser.shownList(), ServerListKind::Filtered); // nothing re-filtered
    EXPECT_EQ(browser.filteredList().rowCount(), 0);

    QSignalSpy panel(&browser, &ServerBrowser::filterPanelChanged);
    EXPECT_EQ(browser.filterPanelButtonCaption(), QStringLiteral("Show Filters"));
    browser.toggleFilterPanel();
    EXPECT_TRUE(browser.isFilterPanelShown());
    EXPECT_EQ(browser.filterPanelButtonCaption(), QStringLiteral("Hide Filters"));
    browser.toggleFilterPanel();
    EXPECT_FALSE(browser.isFilterPanelShown());
    EXPECT_EQ(browser.filterPanelButtonCaption(), QStringLiteral("Show Filters"));
    EXPECT_EQ(panel.count(), 2);
    EXPECT_EQ(focus.count(), 3);
}

// server(..., i) with i = 0 to 6 gives seven addresses, and only the first two are named Alpha.
// After the refresh the caption reads (2) matches of (7).
TEST_F(ServerBrowserTest, CaptionCountsBothLists) {
    start();
    std::vector<ServerRecord> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back(server(i < 2 ? "Alpha" : "Beta", i));
    report(std::move(seven));
    FilterSettings filter;
    filter.name = "alp";
    browser.setFilterSettings(filter);
    browser.setFilterOnUpdate(true);
    browser.refresh();
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (2) (7)"));
}

// listRecordHandles puts one row per full-list record into the player list. The name column holds
// the handle as a decimal number and the points column holds "-".
TEST_F(ServerBrowserTest, DiagnosticListsEveryRecordHandle) {
    start();
    report({server("A", 1), server("B", 2)});
    browser.listRecordHandles();
    const std::vector<PlayerRow>& rows = browser.playerList().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, std::to_string(browser.fullList().row(0).handle));
    EXPECT_EQ(rows[1].points, "-");
}

} // namespace
} // namespace korvex
