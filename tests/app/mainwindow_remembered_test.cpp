// What the main window remembers across a restart: its place, the server lists' sort and
// columns, the filter, and the user's favourite and hidden servers.
#include "app/errorbox.h"
#include "app/mainwindow.h"
#include "browser/serverbrowser.h"
#include "channels/channels.h"
#include "channels/ui/channeltabrow.h"
#include "game/serverrows/ui/serverrowmenu.h"
#include "loopbackpeer.h"
#include "serverrows.h"
#include "settings/rememberedstate.h"
#include "settings/statefile.h"
#include "windowtest.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

using namespace korvex;

namespace {

// The second MainWindow argument for every window opened here.
constexpr std::uint16_t kAnyPort = 0;

// Runs a command of a row's menu as the user picks it.
bool pickFromRowMenu(MainWindow& w, int row, const QString& caption) {
    // The menu opens for a row of the full list; the action is matched by its exact caption, and
    // false means no menu or no such caption.
    w.serverRowMenu().open(ServerListKind::Full, row, QPoint(10, 10));
    QMenu* menu = w.serverRowMenu().menu();
    if (!menu)
        return false;
    for (QAction* action : menu->actions()) {
        if (action->text() == caption) {
            action->trigger();
            menu->close();
            return true;
        }
    }
    return false;
}

// Names in the full list's current row order, so they show sorting, favourites and hidden servers.
QStringList serverNames(MainWindow& w) {
    QStringList names;
    ServerListModel& list = w.browser().fullList();
    for (int i = 0; i < list.rowCount(); ++i)
        names << QString::fromStdString(std::string(list.row(i).record->name()));
    return names;
}

std::vector<ServerRecord> fourServers() {
    using korvex::testing::makeServer;
    return {makeServer("10.2.0.1", "5010", "alpha"), makeServer("10.2.0.2", "5010", "bravo"),
            makeServer("10.2.0.3", "5010", "charlie"), makeServer("10.2.0.4", "5010", "delta")};
}

using test::child;

} // namespace

