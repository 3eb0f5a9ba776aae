// LogView: the shown log, its notices and the rows they wrap into. Scrolling, selection,
// finding and painting are in the logview*.cpp files beside this one.

#include "channels/ui/logview.h"

#include "channels/ui/findbar.h"
#include "channels/ui/latin1text.h"
#include "channels/ui/logviewaccessible.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QScrollBar>
#include <QShortcut>
#include <QUrl>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace korvex {

namespace {

// Wrapped lines cached at the current width; past this many, wrapOf empties the whole cache.
constexpr std::size_t kWrapCacheLimit = 4096;
// Interval at which autoScroll runs while its timer is active.
constexpr int kAutoScrollMs = 50;
// Least time between two repaints in repaintSoon.
constexpr qint64 kFrameMs = 16;

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A function-local static: the accessibility factory is installed once per process, when the
    // first LogView is made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(logViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    // A fixed-pitch font: wrapping and columns() count cells of one character width.
    QFont logFont(QStringLiteral("Courier New"), 8);
    logFont.setStyleHint(QFont::Monospace);
    logFont.setFixedPitch(true);
    setFont(logFont);
    setAccessibleName(QStringLiteral("Chat log"));
    setFocusPolicy(Qt::StrongFocus);
    // An always-visible bar keeps the viewport width, and so the wrap width, from changing as the
    // bar would come and go; lines wrap, so there is no horizontal bar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true); // the hand over links
    viewport()->setCursor(Qt::IBeamCursor);

    // The default opener; setUrlOpener can replace it.
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    m_findBar = new FindBar(this); // a child, laid out under the viewport while shown
    m_findBar->hide();
    connect(m_findBar, &FindBar::textChanged, this, &LogView::setFindText);
    connect(m_findBar, &FindBar::nextRequested, this, &LogView::findNext);
    connect(m_findBar, &FindBar::previousRequested, this, &LogView::findPrevious);
    connect(m_findBar, &FindBar::closeRequested, this, &LogView::closeFindBar);

    // Ctrl+F from anywhere in the window (the input line above all); F3 and Shift+F3 while
    // the log or its find bar has the focus.
    auto* find =
        new QShortcut(QKeySequence::Find, this, this, &LogView::openFindBar, Qt::WindowShortcut);
    Q_UNUSED(find);
    auto* next = new QShortcut(QKeySequence::FindNext, this, this, &LogView::findNext,
                               Qt::WidgetWithChildrenShortcut);
    Q_UNUSED(next);
    auto* previous = new QShortcut(QKeySequence::FindPrevious, this, this, &LogView::findPrevious,
                                   Qt::WidgetWithChildrenShortcut);
    Q_UNUSED(previous);

    m_autoScrollTimer.setInterval(kAutoScrollMs);
    connect(&m_autoScrollTimer, &QTimer::timeout, this, &LogView::autoScroll);
    // Single-shot: repaintSoon starts it for the rest of a frame, and it fires once.
    m_repaintTimer.setSingleShot(true);
    connect(&m_repaintTimer, &QTimer::timeout, this, &LogView::repaintNow);

    // Metrics first, since columns and rows derive from them.
    updateMetrics();
    syncScrollBar();
}

LogView::~LogView() = default;

void LogView::updateMetrics() {
    const QFontMetricsF metrics(font());
    // The width of 'M' is the column width, at least 1 so columns() never divides by zero; the
    // line height is rounded up to whole pixels.
    m_charWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_ascent = qRound(metrics.ascent());
    // Wraps measured in the old font no longer hold.
    m_wrapCache.clear();
}

void LogView::setUrlOpener(UrlOpener opener) {
    m_openUrl = std::move(opener);
}

