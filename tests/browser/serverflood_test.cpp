// The bound on the server list: other senders than the metaserver fill it only up to its
// limit, the metaserver's reports are always taken, and the system channel hears once that
// the list is full and once that it has room again.

#include "browser/serverbrowser.h"

#include "bytes.h"
#include "fakedatagramtransport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::FakeDatagramTransport;
using namespace testbytes;

constexpr quint32 kMetaServerIp = 0x0A000001; // 10.0.0.1
constexpr quint32 kLocalIp = 0xC0A80114;      // 192.168.1.20
constexpr quint32 kStrangerIp = 0x7F000002;   // 127.0.0.2
constexpr quint32 kLoopbackIp = 0x7F000001;
constexpr int kLimit = 3;

struct Server {
    std::string ip;
    std::string name;
};

std::string entry(const Server& s) {
    return packet("m", 4,
                  textField("c", "mc") + textField("IP", s.ip) + textField("Port", "5010") +
                      textField("Name", s.name));
}

// One datagram: an outer packet carrying the servers as embedded packets.
std::string datagram(const std::vector<Server>& servers) {
    std::string fields;
    for (std::size_t i = 0; i < servers.size(); ++i)
        fields += embedded(std::to_string(i), entry(servers[i]));
    return packet("m", static_cast<int>(servers.size()), fields);
}

std::string address(const std::string& ip) {
    return ip + ":5010";
}

class ServerFloodTest : public ::testing::Test {
protected:
    ServerFloodTest() {
        browser.setMetaServerAddress(kMetaServerIp);
        browser.setLocalAddress(kLocalIp);
        browser.setMaxListedServers(kLimit);
        browser.setRunning(true);
    }

    void from(quint32 sender, const std::vector<Server>& servers) {
        transport.deliver(datagram(servers), sender);
    }
    std::vector<std::string> addresses() {
        std::vector<std::string> out;
        for (int i = 0; i < browser.fullList().rowCount(); ++i)
            out.push_back(browser.fullList().row(i).address);
        return out;
    }
    std::string nameAt(const std::string& ip) {
        const auto row = browser.fullList().findAddress(address(ip));
        return row ? std::string(browser.fullList().row(*row).record->name()) : "(not listed)";
    }

    FakeDatagramTransport transport;
    ServerBrowser browser{transport};
    QSignalSpy notices{&browser, &ServerBrowser::systemNotice};
    // Every removal and insertion is told to the views as it happens.
    QAbstractItemModelTester tester{&browser.fullList(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ServerFloodTest, FullListIgnoresNewServersOfOthersButUpdatesListedOnes) {
    from(kStrangerIp, {{"10.9.0.1", "A"}, {"10.9.0.2", "B"}});
    EXPECT_EQ(notices.count(), 0);
    // The limit falls inside this datagram: the first new server fits, the rest do not; a
    // second report of an admitted address in the same datagram still updates it.
    from(kStrangerIp,
         {{"10.9.0.3", "C"}, {"10.9.0.4", "D"}, {"10.9.0.3", "C2"}, {"10.9.0.5", "E"}});
    EXPECT_EQ(addresses(), (std::vector<std::string>{address("10.9.0.1"), address("10.9.0.2"),
                                                     address("10.9.0.3")}));
    EXPECT_EQ(nameAt("10.9.0.3"), "C2");
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), ServerBrowser::listFullNotice(kLimit));
    EXPECT_TRUE(browser.isListFull());

    // Still full: more new servers are ignored without another notice; listed ones change.
    from(kStrangerIp, {{"10.9.0.6", "F"}, {"10.9.0.1", "A2"}});
    EXPECT_EQ(browser.fullList().rowCount(), kLimit);
    EXPECT_EQ(nameAt("10.9.0.1"), "A2");
    EXPECT_EQ(nameAt("10.9.0.6"), "(not listed)");
    EXPECT_EQ(notices.count(), 1);
}

TEST_F(ServerFloodTest, AgeingMakesRoomAndSaysSoOnce) {
    from(kStrangerIp, {{"10.9.0.1", "A"}, {"10.9.0.2", "B"}, {"10.9.0.3", "C"}});
    from(kStrangerIp, {{"10.9.0.4", "D"}});
    ASSERT_EQ(notices.count(), 1);

    browser.refresh();                                         // all aged once
    from(kStrangerIp, {{"10.9.0.1", "A"}, {"10.9.0.4", "D"}}); // A fresh again, D still no room
    EXPECT_EQ(notices.count(), 1);
    browser.refresh(); // B and C expire
    EXPECT_EQ(addresses(), std::vector<std::string>{address("10.9.0.1")});
    ASSERT_EQ(notices.count(), 2);
    EXPECT_EQ(notices.at(1).at(0).toString(), ServerBrowser::listRoomNotice());
    EXPECT_FALSE(browser.isListFull());

    from(kStrangerIp, {{"10.9.0.1", "A"}});
    browser.refresh();
    EXPECT_EQ(notices.count(), 2); // room is said once
    from(kStrangerIp, {{"10.9.0.4", "D"}, {"10.9.0.5", "E"}});
    EXPECT_EQ(browser.fullList().rowCount(), 3);
    EXPECT_EQ(notices.count(), 2);
    // Filling it again is a new episode: said again.
    from(kStrangerIp, {{"10.9.0.6", "F"}});
    EXPECT_EQ(notices.count(), 3);
}

