/*
 * Builds the server browser's panel: a button row, the filter panel, a stack with the full and
 * filtered server views, and a player list, all bound to one ServerBrowser. The constructor loads
 * each widget's starting state from the browser, and the widgets then follow its signals. Clicks,
 * header clicks and filter edits go back to the browser. Column resizes and moves, and sort,
 * filter and panel changes, all raise rememberedStateChanged, and scroll requests are gathered
 * into one event loop turn.
 */
#include "browser/ui/browserpanel.h"

#include "browser/serverbrowser.h"
#include "browser/serversort.h"
#include "browser/ui/filterpanel.h"
#include "browser/ui/hiddenserversdialog.h"
#include "browser/ui/serverlistview.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace korvex {
namespace {

// Auto-default is off, so the button does not act as a default button on Enter.
QPushButton* makeSmallButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumWidth(75);
    button->setAutoDefault(false);
    return button;
}

// The player list takes no focus from a click: it hands the keyboard back to the chat line.
class PlayerListView final : public QTreeView {
public:
    using QTreeView::QTreeView;
    std::function<void()> onClick;

protected:
    // The base handler runs first, so the click is fully handled before the callback moves focus.
    void mouseReleaseEvent(QMouseEvent* event) override {
        QTreeView::mouseReleaseEvent(event);
        if (onClick)
            onClick();
    }
};

} // namespace

