// The whole server browser against the local metaserver over loopback: the real window, its
// UDP socket and korvex-devserver as a child process. The metaserver's servers stand still
// (one simulated second takes far longer than the test), so the same simulation built here
// says which servers and players the window must show.

#include "app/errorbox.h"
#include "app/mainwindow.h"
#include "browser/serverbrowser.h"
#include "browser/servercells.h"
#include "fakenameserver.h"
#include "metapacket.h"
#include "net/hostlookup.h"
#include "serverprocess.h"
#include "serversimulation.h"
#include "windowtest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <random>
#include <string>

using namespace korvex;

namespace {

// The same count and seed go to the devserver and to the local ServerSimulation, so both build the
// same servers.
constexpr int kServers = 40;
constexpr int kSeed = 7;

using test::child;

// Returns one column's text for every row, in the model's current order.
QStringList cells(const QTreeView* view, ServerColumn c) {
    QStringList texts;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, static_cast<int>(c)).data().toString();
    return texts;
}

// Each row becomes "name|score" from columns 0 and 1, so an empty row of the player list reads
// "|".
QStringList playerRows(const QTreeView* view) {
    QStringList rows;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString() + "|" +
                    model->index(row, 1).data().toString();
    return rows;
}

// Sends datagrams to 127.0.0.1:port from a socket of its own.
void sendDatagrams(std::uint16_t port, const std::vector<std::string>& datagrams) {
    // Plain UDP sends from a fresh socket, closed once every datagram has been passed to sendto.
    // The browser sees these as datagrams from an unknown sender.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& datagram : datagrams)
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    ::close(fd);
}

// Builds one "m" packet for a server at ip, port 5010, holding a single player Ann with the given
// score text. The window lists such a server as ip:5010.
std::string serverEntry(const std::string& ip, const std::string& name, const std::string& score) {
    devserver::PacketWriter player("p");
    player.addText("pn", "Ann");
    player.addText("ps", score);
    devserver::PacketWriter entry("m");
    entry.addText("c", "mc");
    entry.addText("dg", name);
    entry.addText("dc", ip);
    entry.addText("db", "5010");
    entry.addList("p", {player.finish()});
    return entry.finish();
}

// A name ending in '*' marks a row still waiting for its reply. The refresh check below relies on
// this marker.
bool anyPending(const QStringList& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const QString& name) { return name.endsWith(QLatin1Char('*')); });
}

} // namespace

class BrowserEndToEndTest final : public QObject {
    Q_OBJECT

private slots:
    void listsRewritesInPlaceAndShowsPlayers() {
        QStringList errors;
        setErrorBoxHandler([&](QWidget*, const QString& m) { errors << m; });

        // Port 0 lets the child pick its port, which metaPort() then reports. The huge step keeps
        // the simulation still for the whole test. The exit options end the child when the test's
        // stdin closes or after 120 idle seconds.
        test::ServerProcess meta({"--no-chat", "--meta-port", "0", "--meta-servers",
                                  std::to_string(kServers), "--meta-seed", std::to_string(kSeed),
                                  "--meta-step-ms", "100000000", "--meta-loopback-only",
                                  "--exit-on-stdin-eof", "--idle-exit", "120"});
        QVERIFY(meta.metaPort() > 0);
        // A client set to 127.0.0.1 sends to the local host name's address: here loopback.
        test::FakeNameServer names;
        // Local host name lookups answer loopback, so the client's replies reach the child.
        names.answer(localHostName(), "127.0.0.1");

        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Korvex.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The ini points the metaserver at loopback and the child's port, with a primary nickname
        // set.
        file.write("[Servers]\nMetaServer.Adress=127.0.0.1\nMetaServer.Port=" +
                   QByteArray::number(meta.metaPort()) + "\n[Profile]\nNick.Primary=alice\n");
        file.close();
        MainWindow w(AppPaths{ini.toStdString(), dir.path().toStdString()}, 0);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The status panel shows that the browser is running before any list is expected.
        QTRY_COMPARE(child<QLabel>(w, "StatusPanel4")->text(), QStringLiteral("Browser: ON"));

        // Every online server of the simulation, once, with its name and cells.
        const devserver::ServerSimulation simulation(kServers, kSeed);
        QStringList expected;
        for (const devserver::SimulatedServer& s : simulation.servers()) {
            if (s.online)
                expected << QString::fromStdString(s.ip + ":" + std::to_string(s.port));
        }
        expected.sort();
        auto* view = child<QTreeView>(w, "ServerListView");
        // The test waits up to ten seconds for the row count, then compares the sorted addresses
        // so the display order does not matter.
        QTRY_COMPARE_WITH_TIMEOUT(cells(view, ServerColumn::Address).size(), expected.size(),
                                  10000);
        QStringList listed = cells(view, ServerColumn::Address);
        listed.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(child<QGroupBox>(w, "ServerListGroupBox")->title(),
                 QStringLiteral("Active Servers (%1)").arg(expected.size()));
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->text(), QStringLiteral("33"));
        QVERIFY(child<QLabel>(w, "StatusPanel1")->text().toLongLong() > 0);