QString LogView::displayText(std::string_view bytes) {
    // Control characters would break the column arithmetic.
    QString text = latin1Text(bytes);
    // Each byte stays exactly one character, so byte offsets equal columns; a tab byte becomes one
    // space.
    for (QChar& c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    return text;
}

// ---- the shown log

void LogView::rememberPlace() {
    // No log shown, so there is no place to remember.
    if (!m_lines)
        return;
    const ScrollPlace place{topLine(), m_atEnd};
    if (place.atEnd)
        m_places.forget(m_lines); // the end is where a log opens anyway
    else
        m_places.remember(m_lines, place, m_lines->size(),
                          m_lines->empty() ? std::string_view() : lineAt(0));
}

void LogView::forgetCaches() {
    m_wrapCache.clear();
}

void LogView::showLog(const LogLines* lines) {
    // Applies a pending sync first, so topLine and m_atEnd below reflect lines added before this
    // call.
    if (m_syncPending)
        syncScrollBar();
    // When switching logs, the old log's place is stored before m_lines changes.
    if (m_lines != lines)
        rememberPlace();
    // Showing the same log again keeps the reader's current place instead of recalling a stored
    // one.
    const bool sameLog = m_lines == lines && lines != nullptr;
    const ScrollPlace current{topLine(), m_atEnd};
    m_lines = lines;
    m_logSize = lines ? lines->size() : 0;
    // Notices belong to the view, not the log, so they go even when the log stays.
    m_notices.clear();
    forgetCaches();
    m_match.reset();
    // For the same log, the selection still points at valid lines and the earlier-lines count
    // stays.
    if (!sameLog) {
        m_selection.clear();
        m_earlierLines = 0; // until told of another log's
    }
    // Any press or drag in progress ends.
    m_selecting = false;
    m_pressedLink.reset();

    ScrollPlace place; // at the end
    if (sameLog)
        place = current;
    else if (lines)
        place = m_places.recall(lines, lines->size(), lines->empty() ? "" : lineAt(0))
                    .value_or(ScrollPlace{});
    // Starts at the end and syncs the scroll bar to the new size, so scrollToLine works in the new
    // range.
    m_atEnd = true;
    syncScrollBar();
    if (!place.atEnd)
        scrollToLine(static_cast<long long>(std::min<std::size_t>(place.topLine, LLONG_MAX)));
    viewport()->update();
}

void LogView::clearLog() {
    if (m_lines)
        m_places.forget(m_lines); // its lines are going away
    // Null before showLog, so showLog does not store a place again for the log just forgotten.
    m_lines = nullptr;
    showLog(nullptr);
}

void LogView::observeLogSize() {
    const std::size_t size = m_lines ? m_lines->size() : 0;
    // Compares the live size with the size last seen. Notices sit after the log lines in index
    // space, so growth shifts them.
    if (size == m_logSize)
        return;
    if (size < m_logSize) {
        // Lines left without word of it: nothing that points into the log can be trusted.
        m_selection.clear();
        m_match.reset();
        forgetCaches();
    } else if (!m_notices.empty()) {
        // Notices follow the log: what points at them moves down with them.
        m_selection.moveLinesFrom(m_logSize, size - m_logSize);
        // Example: 100 log lines and a match on the notice at index 100; after 3 lines arrive, the
        // notice is at 103, and so must the match be.
        if (m_match && m_match->line >= m_logSize)
            m_match->line += size - m_logSize;
    }
    m_logSize = size;
}

void LogView::logLineAppended() {
    // The size is observed first, so notices shift before the sync.
    observeLogSize();
    scheduleSync();
}

void LogView::appendNotice(const std::string& text) {
    // Catches up with lines added since the last call, so the older notices shift before a new one
    // joins them.
    observeLogSize();
    m_notices.push_back(text);
    scheduleSync();
}

void LogView::linesRemovedFromFront(std::size_t count) {
    if (!m_lines || count == 0)
        return;
    // Never more lines than the log had when last seen.
    count = std::min(count, m_logSize);
    m_logSize -= count;
    // Shrinks by the dropped lines but not below zero: 5 earlier lines with 8 dropped leaves 0.
    m_earlierLines -= std::min(count, m_earlierLines);
    m_selection.dropFrontLines(count);
    if (m_match) {
        // The match gets its new line, or is dropped when it lay in the removed lines.
        if (const auto moved = afterDroppingFrontLines(m_match->begin(), count))
            m_match->line = moved->line;
        else
            m_match.reset();
    }
    forgetCaches();
    // When the reader is not at the end, scrolls up by the count to keep the same lines in view:
    // top 30 with 10 dropped goes to 20, top 4 goes to 0.
    if (!m_atEnd) {
        const std::size_t top = topLine();
        scrollToLine(static_cast<long long>(top > count ? top - count : 0));
    }
    observeLogSize(); // lines may have come in at the end too
    scheduleSync();
}

void LogView::scheduleSync() {
    // Many lines in one turn of the event loop: one scroll bar update, one repaint.
    if (m_syncPending)
        return;
    m_syncPending = true;
    // Queued, so syncScrollBar runs when control returns to the event loop; m_syncPending stops
    // further queuing until then.
    QMetaObject::invokeMethod(this, &LogView::syncScrollBar, Qt::QueuedConnection);
}

void LogView::repaintSoon() {
    // A repaint already scheduled covers this request.
    if (m_repaintTimer.isActive())
        return;
    // The first repaint counts as a full frame past. With 5 ms since the last one, the timer waits
    // 11 ms; at 16 ms or more it repaints at once.
    const qint64 since = m_sinceRepaint.isValid() ? m_sinceRepaint.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        repaintNow();
    else
        m_repaintTimer.start(static_cast<int>(kFrameMs - since));
}

void LogView::repaintNow() {
    m_repaintTimer.stop();
    // Restarts the interval that repaintSoon measures.
    m_sinceRepaint.start();
    viewport()->update();
    // Screen readers hear of changed visible text at most once per repaint, and only when it was
    // flagged.
    if (m_visibleDataChanged && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
    m_visibleDataChanged = false;
}

std::size_t LogView::lineCount() const {
    // Indexes below the log's size are log lines, and the rest are notices.
    return (m_lines ? m_lines->size() : 0) + m_notices.size();
}

std::string_view LogView::lineAt(std::size_t index) const {
    const std::size_t logSize = m_lines ? m_lines->size() : 0;
    // Uses the log's live size, not m_logSize.
    if (index < logSize)
        return (*m_lines)[index];
    index -= logSize;
    // Past both, an empty view is returned.
    return index < m_notices.size() ? std::string_view(m_notices[index]) : std::string_view();
}

const std::vector<WrapRow>& LogView::wrapOf(std::size_t index) const {
    const auto cols = static_cast<std::size_t>(columns());
    // The column count changed (resize or font), so every cached wrap is stale.
    if (m_wrapColumns != cols) {
        m_wrapCache.clear();
        m_wrapColumns = cols;
    }
    const std::size_t logSize = m_lines ? m_lines->size() : 0;
    // Log lines are keyed by index and notices count down from SIZE_MAX, so new log lines never
    // change a notice's key: the first notice is SIZE_MAX, the second SIZE_MAX-1.
    const std::size_t key = index < logSize ? index : SIZE_MAX - (index - logSize);
    if (const auto found = m_wrapCache.find(key); found != m_wrapCache.end())
        return found->second;
    if (m_wrapCache.size() >= kWrapCacheLimit)
        m_wrapCache.clear(); // only lines near the view are ever asked for
    // The returned reference lasts until the cache is next cleared, such as by a later call at a
    // new width or past the limit.
    std::vector<WrapRow>& rows = m_wrapCache[key];
    wrapLine(lineAt(index), cols, rows);
    return rows;
}

int LogView::columns() const {
    // Whole columns between the margins, at least 1: a 500-pixel viewport with kMargin 4 and
    // 6-pixel characters gives 492 / 6 = 82.
    return std::max(1, static_cast<int>((viewport()->width() - 2 * kMargin) / m_charWidth));
}

qreal LogView::columnX(std::size_t column) const {
    return kMargin + static_cast<qreal>(column) * m_charWidth;
}

int LogView::rowsInView() const {
    // Only whole rows count; at least 1, so a tiny view still shows one.
    return std::max(1, (viewport()->height() - kMargin) / m_lineHeight);
}

LogView::TopRow LogView::endTop() const {
    const std::size_t count = lineCount();
    if (count == 0)
        return {};
    // Up from the last line until the view is full; the top line may show only its end.
    const auto rows = static_cast<std::size_t>(rowsInView());
    // Example: 3 rows in view, and the last line and the one before each wrap into 2 rows. Used
    // becomes 4 > 3, so the top is the line before, with skip 1, showing only its second row.
    std::size_t top = count - 1;
    std::size_t used = rowsOf(top);
    while (top > 0 && used < rows) {
        --top;
        used += rowsOf(top);
    }
    return {top, used > rows ? used - rows : 0};
}

std::size_t LogView::lastPageTop() const {
    return endTop().line;
}

std::size_t LogView::topLine() const {
    const std::size_t count = lineCount();
    if (count == 0)
        return 0;
    // At the end the scroll bar value is ignored, and the top follows the last page as lines
    // arrive.
    if (m_atEnd)
        return lastPageTop();
    // The scroll bar value is a line index, clamped to 0..count-1.
    return std::min(static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())), count - 1);
}