BrowserPanel::BrowserPanel(ServerBrowser& browser, QWidget* parent)
    : QGroupBox(browser.caption(), parent), m_browser(browser) {
    setObjectName(QStringLiteral("ServerListGroupBox"));
    setAccessibleName(QStringLiteral("Active Servers"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(2);
    // Runs after the QVBoxLayout is set on this widget, because buildButtons adds its row through
    // layout(). The row is therefore the first item, above the filter panel.
    buildButtons();

    m_filterPanel = new FilterPanel(this);
    m_filterPanel->setVisible(m_browser.isFilterPanelShown());
    layout->addWidget(m_filterPanel);

    auto* listsAndPlayers = new QHBoxLayout;
    listsAndPlayers->setSpacing(2);
    m_lists = new QStackedWidget(this);
    m_fullView = buildView(ServerListKind::Full, "ServerListView", QStringLiteral("Servers"));
    m_filteredView = buildView(ServerListKind::Filtered, "Filtered_ServerListView",
                               QStringLiteral("Filtered servers"));
    m_lists->addWidget(m_fullView);
    m_lists->addWidget(m_filteredView);
    listsAndPlayers->addWidget(m_lists, 1);

    auto* players = new PlayerListView(this);
    // A click in the player list sends the focus back to the chat line through this signal.
    players->onClick = [this] { emit chatInputFocusRequested(); };
    m_playerList = players;
    m_playerList->setObjectName(QStringLiteral("PlayerListView"));
    m_playerList->setAccessibleName(QStringLiteral("Players"));
    m_playerList->setRootIsDecorated(false);
    m_playerList->setItemsExpandable(false);
    m_playerList->setUniformRowHeights(true);
    m_playerList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_playerList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_playerList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model belongs to the browser; the view only displays it.
    m_playerList->setModel(&m_browser.playerList());
    m_playerList->header()->setStretchLastSection(false);
    m_playerList->header()->setSectionsClickable(false);
    m_playerList->header()->resizeSection(0, 110);
    m_playerList->header()->resizeSection(1, 45);
    m_playerList->setFixedWidth(166);
    listsAndPlayers->addWidget(m_playerList);
    layout->addLayout(listsAndPlayers, 1);

    // Brings the stack and the buttons in line with the browser's current state before its signals
    // take over.
    showList(m_browser.shownList());
    followUpdateButtons();

    connect(&m_browser, &ServerBrowser::captionChanged, this, &QGroupBox::setTitle);
    connect(&m_browser, &ServerBrowser::shownListChanged, this, &BrowserPanel::showList);
    connect(&m_browser, &ServerBrowser::updateButtonsChanged, this,
            &BrowserPanel::followUpdateButtons);
    connect(&m_browser, &ServerBrowser::filterPanelChanged, this, &BrowserPanel::followFilterPanel);
    connect(&m_browser, &ServerBrowser::scrollToSelectionRequested, this,
            &BrowserPanel::scrollToSelection);
    // Keeps the filter panel's controls in step when the browser's settings change from elsewhere.
    connect(&m_browser, &ServerBrowser::filterSettingsChanged, this,
            [this] { m_filterPanel->setSettings(m_browser.filterSettings()); });

    // Edits made in the panel are handed to the browser.
    connect(m_filterPanel, &FilterPanel::settingsEdited, this,
            [this] { m_browser.setFilterSettings(m_filterPanel->settings()); });
    connect(m_filterPanel, &FilterPanel::filterOnUpdateToggled, this,
            [this](bool on) { m_browser.setFilterOnUpdate(on); });
    connect(m_filterPanel, &FilterPanel::filterNowClicked, &m_browser, &ServerBrowser::filterNow);
    connect(m_filterPanel, &FilterPanel::resetFiltersClicked, &m_browser,
            &ServerBrowser::resetFilters);
    // Fills the panel's controls from the browser once at start.
    m_filterPanel->setSettings(m_browser.filterSettings());
    connect(&m_browser, &ServerBrowser::sortChanged, this, &BrowserPanel::followSortIndicators);
    watchRememberedState();
}

// Every change connected here raises rememberedStateChanged. This covers the headers of both
// server views and of the player list, the browser's sort, panel and filter signals, and the
// filter panel's own signals.
void BrowserPanel::watchRememberedState() {
    const auto changed = [this] { emit rememberedStateChanged(); };
    for (QHeaderView* header :
         {m_fullView->header(), m_filteredView->header(), m_playerList->header()}) {
        connect(header, &QHeaderView::sectionResized, this, changed);
        connect(header, &QHeaderView::sectionMoved, this, changed);
    }
    connect(&m_browser, &ServerBrowser::sortChanged, this, changed);
    connect(&m_browser, &ServerBrowser::filterPanelChanged, this, changed);
    connect(&m_browser, &ServerBrowser::filterSettingsChanged, this, changed);
    connect(m_filterPanel, &FilterPanel::settingsEdited, this, changed);
    connect(m_filterPanel, &FilterPanel::filterOnUpdateToggled, this, changed);
}

// Example: a count of 3 gives "Hidden servers (3)…".
QString BrowserPanel::hiddenServersCaption(int count) {
    return QStringLiteral("Hidden servers (%1)\u2026").arg(count);
}

void BrowserPanel::followServerMarks() {
    const int hidden = m_browser.hiddenCount();
    m_hiddenServers->setText(hiddenServersCaption(hidden));
    // The button is disabled while no server is hidden.
    m_hiddenServers->setEnabled(hidden > 0);
}

void BrowserPanel::showHiddenServers() {
    // Modal: exec returns only when the dialog closes, and then the focus goes back to the chat
    // line.
    HiddenServersDialog dialog(m_browser, this);
    dialog.exec();
    emit chatInputFocusRequested();
}

void BrowserPanel::setFilterOnUpdate(bool on) {
    m_filterPanel->setFilterOnUpdate(on);
}

void BrowserPanel::buildButtons() {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_toggleUpdate = makeSmallButton(this, "ToggleUpdateButton", m_browser.updateModeCaption());
    m_toggleUpdate->setAccessibleDescription(QStringLiteral("Server list update mode"));
    m_manualUpdate = makeSmallButton(this, "ManualUpdateButton", QStringLiteral("Update"));
    m_toggleFilters =
        makeSmallButton(this, "ToggleFiltersButton", m_browser.filterPanelButtonCaption());
    // A diagnostic listing of the kept records; never shown to players.
    m_diagnostic = makeSmallButton(this, "Button2", QStringLiteral("Button2"));
    // Created and connected, but kept hidden.
    m_diagnostic->setVisible(false);
    row->addWidget(m_toggleUpdate);
    row->addWidget(m_manualUpdate);
    row->addSpacing(24);
    row->addWidget(m_toggleFilters);
    // Starts with 0. The followServerMarks call below sets the real count.
    m_hiddenServers = makeSmallButton(this, "HiddenServersButton", hiddenServersCaption(0));
    m_hiddenServers->setAccessibleDescription(QStringLiteral("Servers kept out of the lists"));
    row->addWidget(m_hiddenServers);
    row->addStretch(1);
    // This cast only works because the constructor has already set a QVBoxLayout on the panel.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    connect(m_toggleUpdate, &QPushButton::clicked, &m_browser, &ServerBrowser::toggleUpdateMode);
    connect(m_manualUpdate, &QPushButton::clicked, &m_browser, &ServerBrowser::updateNow);
    connect(m_toggleFilters, &QPushButton::clicked, &m_browser, &ServerBrowser::toggleFilterPanel);
    connect(m_diagnostic, &QPushButton::clicked, &m_browser, &ServerBrowser::listRecordHandles);
    connect(m_hiddenServers, &QPushButton::clicked, this, &BrowserPanel::showHiddenServers);
    // Keeps the caption and enabled state of the hidden-servers button in step with the browser's
    // marks.
    connect(&m_browser, &ServerBrowser::serverMarksChanged, this, &BrowserPanel::followServerMarks);
    followServerMarks();
}

ServerListView* BrowserPanel::buildView(ServerListKind kind, const char* name,
                                        const QString& accessibleName) {
    auto* view = new ServerListView(this);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(accessibleName);
    // Both the model and the selection model come from the browser, so the browser holds the
    // selection of each kind of list.
    view->setModel(&m_browser.list(kind));
    view->setSelectionModel(&m_browser.selection(kind));
    view->applyColumnWidths();
    // A header click passes the section index to the browser, which chooses the sort column and
    // flag.
    connect(view->header(), &QHeaderView::sectionClicked, &m_browser, &ServerBrowser::sortByColumn);
    connect(view, &ServerListView::rowClicked, this,
            [this, kind] { m_browser.handleListClick(kind); });
    connect(view, &ServerListView::mouseButtonPressed, &m_browser, &ServerBrowser::handleListPress);
    connect(view, &ServerListView::rowMenuRequested, this,
            [this, kind](int row, const QPoint& globalPos) {
                emit serverMenuRequested(kind, row, globalPos);
            });
    return view;
}

void BrowserPanel::hideHandleColumn() {
    for (ServerListView* view : {m_fullView, m_filteredView}) {
        // Width set to 0 before the column is hidden.
        view->header()->resizeSection(0, 0);
        view->setColumnHidden(0, true);
    }
}

ServerListView& BrowserPanel::view(ServerListKind kind) {
    // Any kind other than Full gives the filtered view.
    return kind == ServerListKind::Full ? *m_fullView : *m_filteredView;
}

void BrowserPanel::showList(ServerListKind kind) {
    m_lists->setCurrentWidget(&view(kind));
}

void BrowserPanel::followUpdateButtons() {
    m_toggleUpdate->setText(m_browser.updateModeCaption());
    m_manualUpdate->setVisible(m_browser.isUpdateButtonVisible());
    m_manualUpdate->setEnabled(m_browser.isUpdateButtonEnabled());
}

void BrowserPanel::followFilterPanel(bool shown) {
    m_toggleFilters->setText(m_browser.filterPanelButtonCaption());
    m_filterPanel->setVisible(shown);
}

void BrowserPanel::followSortIndicators() {
    const int column = m_browser.sortColumn();
    // Example: Players with flag true shows Qt::DescendingOrder, matching the order with the most
    // free slots first.
    const Qt::SortOrder order =
        sortsAscending(static_cast<ServerColumn>(column), m_browser.sortFlag())
            ? Qt::AscendingOrder
            : Qt::DescendingOrder;
    // Both views show the same indicator, because the sort column and flag come from the browser.
    for (ServerListView* view : {m_fullView, m_filteredView}) {
        view->header()->setSortIndicatorShown(true);
        view->header()->setSortIndicator(column, order);
    }
}

void BrowserPanel::scrollToSelection() {
    // Asked once per datagram; scrolling lays the rows out, so do it once per loop turn.
    if (m_scrollPending)
        return;
    // The flag is cleared inside the callback before scrolling, so a request made during the
    // scroll schedules another turn.
    m_scrollPending = true;
    QTimer::singleShot(0, this, [this] {
        m_scrollPending = false;
        m_fullView->scrollToSelectedRow();
        m_filteredView->scrollToSelectedRow();
    });
}

} // namespace korvex
