#pragma once
// A server row's context menu: "Copy server to chat line" for every row, and on a full
// server "Tell me when a slot frees", or "Stop waiting for a slot" on the server waited on;
// then the favourite mark and "Hide this server".

#include "browser/serverlistmodel.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

class QPoint;
class QWidget;

namespace korvex {

class ServerBrowser;
class ChatLineDropFilter;
class FreeSlotWatcher;

class ServerRowMenu final : public QObject {
    Q_OBJECT
public:
    static QString copyCaption() { return QStringLiteral("Copy server to chat line"); }
    static QString watchCaption() { return QStringLiteral("Tell me when a slot frees"); }
    static QString cancelCaption() { return QStringLiteral("Stop waiting for a slot"); }
    static QString addFavouriteCaption() { return QStringLiteral("Add to favourites"); }
    static QString removeFavouriteCaption() { return QStringLiteral("Remove from favourites"); }
    static QString hideCaption() { return QStringLiteral("Hide this server"); }

    // All must outlive this object; menus open as children of menuParent.
    ServerRowMenu(ServerBrowser& browser, ChatLineDropFilter& chatLine, FreeSlotWatcher& watcher,
                  QWidget& menuParent, QObject* parent = nullptr);
    ~ServerRowMenu() override;

    // Opens the menu of a list's row at globalPos (a row that is gone opens nothing).
    void open(ServerListKind kind, int row, const QPoint& globalPos);
    // The menu open now, if any.
    QMenu* menu() const { return m_menu; }

private:
    ServerBrowser& m_browser;
    ChatLineDropFilter& m_chatLine;
    FreeSlotWatcher& m_watcher;
    QWidget& m_menuParent;
    QPointer<QMenu> m_menu;
};

} // namespace korvex
