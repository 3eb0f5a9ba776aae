// Favourites first under every column and direction, and the favourite and hidden servers
// in the browser's lists.
#include "browser/serverbrowser.h"
#include "browser/serversort.h"

#include "fakedatagramtransport.h"
#include "serverrows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeRow;
using testing::makeServer;

// Five servers whose cells differ in every column; names A to E.
ServerList fiveServers() {
    // All cells are text because the record fields they fill are assigned these strings directly.
    struct Cells {
        const char *name, *teams, *maxTeams, *specs, *mode, *status, *time, *version, *password;
    };
    const std::vector<Cells> cells = {
        {"alpha", "3", "6", "2", "1", "1", "725", "1.1", ""},
        {"Bravo", "6", "6", "10", "0", "0", "125", "1.0", "YES"},
        {"charlie", "10", "12", "3", "6", "2", "3600", "1.2", ""},
        {"delta", "1", "6", "1", "2", "1", "59", "1.3", "YES"},
        {"echo", "2", "4", "0", "4", "0", "7", "0.9", ""},
    };
    ServerList rows;
    // Handle and host advance by multiplying modulo a prime, so addresses and handles are not in
    // name order. From alpha to echo, hosts run 9, 10, 13, 5, 15 and handles run 7, 12, 14, 1, 5.
    ServerHandle handle = 7;
    int host = 9;
    for (const Cells& c : cells) {
        ServerRecord r = makeServer("10.0.0." + std::to_string(host), "5010", c.name);
        host = host * 3 % 17;
        r.numTeams = c.teams;
        r.maxTeams = c.maxTeams;
        r.numSpectators = c.specs;
        r.gameMode = c.mode;
        r.gameInProgress = c.status;
        r.gameTime = c.time;
        r.version = c.version;
        r.passworded = c.password;
        rows.writeCopy(makeRow(r, handle));
        handle = handle * 5 % 23;
    }
    return rows;
}

// Turns a row order into the upper-cased first letters of the rows' names, so orders compare as
// short strings such as "BDACE".
std::string namesInOrder(const ServerList& rows, const std::vector<int>& order) {
    std::string names;
    for (const int row : order)
        names += static_cast<char>(std::toupper(rows.at(row).record->name()[0]));
    return names;
}

// Collects the addresses of rows whose initial is in letters and returns a predicate holding its
// own copy of them. Any other address is not a favourite.
FavouriteTest favouritesOf(const ServerList& rows, const std::string& letters) {
    std::set<std::string> addresses;
    for (int i = 0; i < rows.size(); ++i) {
        if (letters.find(static_cast<char>(std::toupper(rows.at(i).record->name()[0]))) !=
            std::string::npos)
            addresses.insert(rows.at(i).address);
    }
    return
        [addresses](std::string_view address) { return addresses.count(std::string(address)) > 0; };
}

// The order without favourites, split: favourites as they come in it, then the others.
std::string expectedOrder(const std::string& plain, const std::string& favourites) {
    // A stable split: for plain "ABCDE" and favourites "BD", first collects "BD" and rest collects
    // "ACE", giving "BDACE".
    std::string first, rest;
    for (const char c : plain)
        (favourites.find(c) != std::string::npos ? first : rest) += c;
    return first + rest;
}

TEST(FavouriteSort, FavouritesComeFirstUnderEveryColumnAndDirection) {
    const ServerList rows = fiveServers();
    // The sets run from none to all five; in both of those cases the favourite order must equal
    // the plain one.
    for (const std::string favourites : {"", "D", "BD", "ACE", "ABCDE"}) {
        const FavouriteTest isFavourite = favouritesOf(rows, favourites);
        for (int column = 0; column < kServerColumnCount; ++column) {
            // flag picks the direction; the trace labels true as the first click on a column.
            for (const bool flag : {true, false}) {
                SCOPED_TRACE(std::string(serverColumnCaption(static_cast<ServerColumn>(column))) +
                             (flag ? " first click" : " next click") + ", favourites " +
                             favourites);
                const auto c = static_cast<ServerColumn>(column);
                const std::string plain = namesInOrder(rows, sortedRowOrder(rows, c, flag));
                const std::string sorted =
                    namesInOrder(rows, sortedRowOrder(rows, c, flag, isFavourite));
                // Matching the split plain order means favourites form the leading key, and the
                // column order is kept within each group.
                EXPECT_EQ(sorted, expectedOrder(plain, favourites));
                // The comparator says the same as the sort.
                for (int a = 0; a < rows.size(); ++a) {
                    for (int b = 0; b < rows.size(); ++b) {
                        const bool fa = isFavourite(rows.at(a).address);
                        const bool fb = isFavourite(rows.at(b).address);
                        if (fa != fb) {
                            EXPECT_EQ(
                                compareServerRows(rows.at(a), rows.at(b), c, flag, isFavourite) < 0,
                                fa);
                        }
                    }
                }
            }
        }
    }
}