std::vector<LogView::Row> LogView::layoutRows() const {
    std::vector<Row> rows;
    const std::size_t count = lineCount();
    if (count == 0)
        return rows;
    TopRow top = m_atEnd ? endTop() : TopRow{topLine(), m_topSkip};
    // m_topSkip counts the top line's rows scrolled past; clamped so at least its last row shows.
    top.skip = std::min(top.skip, rowsOf(top.line) - 1);
    std::size_t skip = top.skip;
    const int height = viewport()->height();
    int y = kMargin;
    // A row starting above the bottom edge is laid out, so the last one may be cut off.
    for (std::size_t line = top.line; line < count && y < height; ++line) {
        const std::vector<WrapRow>& wrap = wrapOf(line);
        for (std::size_t r = skip; r < wrap.size() && y < height; ++r) {
            rows.push_back({line, wrap[r].start, wrap[r].end, wrap[r].indent, y});
            y += m_lineHeight;
        }
        // Only the top line skips rows.
        skip = 0;
    }
    return rows;
}

std::vector<std::size_t> LogView::visibleLineIndexes() const {
    std::vector<std::size_t> lines;
    // A line wrapped into several rows is listed once.
    for (const Row& row : layoutRows())
        if (lines.empty() || lines.back() != row.line)
            lines.push_back(row.line);
    return lines;
}

QStringList LogView::visibleLines() const {
    QStringList lines;
    for (std::size_t line : visibleLineIndexes())
        lines.push_back(displayText(lineAt(line)));
    return lines;
}

QStringList LogView::visibleRows() const {
    QStringList rows;
    for (const Row& row : layoutRows())
        rows.push_back(QString(static_cast<qsizetype>(row.indent), QLatin1Char(' ')) +
                       displayText(lineAt(row.line).substr(row.start, row.end - row.start)));
    return rows;
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The find bar is placed first, since it takes room under the viewport.
    placeFindBar();
    syncScrollBar();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes column width and line height, so metrics, wraps and the scroll range are
    // rebuilt.
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        syncScrollBar();
    }
}
} // namespace korvex
