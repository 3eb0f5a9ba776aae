/*
 * Builds a fresh QMenu for one row on each open call, from a copy of the row taken at that moment.
 * Every action captures what it needs by value and calls into the browser, the chat line filter or
 * the slot watcher. Only one menu exists at a time, held in a QPointer.
 */
#include "game/serverrows/ui/serverrowmenu.h"

#include "browser/serverbrowser.h"
#include "game/serverrows/freeslotwatcher.h"
#include "game/serverrows/ui/chatlinedropfilter.h"

#include <QMenu>

namespace korvex {

ServerRowMenu::ServerRowMenu(ServerBrowser& browser, ChatLineDropFilter& chatLine,
                             FreeSlotWatcher& watcher, QWidget& menuParent, QObject* parent)
    : QObject(parent), m_browser(browser), m_chatLine(chatLine), m_watcher(watcher),
      m_menuParent(menuParent) {}

ServerRowMenu::~ServerRowMenu() {
    delete m_menu;
}

void ServerRowMenu::open(ServerListKind kind, int row, const QPoint& globalPos) {
    const ServerListModel& list = m_browser.list(kind);
    if (row < 0 || row >= list.rowCount())
        return;
    // The row as it is now; the menu acts on this copy even if the list changes meanwhile.
    const ServerRow server = list.row(row);
    // Frees a menu still open from an earlier call. A closed menu frees itself through
    // WA_DeleteOnClose and the QPointer then reads null, so neither this line nor the destructor
    // frees it twice.
    delete m_menu;
    m_menu = new QMenu(&m_menuParent);
    m_menu->setObjectName(QStringLiteral("ServerRowMenu"));
    m_menu->setAccessibleName(QStringLiteral("Server"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction* copy = m_menu->addAction(copyCaption());
    connect(copy, &QAction::triggered, this,
            [this, cells = serverCells(server)] { m_chatLine.appendServer(cells); });

    // The stop item takes precedence, so a server already waited on never offers a second wait; a
    // row without a record offers neither.
    if (m_watcher.isWatching(server.address)) {
        QAction* cancel = m_menu->addAction(cancelCaption());
        connect(cancel, &QAction::triggered, &m_watcher, &FreeSlotWatcher::cancel);
    } else if (server.record && slotCount(server.record->toRecord()).isFull()) {
        QAction* watch = m_menu->addAction(watchCaption());
        connect(watch, &QAction::triggered, this, [this, server] { m_watcher.watch(server); });
    }
    m_menu->addSeparator();
    // The mark is read once here, so the item sets the opposite of what it was when the menu
    // opened.
    const bool favourite = m_browser.isFavourite(server.address);
    QAction* mark = m_menu->addAction(favourite ? removeFavouriteCaption() : addFavouriteCaption());
    connect(mark, &QAction::triggered, this, [this, address = server.address, favourite] {
        m_browser.setFavourite(address, !favourite);
    });
    QAction* hide = m_menu->addAction(hideCaption());
    // Hiding ends a wait on that server first, so the wait does not outlive the hidden row.
    connect(hide, &QAction::triggered, this, [this, address = server.address] {
        if (m_watcher.isWatching(address))
            m_watcher.cancel();
        m_browser.hideServer(address);
    });
    m_menu->popup(globalPos);
}

} // namespace korvex
