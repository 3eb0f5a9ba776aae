/*
 * Saves and restores the main window's place, its splitter, the server and player lists' columns,
 * the sort, the filters and the shown channel through one StateFile. restore() loads the file and
 * applies each part with m_restoring set, so any noteChange made meanwhile does nothing. After
 * that it installs the event filter and connects the change signals. Each change goes through
 * noteChange, which starts the single-shot write timer only if no write is pending. When the timer
 * fires, every part is captured into the file, which is saved only when dirty. Closing the window
 * cancels the timer and writes at once.
 */
#include "app/windowstate.h"

#include "browser/serverbrowser.h"
#include "browser/servercells.h"
#include "browser/ui/browserpanel.h"
#include "browser/ui/serverlistview.h"
#include "channels/ui/channeltabrow.h"
#include "channels/ui/channelwidgetsview.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>

#include <vector>

namespace korvex {
namespace {

// The largest width handed to decodeIntList when saved column widths are read.
constexpr int kMaxSectionWidth = 10'000;
// Passed to decodeIntList as both the entry count and the largest value for a header's order and
// widths.
constexpr int kMaxHeaderSections = 64;

StateRect toStateRect(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

std::vector<StateRect> availableScreens() {
    std::vector<StateRect> screens;
    // The primary screen first: a window that fits nowhere goes there.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.push_back(toStateRect(primary->availableGeometry()));
    // The primary screen was added first, so it is skipped here; comparing pointers keeps each
    // screen in the list once.
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.push_back(toStateRect(screen->availableGeometry()));
    }
    return screens;
}

// Wayland leaves window placement to the compositor; a client cannot move itself.
bool canPlaceWindows() {
    // A prefix match, so every platform name starting with "wayland" counts.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Check states are stored as their enum numbers, 0, 1 or 2.
int checkStateNumber(Qt::CheckState state) {
    return static_cast<int>(state);
}

// Callers first bound the number to 0..2 with readInt, so only the three check states come back.
Qt::CheckState checkStateOf(int number) {
    return static_cast<Qt::CheckState>(number);
}

} // namespace

WindowState::WindowState(std::string path, Parts parts, QObject* parent)
    : QObject(parent), m_file(std::move(path)), m_parts(parts) {
    // The times handed to m_pace are counted from construction.
    m_clock.start();
    // Single-shot: one timeout writes every change that was gathered while it waited.
    m_writeTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, &WindowState::writeIfChanged);
}

void WindowState::restore() {
    m_restoring = true;
    m_file.load();
    restoreWindow();
    restoreBrowser();
    // The channel is only remembered here; noteTabNamed shows it again once a tab with that
    // caption appears.
    if (const auto shown = m_file.value(statekeys::kShownChannel))
        m_shownChannel = *shown;
    m_restoring = false;

    // From here on, window events and the splitter, browser panel and tab row signals all lead to
    // noteChange.
    m_parts.window->installEventFilter(this);
    connect(m_parts.splitter, &QSplitter::splitterMoved, this, &WindowState::noteChange);
    connect(m_parts.browserPanel, &BrowserPanel::rememberedStateChanged, this,
            &WindowState::noteChange);
    // A tab chosen through this signal becomes the remembered channel, stored by its caption
    // rather than by its index.
    connect(m_parts.tabRow, &ChannelTabRow::tabSelectedByUser, this, [this](int index) {
        m_shownChannel = m_parts.tabRow->caption(index).toStdString();
        noteChange();
    });
    connect(m_parts.tabRow, &ChannelTabRow::tabAdded, this, &WindowState::noteTabNamed);
    connect(m_parts.tabRow, &ChannelTabRow::tabRenamed, this, &WindowState::noteTabNamed);
}

void WindowState::noteChange() {
    // A change made while a write is pending adds nothing, because the timeout captures every part
    // anyway.
    if (m_restoring || m_writeTimer.isActive())
        return;
    // m_pace works out the delay in milliseconds from the time elapsed since construction.
    m_writeTimer.start(static_cast<int>(m_pace.delayBeforeWrite(m_clock.elapsed())));
}

void WindowState::saveNow() {
    // Stopping the timer first keeps a second write from following the close write.
    m_writeTimer.stop();
    writeIfChanged();
}

void WindowState::writeIfChanged() {
    // Captured first, so the dirty check compares the widgets' current state with the file.
    capture();
    if (!m_file.isDirty())
        return;
    // A file that cannot be written is tried again at the next change; nothing is shown.
    m_file.save();
    // The time of this write is given to m_pace, which uses it for the next delay.
    m_pace.noteWritten(m_clock.elapsed());
}

void WindowState::noteTabNamed(int index) {
    // Only the tab whose caption equals the remembered channel counts; with no channel remembered,
    // nothing happens.
    if (m_shownChannel.empty() || m_parts.tabRow->caption(index).toStdString() != m_shownChannel)
        return;
    // After the channels have finished adding it.
    QPointer<ChannelTabRow> tabs = m_parts.tabRow;
    // Runs at the next turn of the event loop. Because indexes may have shifted by then, it
    // searches again by caption, and it stops if the tab row is gone.
    QTimer::singleShot(0, this, [this, tabs] {
        if (!tabs)
            return;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->caption(i).toStdString() == m_shownChannel) {
                // Selected through the channel view as a user choice, and only when the tab is not
                // already current.
                if (tabs->currentIndex() != i)
                    m_parts.channelView->selectTabByUser(i);
                return;
            }
        }
    });
}