TEST(FavouriteSort, ByNameBothWays) {
    const ServerList rows = fiveServers();
    const FavouriteTest isFavourite = favouritesOf(rows, "BD");
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, ServerColumn::Name, true, isFavourite)),
              "BDACE");
    // Descending by name keeps favourites first and reverses the order within both groups: D
    // before B, then E, C, A.
    EXPECT_EQ(namesInOrder(rows, sortedRowOrder(rows, ServerColumn::Name, false, isFavourite)),
              "DBECA");
}

TEST(FavouriteSort, RaisingFavouritesLeavesTheOthersAsTheyStand) {
    const ServerList rows = fiveServers();
    const FavouriteTest isFavourite = favouritesOf(rows, "EB");
    // With no sort given, favourites are raised in row order and the rest keep their row order, so
    // favourites E and B give "BE" then "ACD".
    EXPECT_EQ(namesInOrder(rows, favouritesFirstOrder(rows, isFavourite, std::nullopt)), "BEACD");
    // A name sort here reorders only the favourites; the others stay in row order.
    EXPECT_EQ(namesInOrder(rows, favouritesFirstOrder(rows, isFavourite,
                                                      FavouriteSort{ServerColumn::Name, false})),
              "EBACD");
    // An empty predicate marks nothing, so row order comes back unchanged.
    EXPECT_EQ(namesInOrder(rows, favouritesFirstOrder(rows, {}, std::nullopt)), "ABCDE");
}

class ServerMarksInBrowser : public ::testing::Test {
protected:
    ServerMarksInBrowser() {
        browser.setMetaServerAddress(0x0A000001);
        browser.setMetaServerPort("5008");
        browser.setLocalPort(45019);
        browser.setRunning(true);
    }
    static ServerRecord server(const std::string& name, int number) {
        return makeServer("10.1.0." + std::to_string(number), "5010", name);
    }
    QStringList names(ServerListKind kind = ServerListKind::Full) {
        QStringList result;
        ServerListModel& model = browser.list(kind);
        for (int i = 0; i < model.rowCount(); ++i)
            result << model.data(model.index(i, static_cast<int>(ServerColumn::Name))).toString();
        return result;
    }
    // Counts every sent datagram whose bytes contain ip. A player list request carries the
    // server's address as a text field, so each such request is counted.
    std::size_t playerRequestsFor(const std::string& ip) const {
        std::size_t count = 0;
        for (const auto& sent : transport.sent()) {
            if (sent.bytes.find(ip) != std::string::npos)
                ++count;
        }
        return count;
    }
    // The file lives in the fixture's temporary directory, which QTemporaryDir removes when the
    // fixture is destroyed, so each test starts without marks.
    std::string marksPath() const { return dir.filePath("KorvexServers.txt").toStdString(); }

    QTemporaryDir dir;
    testing::FakeDatagramTransport transport;
    // Declared after transport because it is built with a reference to it, and members are
    // constructed in declaration order.
    ServerBrowser browser{transport};
};