TEST_F(ServerFloodTest, WhoCountsAsTheMetaServer) {
    struct Case {
        const char* what;
        quint32 metaServerIp;
        quint32 sender;
        bool isMetaServer;
    };
    const std::vector<Case> cases = {
        {"the metaserver's address", kMetaServerIp, kMetaServerIp, true},
        {"another address", kMetaServerIp, kStrangerIp, false},
        {"the local address while the metaserver is not loopback", kMetaServerIp, kLocalIp, false},
        {"a loopback metaserver answering from loopback", kLoopbackIp, kLoopbackIp, true},
        {"a loopback metaserver answering from the local address requests go to", kLoopbackIp,
         kLocalIp, true},
        {"another loopback address", kLoopbackIp, kStrangerIp, false},
    };
    for (const Case& c : cases) {
        browser.setMetaServerAddress(c.metaServerIp);
        EXPECT_EQ(browser.isMetaServer(c.sender), c.isMetaServer) << c.what;
    }
}

TEST_F(ServerFloodTest, MetaServerReportsAreAlwaysTakenAndPushOutForgedServers) {
    from(kMetaServerIp, {{"10.1.0.1", "Real 1"}});
    from(kStrangerIp, {{"10.9.0.1", "A"}, {"10.9.0.2", "B"}, {"10.9.0.3", "C"}});
    ASSERT_EQ(addresses(), (std::vector<std::string>{address("10.1.0.1"), address("10.9.0.1"),
                                                     address("10.9.0.2")}));
    ASSERT_EQ(notices.count(), 1);

    // Two new servers of the metaserver in a full list: the last forged rows give way, B
    // for the first and A for the second.
    from(kMetaServerIp, {{"10.1.0.2", "Real 2"}, {"10.1.0.3", "Real 3"}});
    EXPECT_EQ(addresses(), (std::vector<std::string>{address("10.1.0.1"), address("10.1.0.2"),
                                                     address("10.1.0.3")}));
    EXPECT_EQ(browser.fullList().rows().rowsFromOthers(), 0);

    // With no forged server left to give way the metaserver's still come in; the bound is on
    // the others' share.
    from(kMetaServerIp, {{"10.1.0.4", "Real 4"}});
    EXPECT_EQ(browser.fullList().rowCount(), kLimit + 1);
    from(kStrangerIp, {{"10.9.0.4", "D"}});
    EXPECT_EQ(nameAt("10.9.0.4"), "(not listed)");
    EXPECT_EQ(notices.count(), 1);

    // A listed server reported by another sender is updated, and no longer counts as the
    // metaserver's.
    from(kStrangerIp, {{"10.1.0.4", "Forged 4"}});
    EXPECT_EQ(nameAt("10.1.0.4"), "Forged 4");
    EXPECT_EQ(browser.fullList().rows().rowsFromOthers(), 1);
}

TEST_F(ServerFloodTest, ForgedServersBetweenTheMetaServersGiveWayInOneDatagram) {
    browser.setMaxListedServers(4);
    from(kStrangerIp, {{"10.9.0.1", "A"}});
    from(kMetaServerIp, {{"10.1.0.1", "Real 1"}});
    from(kStrangerIp, {{"10.9.0.2", "B"}, {"10.9.0.3", "C"}, {"10.9.0.4", "D"}});
    ASSERT_EQ(addresses(), (std::vector<std::string>{address("10.9.0.1"), address("10.1.0.1"),
                                                     address("10.9.0.2"), address("10.9.0.3")}));
    // The selected forged row goes too; its players go with it.
    browser.fullSelection().select(browser.fullList().index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    browser.handleListClick(ServerListKind::Full);

    from(kMetaServerIp, {{"10.1.0.2", "Real 2"}, {"10.1.0.3", "Real 3"}, {"10.1.0.4", "Real 4"}});
    EXPECT_EQ(addresses(), (std::vector<std::string>{address("10.1.0.1"), address("10.1.0.2"),
                                                     address("10.1.0.3"), address("10.1.0.4")}));
    EXPECT_EQ(browser.playerList().rowCount(), 0);
    EXPECT_FALSE(browser.fullList().findAddress(address("10.9.0.1")));
}

} // namespace
} // namespace korvex