        // The first online server with players; a click shows it and asks for its players.
        const devserver::SimulatedServer* chosen = nullptr;
        // The test picks a server with at least two players, so the player list shows more than
        // one filled row.
        for (const devserver::SimulatedServer& s : simulation.servers()) {
            if (s.online && s.players.size() >= 2) {
                chosen = &s;
                break;
            }
        }
        QVERIFY(chosen);
        const QString chosenAddress =
            QString::fromStdString(chosen->ip + ":" + std::to_string(chosen->port));
        const QStringList order = cells(view, ServerColumn::Address);
        const int row = static_cast<int>(order.indexOf(chosenAddress));
        QVERIFY(row >= 0);
        QCOMPARE(cells(view, ServerColumn::Name).at(row), QString::fromStdString(chosen->name));
        const QModelIndex cell = view->model()->index(row, static_cast<int>(ServerColumn::Name));
        // The cell is scrolled into view first, so the click at its centre lands on the row.
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        QCOMPARE(w.browser().selectedAddress(), chosenAddress.toStdString());

        QStringList players;
        // The player list always has six rows, and rows past the last player read "|".
        for (std::size_t i = 0; i < 6; ++i) {
            players << (i < chosen->players.size()
                            ? QString::fromStdString(chosen->players[i].name) + "|" +
                                  QString::number(chosen->players[i].score)
                            : QStringLiteral("|"));
        }
        auto* playerList = child<QTreeView>(w, "PlayerListView");
        // The reply rewrites the row where it stands: marker gone, still selected.
        QTRY_COMPARE_WITH_TIMEOUT(cells(view, ServerColumn::Name).at(row),
                                  QString::fromStdString(chosen->name), 10000);
        QCOMPARE(playerRows(playerList), players);
        QCOMPARE(cells(view, ServerColumn::Address), order);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(view->selectionModel()->selectedRows().first().row(), row);

        // A refresh marks every row; the metaserver's answer rewrites each one in place.
        w.browser().refresh();
        QVERIFY(anyPending(cells(view, ServerColumn::Name)));
        QTRY_VERIFY_WITH_TIMEOUT(!anyPending(cells(view, ServerColumn::Name)), 10000);
        QCOMPARE(cells(view, ServerColumn::Address), order);
        QCOMPARE(view->selectionModel()->selectedRows().first().row(), row);
        QCOMPARE(playerRows(playerList), players);
        QCOMPARE(child<QLabel>(w, "StatusPanel0")->text().toInt() > 33, true);
        QVERIFY(errors.isEmpty());
        // The handler captures the local errors list, so it is cleared before that list goes out
        // of scope.
        setErrorBoxHandler({});
    }

    // Nothing a sender puts in a datagram silences the browser: after random and cut
    // datagrams, an oversize one and a report whose score is not a number, a valid report
    // is shown.
    void hostileDatagramsLeaveTheBrowserListening() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Korvex.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Servers]\nMetaServer.Adress=127.0.0.1\nMetaServer.Port=9\n");
        file.close();
        MainWindow w(AppPaths{ini.toStdString(), dir.path().toStdString()}, 0);
        QTRY_VERIFY(w.browser().isRunning());
        // This is the port the browser's own socket listens on, where the hostile datagrams are
        // sent.
        const std::uint16_t port = w.browserBoundPort();

        // A fixed seed sends the same datagrams on every run.
        std::mt19937 random(12345);
        std::vector<std::string> hostile;
        const std::string valid = serverEntry("10.9.0.1", "Kept", "12");
        for (int i = 0; i < 2000; ++i) {
            // Each datagram is 0 to 299 random bytes. Every second one starts with '<', and every
            // third is replaced by a cut prefix of the valid entry.
            std::string bytes(random() % 300, '\0');
            for (char& c : bytes)
                c = static_cast<char>(random());
            if (i % 2 == 0 && !bytes.empty())
                bytes[0] = '<'; // a packet start, so decoding goes further in
            if (i % 3 == 0)
                bytes = valid.substr(0, random() % valid.size()); // cut short
            hostile.push_back(bytes);
        }
        hostile.push_back(std::string(5025, '<'));
        // The score "12x" is not a number, so this server must not appear in the list.
        hostile.push_back(serverEntry("10.9.0.2", "Unreadable", "12x"));
        sendDatagrams(port, hostile);
        // The valid entry is sent after all the hostile ones, so its row proves the browser still
        // reads datagrams.
        sendDatagrams(port, {valid});

        auto* view = child<QTreeView>(w, "ServerListView");
        QTRY_VERIFY(cells(view, ServerColumn::Address).contains(QStringLiteral("10.9.0.1:5010")));
        QVERIFY(!cells(view, ServerColumn::Address).contains(QStringLiteral("10.9.0.2:5010")));
        // The same port shows the socket was not rebound while it handled the hostile datagrams.
        QCOMPARE(w.browserBoundPort(), port);
        // A later entry with score "-4" is listed too, so the browser keeps reading after the
        // flood.
        sendDatagrams(port, {serverEntry("10.9.0.3", "Later", "-4")});
        QTRY_VERIFY(cells(view, ServerColumn::Address).contains(QStringLiteral("10.9.0.3:5010")));
    }
};

QTEST_MAIN(BrowserEndToEndTest)
#include "browser_e2e_test.moc"
