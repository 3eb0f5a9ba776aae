// The server browser's widgets as a player uses them: header clicks sort both lists, a
// selected server stays selected while reports arrive, its players are shown, the buttons
// and the filter panel work, all with the mouse and the keyboard.

#include "browser/packetcodec.h"
#include "browser/serverbrowser.h"
#include "browser/ui/browserpanel.h"
#include "browser/ui/serverlistview.h"
#include "fakedatagramtransport.h"
#include "serverrows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

using namespace korvex;
using korvex::testing::FakeDatagramTransport;
using korvex::testing::makeServer;

namespace {

ServerRecord server(const std::string& name, int number, const std::string& players) {
    ServerRecord record = makeServer("10.1.0." + std::to_string(number), "5010", name);
    record.numTeams = players.substr(0, players.find('/'));
    record.maxTeams = players.substr(players.find('/') + 1);
    return record;
}

ServerRecord withPlayers(ServerRecord record, std::vector<std::string> names,
                         std::vector<std::string> scores) {
    record.playerNames = std::move(names);
    record.playerScores = std::move(scores);
    record.hasPlayerData = true;
    return record;
}

template <typename T> T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

// The cells of one column, top to bottom, as the view shows them.
QStringList column(const QTreeView* view, ServerColumn c) {
    QStringList cells;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        cells << model->index(row, static_cast<int>(c)).data().toString();
    return cells;
}

QStringList playerRows(const QTreeView* view) {
    QStringList rows;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString() + "|" +
                    model->index(row, 1).data().toString();
    return rows;
}

int selectedRow(const QTreeView* view) {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

void clickHeader(QTreeView* view, ServerColumn c) {
    QHeaderView* header = view->header();
    const int section = static_cast<int>(c);
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void clickRow(QTreeView* view, int row, Qt::MouseButton button = Qt::LeftButton) {
    const QModelIndex cell = view->model()->index(row, static_cast<int>(ServerColumn::Name));
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), button, {}, view->visualRect(cell).center());
}

} // namespace

class BrowserPanelTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeDatagramTransport> m_transport;
    std::unique_ptr<ServerBrowser> m_browser;
    std::unique_ptr<BrowserPanel> m_panel;

    QTreeView* fullView() const { return child<QTreeView>(*m_panel, "ServerListView"); }
    QTreeView* filteredView() const {
        return child<QTreeView>(*m_panel, "Filtered_ServerListView");
    }
    QTreeView* playerList() const { return child<QTreeView>(*m_panel, "PlayerListView"); }

    // Three servers with free slots 3, 0 and 5, reported in one datagram.
    void reportThree() {
        m_browser->applyServers(
            {server("Bravo", 1, "3/6"), server("alpha", 2, "6/6"), server("Charlie", 3, "1/6")});
    }

