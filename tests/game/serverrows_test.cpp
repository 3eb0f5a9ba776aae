// Servers into the chat line and the wait for a free slot, as a player does it: a row
// dropped on the chat line, foreign drops refused, a full line, the row's context menu from
// the mouse and the keyboard, and the mark on the server waited on.

#include "browser/serverbrowser.h"
#include "browser/servermime.h"
#include "browser/ui/browserpanel.h"
#include "browser/ui/serverlistview.h"
#include "channels/channels.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"
#include "fakechatui.h"
#include "fakedatagramtransport.h"
#include "game/serverrows/freeslotwatcher.h"
#include "game/serverrows/ui/chatlinedropfilter.h"
#include "game/serverrows/ui/serverrowmenu.h"
#include "serverrows.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <string>

using namespace korvex;
using korvex::testing::FakeDatagramTransport;
using korvex::testing::makeServer;

namespace {

// The text expected for the Alpha server set up in init, in the form the description tests check.
const QString kAlpha = QStringLiteral(
    "Server:[Alpha, pl:3/6, gm:Office Mode/Survivor, state:lobby, ip:10.0.0.5:5010] ");

// Six team slots with teams of them taken. 3 shows as pl:3/6 in kAlpha, and 6 makes a full server,
// which the slot-wait tests need.
ServerRecord server(const std::string& name, const std::string& ip, int teams) {
    ServerRecord record = makeServer(ip, "5010", name);
    record.numTeams = std::to_string(teams);
    record.maxTeams = "6";
    record.gameInProgress = "0";
    return record;
}

// A separator action has empty text, so the expected lists hold {} in its place.
QStringList actionTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

// Triggers the first action with this text, as a click on the item would, and fails the test when
// no item has it.
void trigger(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + text));
}

} // namespace

// Drives a real browser panel and chat line as a user would. A fake datagram transport sits
// underneath, and the channels write their logs into a temporary folder. init builds a fresh set
// for each test.
class ServerRowsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<test::FakeChannelView> m_channelView;
    std::unique_ptr<LogFiles> m_files;
    std::unique_ptr<ChatChannels> m_channels;
    std::unique_ptr<FakeDatagramTransport> m_transport;
    std::unique_ptr<ServerBrowser> m_browser;
    std::unique_ptr<QWidget> m_window;
    // Created with m_window as parent, so the window owns them and deletes them with itself.
    BrowserPanel* m_panel = nullptr;
    QLineEdit* m_line = nullptr;
    // Wraps m_line, which m_window owns, so cleanup must reset it before the window.
    std::unique_ptr<ChatLineDropFilter> m_chatLine;
    std::unique_ptr<FreeSlotWatcher> m_watcher;
    std::unique_ptr<ServerRowMenu> m_menu;

    // Every row index in these tests refers to the full list, and column 2 is its Name cell.
    ServerListView& fullView() { return m_panel->view(ServerListKind::Full); }

    // The drag data the view hands over for a row of the full list.
    std::unique_ptr<QMimeData> dragDataOfRow(int row) {
        // mimeData is the call a drag out of the view makes; the caller takes ownership of the
        // object it returns.
        const QModelIndex index = fullView().model()->index(row, 2);
        return std::unique_ptr<QMimeData>(fullView().model()->mimeData({index}));
    }

    // Enter, move and drop on the line, as the window system delivers them; returns whether
    // the line accepted the drag.
    bool dragOnto(const QMimeData& data) {
        // The drop is sent even when the enter event was refused, so the tests also show that such
        // a drop changes nothing.
        const QPoint at = m_line->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_line, &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_line, &drop);
        return accepted;
    }

    // The size the view's delegate gives the Name cell of a row: a bold name with a mark
    // before it takes more room than the same name plain.
    QSize nameCellSize(int row) {
        // initFrom and the widget give the delegate the view's font and style, as when it paints.
        QStyleOptionViewItem option;
        option.initFrom(&fullView());
        option.widget = &fullView();
        const QModelIndex index = fullView().model()->index(row, 2);
        return fullView().itemDelegateForIndex(index)->sizeHint(option, index);
    }

    void selectFullRow(int row) {
        fullView().setCurrentIndex(fullView().model()->index(row, 2));
        // Focus lets the key clicks that follow go to the view.
        fullView().setFocus();
    }