TEST_F(ServerMarksInBrowser, AFavouriteStaysFirstAsRowsArriveAndUnderSorts) {
    browser.loadServerMarks(marksPath());
    browser.applyServers({server("alpha", 1), server("bravo", 2), server("charlie", 3)});
    // charlie was applied last, yet marking it moves it to the top.
    ASSERT_TRUE(browser.setFavourite("10.1.0.3:5010", true));
    EXPECT_EQ(names(), (QStringList{"charlie", "alpha", "bravo"}));
    const QModelIndex first = browser.fullList().index(0, static_cast<int>(ServerColumn::Name));
    EXPECT_TRUE(first.data(ServerListModel::kFavouriteRole).toBool());
    EXPECT_EQ(first.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Favourite"));
    EXPECT_FALSE(browser.fullList()
                     .index(1, static_cast<int>(ServerColumn::Name))
                     .data(Qt::AccessibleDescriptionRole)
                     .isValid());
    // A repeated number is a second click on the same column; charlie must stay first after each
    // click.
    for (const int column : {2, 2, 3, 8, 8}) {
        browser.sortByColumn(column);
        EXPECT_EQ(names().first(), QStringLiteral("charlie")) << column;
    }
    // A favourite reported later joins the favourites at the top; others still arrive last.
    ASSERT_TRUE(browser.setFavourite("10.1.0.5:5010", true));
    // echo's address was marked before it was reported, so it arrives as a favourite.
    browser.applyServers({server("delta", 4), server("echo", 5)});
    // The last sort is Address descending (two clicks on it).
    EXPECT_EQ(names().mid(0, 2).join(','), QStringLiteral("echo,charlie"));
    EXPECT_EQ(names().last(), QStringLiteral("delta"));
    // The filtered list too.
    browser.setFilterOnUpdate(true);
    browser.refresh();
    EXPECT_EQ(names(ServerListKind::Filtered).mid(0, 2).join(','),
              QStringLiteral("echo*,charlie*"));
    ASSERT_TRUE(browser.setFavourite("10.1.0.3:5010", false));
    browser.sortByColumn(2);
    // Unmarking charlie leaves echo as the only favourite, so it stays first after the new sort.
    EXPECT_EQ(names(ServerListKind::Filtered).first(), QStringLiteral("echo*"));
}

TEST_F(ServerMarksInBrowser, AHiddenServerStaysOutAndIsNeverAsked) {
    browser.loadServerMarks(marksPath());
    browser.applyServers({server("alpha", 1), server("bravo", 2)});
    // bravo chosen: its players are asked for.
    browser.selection(ServerListKind::Full)
        .select(browser.fullList().index(1, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Selecting bravo and handling the click sends one player request for it, which is the
    // baseline for the later count.
    browser.handleListClick(ServerListKind::Full);
    const std::size_t askedBefore = playerRequestsFor("10.1.0.2");
    ASSERT_EQ(askedBefore, 1u);
    ASSERT_TRUE(browser.hideServer("10.1.0.2:5010"));
    EXPECT_EQ(names(), (QStringList{"alpha"}));
    // Hiding the selected server also clears the selection, and the caption counts only listed
    // servers.
    EXPECT_TRUE(browser.selectedAddress().empty());
    EXPECT_EQ(browser.caption(), QStringLiteral("Active Servers (1)"));
    EXPECT_EQ(browser.hiddenCount(), 1);
    browser.applyServers({server("bravo", 2), server("charlie", 3)});
    EXPECT_EQ(names(), (QStringList{"alpha", "charlie"}));
    // bravo reported again is dropped before any request is sent, so the count does not grow.
    EXPECT_EQ(playerRequestsFor("10.1.0.2"), askedBefore);

    // A hidden server takes no room in a full list.
    browser.setMaxListedServers(2);
    // Two rows are listed against a limit of two; reporting only the hidden bravo must not mark
    // the list full.
    browser.applyServers({server("bravo", 2)}, false);
    EXPECT_FALSE(browser.isListFull());

    // Both marks come back from the file; unhiding lets the next report list it again.
    ASSERT_TRUE(browser.setFavourite("10.1.0.3:5010", true));
    testing::FakeDatagramTransport otherTransport;
    // A second browser on its own transport reads the same file, which proves that both marks were
    // saved there.
    ServerBrowser again(otherTransport);
    again.loadServerMarks(marksPath());
    EXPECT_TRUE(again.isHidden("10.1.0.2:5010"));
    EXPECT_TRUE(again.isFavourite("10.1.0.3:5010"));
    again.unhideServers({"10.1.0.2:5010"});
    EXPECT_EQ(again.hiddenCount(), 0);
    // Once unhidden, bravo is listed by the next report.
    again.applyServers({server("bravo", 2)});
    EXPECT_EQ(again.fullList().rowCount(), 1);
}

} // namespace
} // namespace korvex
