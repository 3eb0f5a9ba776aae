#pragma once
// The server browser's widgets in the group box "ServerListGroupBox": the update-mode and
// filter buttons, the filter panel, the full and the filtered server list views in one
// place (one shown at a time) and the player list to their right. It shows ServerBrowser's
// models and state and forwards the user's actions to it; the rules live in the browser.

#include "browser/serverlistmodel.h"

#include <QGroupBox>

class QPushButton;
class QStackedWidget;
class QTreeView;

namespace korvex {

class FilterPanel;
class ServerBrowser;
class ServerListView;

class BrowserPanel final : public QGroupBox {
    Q_OBJECT
public:
    // The browser must outlive the panel.
    explicit BrowserPanel(ServerBrowser& browser, QWidget* parent = nullptr);

    // Hides the record-handle column of both views (a start-up step once the browser runs).
    void hideHandleColumn();
    ServerListView& view(ServerListKind kind);
    QTreeView& playerListView() { return *m_playerList; }
    void setFilterOnUpdate(bool on);
    static QString hiddenServersCaption(int count);

signals:
    // Something the window remembers between runs changed: column widths or order, the
    // sort, the filter panel or its values.
    void rememberedStateChanged();
    // The player list was clicked: the keyboard goes back to the chat line.
    void chatInputFocusRequested();
    // A server row's context menu, for the row of the given list.
    void serverMenuRequested(korvex::ServerListKind kind, int row, const QPoint& globalPos);

private:
    void buildButtons();
    ServerListView* buildView(ServerListKind kind, const char* name, const QString& accessibleName);
    void showList(ServerListKind kind);
    void followUpdateButtons();
    void followFilterPanel(bool shown);
    void followSortIndicators();
    void watchRememberedState();
    void followServerMarks();
    void showHiddenServers();
    void scrollToSelection();

    ServerBrowser& m_browser;
    QPushButton* m_toggleUpdate = nullptr;
    QPushButton* m_manualUpdate = nullptr;
    QPushButton* m_toggleFilters = nullptr;
    QPushButton* m_diagnostic = nullptr;
    QPushButton* m_hiddenServers = nullptr;
    FilterPanel* m_filterPanel = nullptr;
    QStackedWidget* m_lists = nullptr;
    ServerListView* m_fullView = nullptr;
    ServerListView* m_filteredView = nullptr;
    QTreeView* m_playerList = nullptr;
    bool m_scrollPending = false;
};

} // namespace korvex