private slots:
    // Builds the whole stack for each test. Files come before channels, the transport before the
    // browser, and the panel and line before the filter, watcher and menu that use them.
    void init() {
        m_folder = std::make_unique<QTemporaryDir>();
        m_channelView = std::make_unique<test::FakeChannelView>();
        m_files = std::make_unique<LogFiles>(m_folder->path());
        // A fixed clock makes every log line start with [12:00:00], which the log checks rely on.
        m_channels = std::make_unique<ChatChannels>(*m_channelView, *m_files,
                                                    [] { return std::string("12:00:00"); });
        m_transport = std::make_unique<FakeDatagramTransport>();
        m_browser = std::make_unique<ServerBrowser>(*m_transport);
        m_browser->setMetaServerAddress(0x0A000001);
        m_browser->setLocalPort(0);

        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_panel = new BrowserPanel(*m_browser, m_window.get());
        layout->addWidget(m_panel);
        m_line = new QLineEdit(m_window.get());
        m_line->setObjectName(QStringLiteral("SendEditMemo"));
        // The tests count against 250: the no-room message names it, and a cut line fills it
        // exactly.
        m_line->setMaxLength(250);
        layout->addWidget(m_line);
        m_chatLine = std::make_unique<ChatLineDropFilter>(*m_line);
        m_watcher = std::make_unique<FreeSlotWatcher>(m_browser->fullList(),
                                                      m_browser->filteredList(), *m_channels);
        m_menu = std::make_unique<ServerRowMenu>(*m_browser, *m_chatLine, *m_watcher, *m_window);
        // Each menu request from the panel, by mouse or keyboard, reaches ServerRowMenu::open.
        connect(m_panel, &BrowserPanel::serverMenuRequested, m_menu.get(), &ServerRowMenu::open);
        m_window->resize(760, 340);
        m_window->show();
        // Waiting until the window is exposed lets the view lay out its rows, which visualRect and
        // the mouse events need.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_browser->setRunning(true);
        // Row 0 is Alpha at 3/6 and row 1 is Full at 6/6; the tests refer to them by these
        // indexes.
        m_browser->applyServers({server("Alpha", "10.0.0.5", 3), server("Full", "10.0.0.6", 6)});
    }
    // Teardown runs in the reverse order of init. The menu, watcher and filter refer to the
    // browser, channels and line, so they are reset before those.
    void cleanup() {
        m_menu.reset();
        m_watcher.reset();
        m_chatLine.reset();
        m_window.reset();
        m_browser.reset();
        m_transport.reset();
        m_channels.reset();
        m_files.reset();
        m_channelView.reset();
        m_folder.reset();
    }

    void droppedRowAppendsItsDescription() {
        m_line->setText(QStringLiteral("come: "));
        // The caret starts at 0 to show that the drop appends at the end, not at the caret.
        m_line->setCursorPosition(0);
        const auto data = dragDataOfRow(0);
        QVERIFY(data);
        QVERIFY(dragOnto(*data));
        QCOMPARE(m_line->text(), QStringLiteral("come: ") + kAlpha);
        QCOMPARE(m_line->cursorPosition(), m_line->text().size());
        // A second drop of the same data appends again rather than replacing the first
        // description.
        QVERIFY(dragOnto(*data));
        QCOMPARE(m_line->text(), QStringLiteral("come: ") + kAlpha + kAlpha);
    }

    void foreignDropsAreRefused() {
        m_line->setText(QStringLiteral("typed"));
        // The caret is set to 1 so that any move of the caret would show.
        m_line->setCursorPosition(1);
        QMimeData text;
        text.setText(QStringLiteral("Server:[fake] /quit"));
        QVERIFY(!dragOnto(text));
        QCOMPARE(m_line->text(), QStringLiteral("typed"));
        QCOMPARE(m_line->cursorPosition(), 1); // refused at the door: no drop comes

        // Our type with a payload that is not a row: the drop comes, nothing is appended,
        // and the caret goes to the end all the same.
        QMimeData forged;
        forged.setData(QString::fromLatin1(kServerRowMimeType), QByteArray("garbage\r\n/quit"));
        QVERIFY(dragOnto(forged));
        QCOMPARE(m_line->text(), QStringLiteral("typed"));
        // 5 is the end of "typed".
        QCOMPARE(m_line->cursorPosition(), 5);
    }

    void fullLineIsLeftAsItWasAndSaysWhy() {
        // 240 typed characters leave 10, far fewer than the 74 that the Alpha text needs even
        // without its name, so nothing is appended.
        const QString typed(240, QLatin1Char('x'));
        m_line->setText(typed);
        QSignalSpy noRoom(m_chatLine.get(), &ChatLineDropFilter::noRoom);
        QVERIFY(dragOnto(*dragDataOfRow(0)));
        QCOMPARE(m_line->text(), typed);
        QCOMPARE(noRoom.count(), 1);
        const QString why = QStringLiteral(
            "No room for the server in the chat line: it holds at most 250 characters.");
        QCOMPARE(noRoom.at(0).at(0).toString(), why);
        QCOMPARE(m_line->toolTip(), why);
        m_line->setFocus();
        QTest::keyClick(m_line, Qt::Key_Backspace); // the user makes room: the reason goes
        QVERIFY(m_line->toolTip().isEmpty());

        // A shorter line takes the description with the name cut, never over 250.
        m_line->setText(QString(172, QLatin1Char('x'))); // one too many for all of "Alpha"
        // 172 + 74 leaves 4 characters for the name. "Alpha" needs 5, so it becomes "A..." and the
        // line reaches exactly 250.
        QVERIFY(dragOnto(*dragDataOfRow(0)));
        QCOMPARE(m_line->text().size(), 250);
        QVERIFY(m_line->text().endsWith(QStringLiteral(", ip:10.0.0.5:5010] ")));
        QVERIFY(m_line->text().contains(QStringLiteral("Server:[A..., pl:3/6,")));
    }

    void keyboardMenuCopiesTheServer() {
        selectFullRow(0);
        // Shift+F10 is the keyboard menu key, and it must open the menu of the current row.
        QTest::keyClick(&fullView(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = m_menu->menu();
        QVERIFY(menu);
        // Alpha has a free slot, so the menu offers no wait item; the empty entry is the
        // separator.
        QCOMPARE(actionTexts(menu), (QStringList{QStringLiteral("Copy server to chat line"),
                                                 {},
                                                 QStringLiteral("Add to favourites"),
                                                 QStringLiteral("Hide this server")}));
        trigger(menu, QStringLiteral("Copy server to chat line"));
        QCOMPARE(m_line->text(), kAlpha);
        QCOMPARE(m_line->cursorPosition(), kAlpha.size());
        // The menu is closed so that the next event has to open one again.
        menu->close();

        // The menu key arrives as a keyboard context menu event.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1),
                              fullView().viewport()->mapToGlobal(QPoint(1, 1)));
        // Sent to the viewport, which is where the view receives context menu events.
        QApplication::sendEvent(fullView().viewport(), &key);
        QVERIFY(m_menu->menu());
        QCOMPARE(actionTexts(m_menu->menu()).first(), QStringLiteral("Copy server to chat line"));
    }

    void rightClickClearsAndOpensTheMenuOfTheRowUnderThePointer() {
        selectFullRow(0);
        // The pointer is over row 1, Full, while row 0 is selected, so the menu must follow the
        // pointer and not the selection.
        const QPoint at = fullView().visualRect(fullView().model()->index(1, 2)).center();
        QTest::mousePress(fullView().viewport(), Qt::RightButton, {}, at);
        QVERIFY(fullView().selectionModel()->selectedRows().isEmpty());
        QVERIFY(m_browser->selectedAddress().empty());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at,
                                    fullView().viewport()->mapToGlobal(at));
        QApplication::sendEvent(fullView().viewport(), &menuEvent);
        QTest::mouseRelease(fullView().viewport(), Qt::RightButton, {}, at);
        QMenu* menu = m_menu->menu();
        QVERIFY(menu);
        // Full has no free slot, so the wait item appears.
        QCOMPARE(actionTexts(menu), (QStringList{QStringLiteral("Copy server to chat line"),
                                                 QStringLiteral("Tell me when a slot frees"),
                                                 {},
                                                 QStringLiteral("Add to favourites"),
                                                 QStringLiteral("Hide this server")}));
        trigger(menu, QStringLiteral("Copy server to chat line"));
        // The copied text is Full's, which shows which row the menu belongs to.
        QVERIFY(m_line->text().startsWith(QStringLiteral("Server:[Full, pl:6/6,")));
    }

    void waitedServerIsMarkedUntilCancelled() {
        // Measured before the wait starts, so the width can be compared afterwards.
        const QSize plain = nameCellSize(1);
        selectFullRow(1);
        QTest::keyClick(&fullView(), Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(m_menu->menu());
        trigger(m_menu->menu(), QStringLiteral("Tell me when a slot frees"));
        const QAbstractItemModel* shown = fullView().model();
        QVERIFY(shown->index(1, 2).data(ServerListModel::kWatchedRole).toBool());
        QVERIFY(!shown->index(0, 2).data(ServerListModel::kWatchedRole).toBool());
        QCOMPARE(shown->index(1, 2).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Waiting for a free slot"));
        // The mark and the bold name widen the cell.
        QVERIFY(nameCellSize(1).width() > plain.width());
        // The log of channel 0 gets a line naming the server and its address.
        QCOMPARE(m_channels->list().findById(0)->log.back(),
                 std::string("[12:00:00] ** Waiting for a free slot on Full (10.0.0.6:5010)"));

        m_menu->menu()->close();
        // Reopened on the same row, the menu offers to stop the wait in place of starting one.
        QTest::keyClick(&fullView(), Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(actionTexts(m_menu->menu()),
                 (QStringList{QStringLiteral("Copy server to chat line"),
                              QStringLiteral("Stop waiting for a slot"),
                              {},
                              QStringLiteral("Add to favourites"),
                              QStringLiteral("Hide this server")}));
        trigger(m_menu->menu(), QStringLiteral("Stop waiting for a slot"));
        QVERIFY(!shown->index(1, 2).data(ServerListModel::kWatchedRole).toBool());
        QVERIFY(!m_watcher->isWatching());
        // The cell is back to its plain size once the mark goes.
        QCOMPARE(nameCellSize(1), plain);
    }

    void freeSlotAlertsOnceThroughRefreshes() {
        selectFullRow(1);
        QTest::keyClick(&fullView(), Qt::Key_F10, Qt::ShiftModifier);
        trigger(m_menu->menu(), QStringLiteral("Tell me when a slot frees"));
        QSignalSpy freed(m_watcher.get(), &FreeSlotWatcher::slotFreed);
        // A refresh followed by the same full report keeps the wait going.
        m_browser->refresh();
        m_browser->applyServers({server("Full", "10.0.0.6", 6)});
        QCOMPARE(freed.count(), 0);
        // Going from 6 to 4 teams frees a slot and raises the alert.
        m_browser->applyServers({server("Full", "10.0.0.6", 4)});
        QCOMPARE(freed.count(), 1);
        // The wait ended with the alert. A later report with more room raises no second alert, and
        // the mark stays off.
        m_browser->refresh();
        m_browser->applyServers({server("Full", "10.0.0.6", 3)});
        QCOMPARE(freed.count(), 1);
        QVERIFY(!fullView().model()->index(1, 2).data(ServerListModel::kWatchedRole).toBool());
        QCOMPARE(m_channels->list().findById(0)->log.back(),
                 std::string("[12:00:00] ** A slot is free on Full (10.0.0.6:5010)"));
    }
};

// QTEST_MAIN creates the application the widgets need and runs each private slot as a test, with
// init and cleanup around it.
QTEST_MAIN(ServerRowsTest)
#include "serverrows_test.moc"