private slots:
    void init() {
        m_transport = std::make_unique<FakeDatagramTransport>();
        m_browser = std::make_unique<ServerBrowser>(*m_transport);
        m_browser->setMetaServerAddress(0x0A000001);
        m_browser->setLocalPort(0);
        m_panel = std::make_unique<BrowserPanel>(*m_browser);
        m_panel->resize(760, 300);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        m_browser->setRunning(true);
    }
    void cleanup() {
        m_panel.reset();
        m_browser.reset();
        m_transport.reset();
    }

    void showsTheTenColumnsAndTheStartState() {
        QStringList captions;
        for (int c = 0; c < kServerColumnCount; ++c)
            captions << fullView()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"#", "P", "Name", "Players", "Specs", "Mode", "Status",
                                        "GameTime", "Address", "Version"}));
        QVERIFY(fullView()->isVisible());
        QVERIFY(!filteredView()->isVisible());
        QCOMPARE(m_panel->title(), QStringLiteral("Active Servers (0)"));
        QCOMPARE(child<QPushButton>(*m_panel, "ToggleUpdateButton")->text(),
                 QStringLiteral("* Automatic *"));
        QVERIFY(!child<QPushButton>(*m_panel, "ManualUpdateButton")->isVisible());
        QVERIFY(!child<QPushButton>(*m_panel, "Button2")->isVisible());
        QCOMPARE(child<QPushButton>(*m_panel, "ToggleFiltersButton")->text(),
                 QStringLiteral("Show Filters"));
        QVERIFY(!child<QWidget>(*m_panel, "FilterPanel")->isVisible());
        QCOMPARE(playerList()->width(), 166);
        QCOMPARE(fullView()->header()->sectionSize(static_cast<int>(ServerColumn::Name)), 110);
        QCOMPARE(fullView()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(fullView()->selectionBehavior(), QAbstractItemView::SelectRows);

        m_panel->hideHandleColumn();
        QVERIFY(fullView()->isColumnHidden(0));
        QVERIFY(filteredView()->isColumnHidden(0));
    }

    // Header clicks, as the table of directions has them: "Players" first puts the most free
    // slots first, "Name" sorts A to Z without regard to case; a second click reverses and a
    // third gives the first order again.
    void headerClicksSortBothDirections() {
        reportThree();
        QCOMPARE(m_panel->title(), QStringLiteral("Active Servers (3)"));
        const QStringList mostFreeFirst{"Charlie*", "Bravo*", "alpha*"};
        m_browser->refresh(); // every name gets its pending marker; order unchanged

        clickHeader(fullView(), ServerColumn::Players);
        QCOMPARE(column(fullView(), ServerColumn::Name), mostFreeFirst);
        QCOMPARE(fullView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        clickHeader(fullView(), ServerColumn::Players);
        QCOMPARE(column(fullView(), ServerColumn::Name),
                 (QStringList{"alpha*", "Bravo*", "Charlie*"}));
        QCOMPARE(fullView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(fullView(), ServerColumn::Players);
        QCOMPARE(column(fullView(), ServerColumn::Name), mostFreeFirst);

        clickHeader(fullView(), ServerColumn::Name);
        QCOMPARE(column(fullView(), ServerColumn::Name),
                 (QStringList{"alpha*", "Bravo*", "Charlie*"}));
        QCOMPARE(fullView()->header()->sortIndicatorSection(),
                 static_cast<int>(ServerColumn::Name));
        QCOMPARE(fullView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(fullView(), ServerColumn::Name);
        QCOMPARE(column(fullView(), ServerColumn::Name),
                 (QStringList{"Charlie*", "Bravo*", "alpha*"}));

        // Rows reported after a sort are appended until the next click.
        m_browser->applyServers({server("Aardvark", 4, "2/2")});
        QCOMPARE(column(fullView(), ServerColumn::Name).last(), QStringLiteral("Aardvark"));
    }

    // A click selects a server and shows its known players at once; a new report of it
    // rewrites its row in place, keeps the selection and shows the players it brings.
    void selectionAndPlayersSurviveUpdates() {
        m_browser->applyServers({server("Bravo", 1, "3/6"),
                                 withPlayers(server("alpha", 2, "2/6"), {"Ann", "Bob"}, {"12"}),
                                 server("Charlie", 3, "1/6")});
        const std::size_t sentBefore = m_transport->sent().size();
        clickRow(fullView(), 1);
        QCOMPARE(selectedRow(fullView()), 1);
        QCOMPARE(m_browser->selectedAddress(), std::string("10.1.0.2:5010"));
        QCOMPARE(playerRows(playerList()), (QStringList{"Ann|12", "Bob|", "|", "|", "|", "|"}));
        // One player-list request for that server; its name shows the pending marker.
        QCOMPARE(m_transport->sent().size(), sentBefore + 1);
        QCOMPARE(m_transport->sent().back().bytes, encodePlayerListRequest("10.1.0.2", "5010"));
        QCOMPARE(column(fullView(), ServerColumn::Name).at(1), QStringLiteral("alpha*"));

        // The reply: the row is rewritten where it stands, still selected, marker gone.
        m_browser->applyServers(
            {server("Delta", 4, "0/4"),
             withPlayers(server("alpha", 2, "3/6"), {"Ann", "Bob", "Cy"}, {"14", "-3", "7"})});
        QCOMPARE(column(fullView(), ServerColumn::Name),
                 (QStringList{"Bravo", "alpha", "Charlie", "Delta"}));
        QCOMPARE(column(fullView(), ServerColumn::Players).at(1), QStringLiteral("3/6"));
        QCOMPARE(selectedRow(fullView()), 1);
        QCOMPARE(playerRows(playerList()),
                 (QStringList{"Ann|14", "Bob|-3", "Cy|7", "|", "|", "|"}));

        // A sort moves the selection with its row.
        clickHeader(fullView(), ServerColumn::Players);
        QCOMPARE(column(fullView(), ServerColumn::Name),
                 (QStringList{"Charlie", "Delta", "Bravo", "alpha"}));
        QCOMPARE(selectedRow(fullView()), 3);

        // A report without players for the selected server asks for them again.
        const std::size_t sentBeforeReport = m_transport->sent().size();
        m_browser->applyServers({server("alpha", 2, "4/6")});
        QCOMPARE(selectedRow(fullView()), 3);
        QCOMPARE(column(fullView(), ServerColumn::Name).at(3), QStringLiteral("alpha**"));
        QCOMPARE(m_transport->sent().size(), sentBeforeReport + 1);
    }

    // The right (and middle) button clears the selection, the remembered server and the
    // player list, and hands the keyboard to the chat line.
    void rightAndMiddlePressClearTheSelection() {
        for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            m_browser->applyServers({withPlayers(server("alpha", 2, "2/6"), {"Ann"}, {"1"}),
                                     server("Bravo", 1, "3/6")});
            clickRow(fullView(), 0);
            QCOMPARE(selectedRow(fullView()), 0);
            QCOMPARE(playerRows(playerList()).first(), QStringLiteral("Ann|1"));
            int focusRequests = 0;
            const auto counted = connect(m_browser.get(), &ServerBrowser::chatInputFocusRequested,
                                         this, [&] { ++focusRequests; });
            clickRow(fullView(), 1, button);
            disconnect(counted);
            QCOMPARE(selectedRow(fullView()), -1);
            QVERIFY(m_browser->selectedAddress().empty());
            QCOMPARE(playerList()->model()->rowCount(), 0);
            QCOMPARE(focusRequests, 1);
        }
    }

    // A click below the last row selects nothing: no server is remembered, no players shown.
    void clickOnNoRowClearsTheChoice() {
        m_browser->applyServers({withPlayers(server("alpha", 2, "2/6"), {"Ann"}, {"1"})});
        clickRow(fullView(), 0);
        QCOMPARE(playerList()->model()->rowCount(), 6);
        const QRect lastRow = fullView()->visualRect(fullView()->model()->index(0, 2));
        QTest::mouseClick(fullView()->viewport(), Qt::LeftButton, {},
                          QPoint(lastRow.center().x(), lastRow.bottom() + 40));
        QCOMPARE(selectedRow(fullView()), -1);
        QVERIFY(m_browser->selectedAddress().empty());
        QCOMPARE(playerList()->model()->rowCount(), 0);
    }

    void keyboardMovesChooseAServer() {
        m_browser->applyServers({withPlayers(server("alpha", 2, "2/6"), {"Ann"}, {"1"}),
                                 withPlayers(server("Bravo", 1, "3/6"), {"Bea"}, {"2"})});
        fullView()->setFocus();
        QVERIFY(fullView()->hasFocus());
        QTest::keyClick(fullView(), Qt::Key_Down);
        QTest::keyClick(fullView(), Qt::Key_Down);
        QCOMPARE(selectedRow(fullView()), 1);
        QCOMPARE(m_browser->selectedAddress(), std::string("10.1.0.1:5010"));
        QCOMPARE(playerRows(playerList()).first(), QStringLiteral("Bea|2"));
    }

    void updateModeButtons() {
        auto* toggle = child<QPushButton>(*m_panel, "ToggleUpdateButton");
        auto* update = child<QPushButton>(*m_panel, "ManualUpdateButton");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->text(), QStringLiteral("* Manual *"));
        QVERIFY(update->isVisible());
        QVERIFY(!update->isEnabled());
        // The next tick enables "Update" and stops the timer.
        m_browser->handleRefreshTimer();
        QVERIFY(update->isEnabled());
        QVERIFY(!m_browser->isRefreshTimerActive());
        const std::size_t sentBefore = m_transport->sent().size();
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(!update->isEnabled());
        QCOMPARE(m_transport->sent().size(), sentBefore + 1);
        QCOMPARE(m_transport->sent().back().bytes, encodeServerListRequest());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->text(), QStringLiteral("* Automatic *"));
        QVERIFY(!update->isVisible());
        QCOMPARE(m_transport->sent().size(), sentBefore + 1); // no refresh at once
    }

    // The filter panel's fields reach the filter test; "Filter Now" shows the filtered list
    // with the selected server selected there too; "Reset Filters" empties the fields.
    void filterPanelFiltersOnDemand() {
        auto* toggle = child<QPushButton>(*m_panel, "ToggleFiltersButton");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->text(), QStringLiteral("Hide Filters"));
        QVERIFY(child<QWidget>(*m_panel, "FilterPanel")->isVisible());
        auto* passworded = child<QCheckBox>(*m_panel, "Filter_PasswordedCheckBox");
        QCOMPARE(passworded->checkState(), Qt::PartiallyChecked);

        ServerRecord locked = server("Alpha Server", 4, "2/6");
        locked.passworded = "YES";
        m_browser->applyServers({server("Bravo", 1, "3/6"), server("alpha two", 2, "6/6"),
                                 server("Charlie", 3, "1/6"), locked});
        clickRow(fullView(), 3);

        QTest::keyClicks(child<QLineEdit>(*m_panel, "Filter_NameEdit"), "  alp ");
        QTest::mouseClick(child<QPushButton>(*m_panel, "FilterNowButton"), Qt::LeftButton);
        QVERIFY(filteredView()->isVisible());
        QVERIFY(!fullView()->isVisible());
        QCOMPARE(column(filteredView(), ServerColumn::Name),
                 (QStringList{"alpha two", "Alpha Server*"}));
        QCOMPARE(m_panel->title(), QStringLiteral("Active Servers (2) (4)"));
        QCOMPARE(selectedRow(filteredView()), 1);

        child<QComboBox>(*m_panel, "Filter_PlayersComboBox")->setCurrentIndex(5); // "x/6"
        child<QCheckBox>(*m_panel, "Filter_FullServerCheckBox")->setCheckState(Qt::Checked);
        QTest::mouseClick(child<QPushButton>(*m_panel, "FilterNowButton"), Qt::LeftButton);
        QCOMPARE(column(filteredView(), ServerColumn::Name), (QStringList{"alpha two"}));

        QTest::mouseClick(child<QPushButton>(*m_panel, "ResetFiltersButton"), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>(*m_panel, "Filter_NameEdit")->text(), QString());
        QCOMPARE(child<QComboBox>(*m_panel, "Filter_PlayersComboBox")->currentIndex(), 0);
        QCOMPARE(child<QCheckBox>(*m_panel, "Filter_FullServerCheckBox")->checkState(),
                 Qt::PartiallyChecked);
        QVERIFY(m_browser->filterSettings() == FilterSettings());
        QCOMPARE(column(filteredView(), ServerColumn::Name), (QStringList{"alpha two"}));

        // Without "Filter List On Update" the next refresh brings the full list back; with
        // it, the refresh rebuilds the filtered list.
        m_browser->refresh();
        QVERIFY(fullView()->isVisible());
        QTest::mouseClick(child<QCheckBox>(*m_panel, "FilterCheckBox"), Qt::LeftButton);
        QTest::keyClicks(child<QLineEdit>(*m_panel, "Filter_NameEdit"), "char");
        // Only Charlie is heard from again; the other servers miss their second refresh.
        m_browser->applyServers({server("Charlie", 3, "1/6")});
        m_browser->refresh();
        QVERIFY(filteredView()->isVisible());
        QCOMPARE(column(filteredView(), ServerColumn::Name), (QStringList{"Charlie*"}));
        QCOMPARE(m_panel->title(), QStringLiteral("Active Servers (1) (1)"));
    }
};

QTEST_MAIN(BrowserPanelTest)
#include "browserpanel_test.moc"