bool WindowState::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_parts.window) {
        // Only the main window's own events count: a close writes at once, while moves, resizes
        // and maximise changes schedule a write.
        switch (event->type()) {
        case QEvent::Close:
            saveNow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            noteChange();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the window still receives every event.
    return QObject::eventFilter(watched, event);
}

void WindowState::capture() {
    QMainWindow& window = *m_parts.window;
    // normalGeometry keeps the restored size of a maximised window; the maximised state is stored
    // as a separate flag.
    m_file.setValue(statekeys::kWindowGeometry, encodeRect(toStateRect(window.normalGeometry())));
    m_file.setValue(statekeys::kWindowMaximised, encodeBool(window.isMaximized()));
    std::vector<int> sizes;
    for (const int size : m_parts.splitter->sizes())
        sizes.push_back(size);
    m_file.setValue(statekeys::kSplitterSizes, encodeIntList(sizes));
    captureBrowser();
    // An empty channel is not written, so a value already in the file stays there.
    if (!m_shownChannel.empty())
        m_file.setValue(statekeys::kShownChannel, m_shownChannel);
}

void WindowState::restoreWindow() {
    QMainWindow& window = *m_parts.window;
    if (const auto text = m_file.value(statekeys::kWindowGeometry)) {
        if (const auto saved = decodeRect(*text)) {
            // Screens are listed with the primary first, as fitToScreens is given them.
            const StateRect fitted = fitToScreens(*saved, availableScreens());
            // The saved rectangle is the inside of the frame, as setGeometry takes it (move()
            // would place the frame there and the window would creep down at every start).
            if (canPlaceWindows())
                window.setGeometry(fitted.x, fitted.y, fitted.width, fitted.height);
            else
                window.resize(fitted.width, fitted.height);
        }
    }
    if (const auto text = m_file.value(statekeys::kWindowMaximised)) {
        // A flag that does not read leaves the window unmaximised.
        if (decodeBool(*text).value_or(false))
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    if (const auto text = m_file.value(statekeys::kSplitterSizes)) {
        const auto sizes = decodeIntList(*text, 2, 0, 100'000);
        // Sizes are applied only when their count equals the splitter's widget count; otherwise
        // the current sizes stay.
        if (sizes && static_cast<int>(sizes->size()) == m_parts.splitter->count())
            m_parts.splitter->setSizes(QList<int>(sizes->begin(), sizes->end()));
    }
}

void WindowState::restoreHeader(QTreeView& view, std::string_view widthsKey,
                                std::string_view orderKey, int firstColumn) {
    QHeaderView& header = *view.header();
    const int count = header.count();
    if (const auto text = m_file.value(orderKey)) {
        const auto order = decodeIntList(*text, kMaxHeaderSections, 0, kMaxHeaderSections);
        // Places logical column order[visual] at each position from the left. With order [2,0,1],
        // column 2 moves to position 0 and column 0 to position 1. Each move shifts only positions
        // at or after visual, so earlier placements hold.
        if (order && isColumnOrder(*order, count)) {
            for (int visual = 0; visual < count; ++visual)
                header.moveSection(header.visualIndex((*order)[static_cast<std::size_t>(visual)]),
                                   visual);
        }
    }
    if (const auto text = m_file.value(widthsKey)) {
        const auto widths = decodeIntList(*text, kMaxHeaderSections, 0, kMaxSectionWidth);
        // Widths are used only when there is one per column. Columns before firstColumn and zero
        // widths are skipped.
        if (widths && static_cast<int>(widths->size()) == count) {
            // Hidden columns (the record handle) stay as the window keeps them.
            for (int column = firstColumn; column < count; ++column) {
                const int width = (*widths)[static_cast<std::size_t>(column)];
                if (width > 0)
                    header.resizeSection(column, width);
            }
        }
    }
}

void WindowState::captureHeader(QTreeView& view, std::string_view widthsKey,
                                std::string_view orderKey) {
    const QHeaderView& header = *view.header();
    std::vector<int> widths;
    std::vector<int> order;
    // Widths are indexed by logical column and order lists the logical column at each visual
    // position, which is the form restoreHeader reads.
    for (int i = 0; i < header.count(); ++i) {
        widths.push_back(header.sectionSize(i));
        order.push_back(header.logicalIndex(i));
    }
    m_file.setValue(widthsKey, encodeIntList(widths));
    // An empty order key means only widths are kept, as for the player list.
    if (!orderKey.empty())
        m_file.setValue(orderKey, encodeIntList(order));
}

void WindowState::restoreBrowser() {
    BrowserPanel& panel = *m_parts.browserPanel;
    ServerBrowser& browser = *m_parts.browser;
    // The record-handle column keeps the width the window gives it.
    const int firstShown = static_cast<int>(ServerColumn::Password);
    restoreHeader(panel.view(ServerListKind::Full), statekeys::kFullListWidths,
                  statekeys::kFullListOrder, firstShown);
    restoreHeader(panel.view(ServerListKind::Filtered), statekeys::kFilteredListWidths,
                  statekeys::kFilteredListOrder, firstShown);
    // The player list has no saved order, and all of its columns take saved widths.
    restoreHeader(panel.playerListView(), statekeys::kPlayerListWidths, {}, 0);

    const auto column = m_file.value(statekeys::kSortColumn);
    const auto flag = m_file.value(statekeys::kSortFlag);
    // The sort is applied only when both keys are present and read, with the column in
    // 0..kServerColumnCount-1.
    if (column && flag) {
        const auto columnNumber = decodeInt(*column, 0, kServerColumnCount - 1);
        const auto flagValue = decodeBool(*flag);
        if (columnNumber && flagValue)
            browser.restoreSort(*columnNumber, *flagValue);
    }

    // Each filter value on its own: one that does not read keeps its default.
    FilterSettings filter = browser.filterSettings();
    // A key that is missing, unreadable or outside 0..maxValue leaves the field at its current
    // value.
    const auto readInt = [this](std::string_view key, int& field, int maxValue) {
        if (const auto text = m_file.value(key))
            field = decodeInt(*text, 0, maxValue).value_or(field);
    };
    if (const auto name = m_file.value(statekeys::kFilterName))
        filter.name = *name;
    if (const auto text = m_file.value(statekeys::kFilterNameNot))
        filter.nameNot = decodeBool(*text).value_or(filter.nameNot);
    readInt(statekeys::kFilterPlayers, filter.playersIndex,
            static_cast<int>(kPlayersFilterItems.size()) - 1);
    readInt(statekeys::kFilterGameMode, filter.gameModeIndex,
            static_cast<int>(kGameModeFilterItems.size()) - 1);
    readInt(statekeys::kFilterScoreMode, filter.scoreModeIndex,
            static_cast<int>(kScoreModeFilterItems.size()) - 1);
    readInt(statekeys::kFilterStatus, filter.statusIndex,
            static_cast<int>(kStatusFilterItems.size()) - 1);
    // Check states go through numbers bounded to 0..2 and are then turned back into states.
    int passworded = checkStateNumber(filter.passworded);
    int fullServer = checkStateNumber(filter.fullServer);
    readInt(statekeys::kFilterPassworded, passworded, 2);
    readInt(statekeys::kFilterFullServer, fullServer, 2);
    filter.passworded = checkStateOf(passworded);
    filter.fullServer = checkStateOf(fullServer);
    // restoreFilterSettings is called only when at least one value differs from the browser's
    // current filter.
    if (!(filter == browser.filterSettings()))
        browser.restoreFilterSettings(filter);
    if (const auto text = m_file.value(statekeys::kFilterOnUpdate))
        panel.setFilterOnUpdate(decodeBool(*text).value_or(false));
    if (const auto text = m_file.value(statekeys::kFilterPanelShown))
        browser.setFilterPanelShown(decodeBool(*text).value_or(false));
}

void WindowState::captureBrowser() {
    BrowserPanel& panel = *m_parts.browserPanel;
    const ServerBrowser& browser = *m_parts.browser;
    captureHeader(panel.view(ServerListKind::Full), statekeys::kFullListWidths,
                  statekeys::kFullListOrder);
    captureHeader(panel.view(ServerListKind::Filtered), statekeys::kFilteredListWidths,
                  statekeys::kFilteredListOrder);
    captureHeader(panel.playerListView(), statekeys::kPlayerListWidths, {});
    // Lists never sorted stay in arrival order next time too.
    if (browser.isSortChosen()) {
        // The sort column is written as a plain decimal number, the form decodeInt reads back.
        m_file.setValue(statekeys::kSortColumn, std::to_string(browser.sortColumn()));
        m_file.setValue(statekeys::kSortFlag, encodeBool(browser.sortFlag()));
    }

    const FilterSettings& filter = browser.filterSettings();
    // A name the file cannot hold on one line is not remembered.
    if (!m_file.setValue(statekeys::kFilterName, filter.name))
        m_file.remove(statekeys::kFilterName);
    m_file.setValue(statekeys::kFilterNameNot, encodeBool(filter.nameNot));
    m_file.setValue(statekeys::kFilterPlayers, std::to_string(filter.playersIndex));
    m_file.setValue(statekeys::kFilterGameMode, std::to_string(filter.gameModeIndex));
    m_file.setValue(statekeys::kFilterScoreMode, std::to_string(filter.scoreModeIndex));
    m_file.setValue(statekeys::kFilterStatus, std::to_string(filter.statusIndex));
    m_file.setValue(statekeys::kFilterPassworded,
                    std::to_string(checkStateNumber(filter.passworded)));
    m_file.setValue(statekeys::kFilterFullServer,
                    std::to_string(checkStateNumber(filter.fullServer)));
    m_file.setValue(statekeys::kFilterOnUpdate, encodeBool(browser.filterOnUpdate()));
    m_file.setValue(statekeys::kFilterPanelShown, encodeBool(browser.isFilterPanelShown()));
}

} // namespace korvex