class MainWindowRememberedTest final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Texts of every error box shown; cleanup fails the test if any appeared, including when the
    // state file is broken or cannot be written.
    QStringList m_errors;

    // Port 27097 is used when a test needs no chat peer.
    AppPaths paths(const std::string& chatPort = "27097") {
        // Requests go to the discard port, where no metaserver answers.
        return test::writeIni(m_dir,
                              QByteArray::fromStdString(
                                  "[Servers]\nKorvex.Adress=127.0.0.1\nKorvex.Port=" + chatPort +
                                  "\nMetaServer.Adress=127.0.0.1\nMetaServer.Port=9\n"
                                  "[Profile]\nNick.Primary=alice\n"));
    }
    QString statePath() const { return m_dir.filePath(QStringLiteral("Korvex.state")); }

    // Saved geometry only means something for a shown window; a window that is never exposed gives
    // null, which QVERIFY(w) catches.
    std::unique_ptr<MainWindow> openWindow(const std::string& chatPort = "27097") {
        auto w = std::make_unique<MainWindow>(paths(chatPort), kAnyPort);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // m_dir is shared by all tests of this object, so the state file and the server file are
        // removed to start each test from defaults.
        QFile::remove(statePath());
        QFile::remove(m_dir.filePath(QStringLiteral("KorvexServers.txt")));
        m_errors.clear();
        setErrorBoxHandler([this](QWidget*, const QString& m) { m_errors << m; });
    }
    void cleanup() {
        setErrorBoxHandler({});
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    }

    void sizeSortAndFilterComeBackAfterAClose() {
        QSize size;
        QPoint place;
        QList<int> splitter;
        int nameWidth = 0;
        {
            // The block destroys the first window before the second one opens and reads the state
            // file.
            auto w = openWindow();
            QVERIFY(w);
            w->setGeometry(60, 50, 640, 470);
            auto* split = child<QSplitter>(*w, "Splitter1");
            split->setSizes({200, 250});
            // The window manager may apply the geometry later, so the size is polled.
            QTRY_COMPARE(w->size(), QSize(640, 470));
            size = w->size();
            place = w->geometry().topLeft();
            splitter = split->sizes();
            // Players, twice: ascending by free slots.
            auto* list = child<QTreeView>(*w, "ServerListView");
            list->header()->resizeSection(2, 173);
            nameWidth = list->header()->sectionSize(2);
            w->browser().sortByColumn(3);
            w->browser().sortByColumn(3);
            child<QPushButton>(*w, "ToggleFiltersButton")->click();
            QTest::keyClicks(child<QLineEdit>(*w, "Filter_NameEdit"), QStringLiteral("alp"));
            child<QCheckBox>(*w, "FilterCheckBox")->setChecked(true);
            // A plain close must write the state file at once, as the next line checks.
            QVERIFY(w->close()); // as the window manager's close button does
            QVERIFY(QFile::exists(statePath()));
        }
        auto w = openWindow();
        QVERIFY(w);
        QTRY_COMPARE(w->size(), size);
        QCOMPARE(w->geometry().topLeft(), place);
        QCOMPARE(child<QSplitter>(*w, "Splitter1")->sizes(), splitter);
        QCOMPARE(w->browser().sortColumn(), 3);
        // A false flag after reopening is the direction reached by the second click.
        QCOMPARE(w->browser().sortFlag(), false);
        auto* list = child<QTreeView>(*w, "ServerListView");
        QCOMPARE(list->header()->sortIndicatorSection(), 3);
        QCOMPARE(list->header()->sectionSize(2), nameWidth);
        // The first servers after start are sorted in as they arrive: fewest free slots first.
        std::vector<ServerRecord> servers = fourServers();
        // A server from makeServer shows players as 3/6 (see the drag test), so charlie has 3
        // free: alpha 1, charlie 3, bravo 5.
        servers[0].numTeams = "5"; // alpha: 1 free
        servers[1].numTeams = "1"; // bravo: 5 free
        servers.pop_back();
        // They arrive as bravo, alpha, charlie, so the order alpha, charlie, bravo comes from the
        // sort and not from arrival.
        w->browser().applyServers({servers[1], servers[0], servers[2]});
        QTRY_COMPARE(serverNames(*w), (QStringList{"alpha", "charlie", "bravo"}));
        QCOMPARE(child<QLineEdit>(*w, "Filter_NameEdit")->text(), QStringLiteral("alp"));
        QCOMPARE(w->browser().filterSettings().name, std::string("alp"));
        QVERIFY(w->browser().isFilterPanelShown());
        QVERIFY(child<QLineEdit>(*w, "Filter_NameEdit")->isVisible());
        QVERIFY(w->browser().filterOnUpdate());
        QVERIFY(child<QCheckBox>(*w, "FilterCheckBox")->isChecked());
    }

    void favouriteAndHiddenServersSurviveARestart() {
        {
            auto w = openWindow();
            QVERIFY(w);
            w->browser().applyServers(fourServers());
            QCOMPARE(serverNames(*w), (QStringList{"alpha", "bravo", "charlie", "delta"}));
            // In alphabetical order row 2 is charlie; as a favourite it moves to the top, which
            // leaves bravo in row 2.
            QVERIFY(pickFromRowMenu(*w, 2, ServerRowMenu::addFavouriteCaption()));
            QCOMPARE(serverNames(*w).first(), QStringLiteral("charlie"));
            QVERIFY(pickFromRowMenu(*w, 2, ServerRowMenu::hideCaption())); // bravo
            QCOMPARE(serverNames(*w), (QStringList{"charlie", "alpha", "delta"}));
            QCOMPARE(child<QPushButton>(*w, "HiddenServersButton")->text(),
                     QStringLiteral("Hidden servers (1)\u2026"));
            QVERIFY(w->close());
        }
        auto w = openWindow();
        QVERIFY(w);
        // The hidden count is back from the state file before any server has arrived.
        QCOMPARE(child<QPushButton>(*w, "HiddenServersButton")->text(),
                 QStringLiteral("Hidden servers (1)\u2026"));
        w->browser().applyServers(fourServers());
        QCOMPARE(serverNames(*w), (QStringList{"charlie", "alpha", "delta"}));
        const QModelIndex first =
            w->browser().fullList().index(0, static_cast<int>(ServerColumn::Name));
        // A favourite row is marked in its accessible description.
        QCOMPARE(first.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("Favourite"));
        // Name both ways, Players, Address: the favourite stays first.
        for (const int column : {2, 2, 3, 8}) {
            w->browser().sortByColumn(column);
            QCOMPARE(serverNames(*w).first(), QStringLiteral("charlie"));
            QVERIFY(!serverNames(*w).contains(QStringLiteral("bravo")));
        }
        // The menu of the favourite offers to remove it.
        w->serverRowMenu().open(ServerListKind::Full, 0, QPoint(10, 10));
        QVERIFY(w->serverRowMenu().menu());
        QStringList captions;
        for (QAction* action : w->serverRowMenu().menu()->actions())
            captions << action->text();
        w->serverRowMenu().menu()->close();
        QVERIFY(captions.contains(ServerRowMenu::removeFavouriteCaption()));
        QVERIFY(!captions.contains(ServerRowMenu::addFavouriteCaption()));
    }

    void theShownChannelIsShownAgainWhenRejoined() {
        // The wait is for channel 6, whose lines come last, so both channels exist when it
        // returns.
        const auto joinTwo = [](test::LoopbackPeer& peer, MainWindow& w) {
            child<QAction>(w, "Connect1")->trigger();
            if (!peer.accept())
                return false;
            peer.send("/JoinDone 5\r\n/ChanName 5 #Lobby\r\n/JoinDone 6\r\n/ChanName 6 #Arena\r\n");
            return test::waitFor([&] { return w.channels().list().findById(6) != nullptr; });
        };
        {
            test::LoopbackPeer peer;
            auto w = openWindow(peer.port());
            QVERIFY(w);
            QVERIFY(joinTwo(peer, *w));
            auto* tabs = child<ChannelTabRow>(*w, "ChatChannelTabControl");
            // Tab 1 is #Lobby; tab 0 is channel 0.
            tabs->selectByUser(1); // #Lobby
            QTRY_COMPARE(w->channels().currentChannelId(), 5);
            QVERIFY(w->close());
        }
        test::LoopbackPeer peer;
        auto w = openWindow(peer.port());
        QVERIFY(w);
        // After a restart channel 0 is current until the remembered channel is joined.
        QCOMPARE(w->channels().currentChannelId(), 0);
        QVERIFY(joinTwo(peer, *w));
        // Channel 5 is shown again even though channel 6 was joined after it.
        QTRY_COMPARE(w->channels().currentChannelId(), 5);
    }

    void hiddenServersAreListedAndUnhidden() {
        auto w = openWindow();
        QVERIFY(w);
        w->browser().applyServers(fourServers());
        // After alpha is hidden, bravo moves to row 0, so the second hide hides bravo.
        QVERIFY(pickFromRowMenu(*w, 0, ServerRowMenu::hideCaption()));
        QVERIFY(pickFromRowMenu(*w, 0, ServerRowMenu::hideCaption()));
        auto* button = child<QPushButton>(*w, "HiddenServersButton");
        QCOMPARE(button->text(), QStringLiteral("Hidden servers (2)\u2026"));
        QStringList listed;
        // Clicking the button runs the dialog modally, so its list is read and changed from this
        // timer inside the dialog's loop.
        QTimer::singleShot(0, w.get(), [&] {
            auto* list = qApp->activeModalWidget()
                             ? qApp->activeModalWidget()->findChild<QListWidget*>(
                                   QStringLiteral("HiddenServersList"))
                             : nullptr;
            if (!list)
                return;
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            list->setCurrentRow(0); // 10.2.0.1:5010
            list->window()->findChild<QPushButton*>(QStringLiteral("UnhideServerButton"))->click();
            // The count after the unhide must have dropped from 2 to 1.
            listed << QString::number(list->count());
            list->window()->close();
        });
        button->click();
        QCOMPARE(listed, (QStringList{"10.2.0.1:5010", "10.2.0.2:5010", "1"}));
        QCOMPARE(button->text(), QStringLiteral("Hidden servers (1)\u2026"));
        w->browser().applyServers(fourServers());
        // Alpha comes back last, after charlie and delta, and bravo stays hidden.
        QCOMPARE(serverNames(*w), (QStringList{"charlie", "delta", "alpha"}));
    }

    void changesAreWrittenWithinAboutASecond() {
        auto w = openWindow();
        QVERIFY(w);
        QTest::keyClicks(child<QLineEdit>(*w, "Filter_NameEdit"), QStringLiteral("beta"));
        StateFile file(statePath().toStdString());
        // The file is loaded again on every poll, and the comma expression checks the filter name
        // only after that reload.
        QTRY_VERIFY_WITH_TIMEOUT((file.load(), file.value(statekeys::kFilterName) == "beta"), 3000);
    }

    void aBrokenStateFileGivesTheDefaults_data() {
        QTest::addColumn<QByteArray>("content");
        // Lines of non-text bytes, and lines with an empty key or no equals sign.
        QTest::newRow("garbage") << QByteArray("\x01\x02\xff=\n==\nno equals sign\n", 24);
        QTest::newRow("bad values")
            << QByteArray("v1.window.geometry=1,2,x,4\nv1.window.splitter=-5,7,9\n"
                          "v1.servers.sort.column=99\nv1.servers.sort.flag=maybe\n"
                          "v1.servers.full.order=0,0,0,0,0,0,0,0,0,0\nv1.servers.full.widths=1,2\n"
                          "v1.filter.players=12\nv1.filter.passworded=7\n");
        // Empty content means a folder takes the state file's place, so the file can be neither
        // read nor written.
        QTest::newRow("a folder in its place") << QByteArray();
    }
    void aBrokenStateFileGivesTheDefaults() {
        QFETCH(QByteArray, content);
        if (content.isEmpty()) {
            QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("Korvex.state")));
        } else {
            QFile f(statePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->browser().sortColumn(), 0);
        QCOMPARE(w->browser().sortFlag(), false);
        QCOMPARE(w->browser().filterSettings(), FilterSettings());
        auto* list = child<QTreeView>(*w, "ServerListView");
        for (int visual = 0; visual < list->header()->count(); ++visual)
            QCOMPARE(list->header()->logicalIndex(visual), visual);
        QVERIFY(w->close());
        w.reset();
        // The window goes first, then the folder, because init's QFile::remove does not remove a
        // folder and it would stay for the next row.
        QDir(m_dir.path()).rmdir(QStringLiteral("Korvex.state"));
    }
};

QTEST_MAIN(MainWindowRememberedTest)
#include "mainwindow_remembered_test.moc"
