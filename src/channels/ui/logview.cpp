#include "channels/ui/logview.h"

#include "channels/logurls.h"
#include "channels/ui/findbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QUrl>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace korvex {

namespace {

constexpr int kMargin = 2;
constexpr int kWheelLines = 3;
constexpr std::size_t kWrapCacheLimit = 4096;
constexpr int kAutoScrollMs = 50;

// How a run of characters is drawn; bits combine.
enum StyleBit : unsigned char {
    kLink = 1,
    kMatch = 2,
    kCurrentMatch = 4,
    kSelected = 8,
};

const QColor kMatchBackground(255, 232, 96);
const QColor kCurrentMatchBackground(255, 150, 40);

QString displayText(std::string_view bytes) {
    // One byte, one fixed-pitch cell: control characters would break the column arithmetic.
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    return text;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Screen readers read the lines in view through the text interface, and the selection in them.
class LogViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.focusable = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return content();
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? QStringLiteral("Chat log") : name;
        }
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTextInterface over the visible lines; one selection, no caret of its own.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        const LogSelection& selection = view()->selection();
        *startOffset = view()->visibleTextOffsetOf(selection.begin());
        *endOffset = view()->visibleTextOffsetOf(selection.end());
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            view()->clearSelection();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0)
            return;
        view()->selectRange(view()->positionAtVisibleTextOffset(startOffset),
                            view()->positionAtVisibleTextOffset(endOffset));
    }
    int cursorPosition() const override {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        return end;
    }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = content();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        endOffset = std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(content().size()); }
    QRect characterRect(int offset) const override {
        const QRect cell = view()->cellRect(view()->positionAtVisibleTextOffset(offset));
        if (cell.isNull())
            return {};
        return {view()->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return view()->visibleTextOffsetOf(view()->positionAt(local));
    }
    void scrollToSubstring(int, int) override {} // only what is in view is offered
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    LogView* view() const { return static_cast<LogView*>(widget()); }
    QString content() const { return view()->visibleLines().join(QLatin1Char('\n')); }
};

QAccessibleInterface* logViewAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<LogView*>(object))
        return new LogViewAccessible(view); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(logViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    QFont logFont(QStringLiteral("Courier New"), 8);
    logFont.setStyleHint(QFont::Monospace);
    logFont.setFixedPitch(true);
    setFont(logFont);
    setAccessibleName(QStringLiteral("Chat log"));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true); // the hand over links
    viewport()->setCursor(Qt::IBeamCursor);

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

    updateMetrics();
    syncScrollBar();
}

LogView::~LogView() = default;

void LogView::updateMetrics() {
    const QFontMetricsF metrics(font());
    m_charWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    m_ascent = qRound(metrics.ascent());
    m_wrapCache.clear();
}

void LogView::setUrlOpener(UrlOpener opener) {
    m_openUrl = std::move(opener);
}

// ---- the shown log

void LogView::rememberPlace() {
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
    if (m_syncPending)
        syncScrollBar();
    if (m_lines != lines)
        rememberPlace();
    const bool sameLog = m_lines == lines && lines != nullptr;
    const ScrollPlace current{topLine(), m_atEnd};
    m_lines = lines;
    m_logSize = lines ? lines->size() : 0;
    m_notices.clear();
    forgetCaches();
    m_match.reset();
    if (!sameLog)
        m_selection.clear();
    m_selecting = false;
    m_pressedLink.reset();

    ScrollPlace place; // at the end
    if (sameLog)
        place = current;
    else if (lines)
        place = m_places.recall(lines, lines->size(), lines->empty() ? "" : lineAt(0))
                    .value_or(ScrollPlace{});
    m_atEnd = true;
    syncScrollBar();
    if (!place.atEnd)
        scrollToLine(static_cast<long long>(std::min<std::size_t>(place.topLine, LLONG_MAX)));
    viewport()->update();
}

void LogView::clearLog() {
    if (m_lines)
        m_places.forget(m_lines); // its lines are going away
    m_lines = nullptr;
    showLog(nullptr);
}

void LogView::observeLogSize() {
    const std::size_t size = m_lines ? m_lines->size() : 0;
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
        if (m_match && m_match->line >= m_logSize)
            m_match->line += size - m_logSize;
    }
    m_logSize = size;
}

void LogView::logLineAppended() {
    observeLogSize();
    scheduleSync();
}

void LogView::appendNotice(const std::string& text) {
    observeLogSize();
    m_notices.push_back(text);
    scheduleSync();
}

void LogView::linesRemovedFromFront(std::size_t count) {
    if (!m_lines || count == 0)
        return;
    count = std::min(count, m_logSize);
    m_logSize -= count;
    m_selection.dropFrontLines(count);
    if (m_match) {
        if (const auto moved = afterDroppingFrontLines(m_match->begin(), count))
            m_match->line = moved->line;
        else
            m_match.reset();
    }
    forgetCaches();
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
    QMetaObject::invokeMethod(this, &LogView::syncScrollBar, Qt::QueuedConnection);
    viewport()->update();
}

std::size_t LogView::lineCount() const {
    return (m_lines ? m_lines->size() : 0) + m_notices.size();
}

std::string_view LogView::lineAt(std::size_t index) const {
    const std::size_t logSize = m_lines ? m_lines->size() : 0;
    if (index < logSize)
        return (*m_lines)[index];
    index -= logSize;
    return index < m_notices.size() ? std::string_view(m_notices[index]) : std::string_view();
}

const std::vector<WrapRow>& LogView::wrapOf(std::size_t index) const {
    const auto cols = static_cast<std::size_t>(columns());
    if (m_wrapColumns != cols) {
        m_wrapCache.clear();
        m_wrapColumns = cols;
    }
    const std::size_t logSize = m_lines ? m_lines->size() : 0;
    const std::size_t key = index < logSize ? index : SIZE_MAX - (index - logSize);
    if (const auto found = m_wrapCache.find(key); found != m_wrapCache.end())
        return found->second;
    if (m_wrapCache.size() >= kWrapCacheLimit)
        m_wrapCache.clear(); // only lines near the view are ever asked for
    std::vector<WrapRow>& rows = m_wrapCache[key];
    wrapLine(lineAt(index), cols, rows);
    return rows;
}

int LogView::columns() const {
    return std::max(1, static_cast<int>((viewport()->width() - 2 * kMargin) / m_charWidth));
}

qreal LogView::columnX(std::size_t column) const {
    return kMargin + static_cast<qreal>(column) * m_charWidth;
}

int LogView::rowsInView() const {
    return std::max(1, (viewport()->height() - kMargin) / m_lineHeight);
}

LogView::TopRow LogView::endTop() const {
    const std::size_t count = lineCount();
    if (count == 0)
        return {};
    // Up from the last line until the view is full; the top line may show only its end.
    const auto rows = static_cast<std::size_t>(rowsInView());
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
    if (m_atEnd)
        return lastPageTop();
    return std::min(static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())), count - 1);
}

std::vector<LogView::Row> LogView::layoutRows() const {
    std::vector<Row> rows;
    const std::size_t count = lineCount();
    if (count == 0)
        return rows;
    TopRow top = m_atEnd ? endTop() : TopRow{topLine(), m_topSkip};
    top.skip = std::min(top.skip, rowsOf(top.line) - 1);
    std::size_t skip = top.skip;
    const int height = viewport()->height();
    int y = kMargin;
    for (std::size_t line = top.line; line < count && y < height; ++line) {
        const std::vector<WrapRow>& wrap = wrapOf(line);
        for (std::size_t r = skip; r < wrap.size() && y < height; ++r) {
            rows.push_back({line, wrap[r].start, wrap[r].end, wrap[r].indent, y});
            y += m_lineHeight;
        }
        skip = 0;
    }
    return rows;
}

std::vector<std::size_t> LogView::visibleLineIndexes() const {
    std::vector<std::size_t> lines;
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

// ---- scrolling

void LogView::syncScrollBar() {
    m_syncPending = false;
    observeLogSize();
    m_syncing = true;
    QScrollBar* bar = verticalScrollBar();
    const bool follow = m_atEnd;
    const auto maximum = static_cast<int>(std::min<std::size_t>(lastPageTop(), INT_MAX));
    bar->setRange(0, maximum);
    bar->setPageStep(rowsInView());
    bar->setSingleStep(1);
    if (follow)
        bar->setValue(maximum);
    m_atEnd = bar->value() == bar->maximum();
    m_syncing = false;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void LogView::scrollToLine(long long line) {
    if (m_syncPending)
        syncScrollBar();
    QScrollBar* bar = verticalScrollBar();
    m_topSkip = 0;
    m_syncing = true;
    bar->setValue(static_cast<int>(std::clamp<long long>(line, 0, bar->maximum())));
    m_syncing = false;
    m_atEnd = bar->value() == bar->maximum();
    viewport()->update();
}

void LogView::scrollContentsBy(int, int) {
    if (!m_syncing)
        m_topSkip = 0;
    if (!m_syncing)
        m_atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    viewport()->update();
}

void LogView::scrollPageDown() {
    if (m_syncPending)
        syncScrollBar();
    const std::vector<Row> rows = layoutRows();
    if (rows.empty())
        return;
    // The last line in view becomes the top one: a line of overlap keeps the reader's place.
    const std::size_t top = topLine();
    const std::size_t last = rows.back().line;
    scrollToLine(static_cast<long long>(last > top ? last : top + 1));
}

void LogView::scrollPageUp() {
    if (m_syncPending)
        syncScrollBar();
    const std::size_t top = topLine();
    if (top == 0 || lineCount() == 0)
        return;
    // The lines above that fit in the view with the top line kept at the bottom.
    const auto inView = static_cast<std::size_t>(rowsInView());
    std::size_t newTop = top;
    std::size_t used = rowsOf(top);
    while (newTop > 0 && used + rowsOf(newTop - 1) <= inView) {
        used += rowsOf(newTop - 1);
        --newTop;
    }
    if (newTop == top)
        --newTop;
    scrollToLine(static_cast<long long>(newTop));
}

void LogView::scrollToShow(const LogMatch& match) {
    for (const Row& row : layoutRows())
        if (row.line == match.line && match.start >= row.start &&
            (match.start < row.end || row.start == row.end))
            return; // in view already
    // A third of the view above the match for context.
    const auto context = static_cast<std::size_t>(rowsInView() / 3);
    if (match.line < lineCount() && rowsOf(match.line) > static_cast<std::size_t>(rowsInView())) {
        // A line taller than the view: its row with the match, a little below the top.
        const std::vector<WrapRow>& wrap = wrapOf(match.line);
        std::size_t row = 0;
        while (row + 1 < wrap.size() && wrap[row + 1].start <= match.start)
            ++row;
        scrollToLine(static_cast<long long>(match.line));
        m_atEnd = false; // until the next scroll, the tall line is read, not followed
        m_topSkip = row - std::min(row, context);
        viewport()->update();
        return;
    }
    std::size_t top = std::min(match.line, lineCount() - 1);
    std::size_t used = 0;
    while (top > 0 && used + rowsOf(top - 1) <= context) {
        used += rowsOf(top - 1);
        --top;
    }
    scrollToLine(static_cast<long long>(top));
}

// ---- selection

LogPosition LogView::positionAt(QPoint point) const {
    const std::vector<Row> rows = layoutRows();
    if (rows.empty())
        return {};
    if (point.y() < rows.front().y)
        return {rows.front().line, rows.front().start};
    const Row* row = rowAt(rows, point.y(), m_lineHeight);
    if (!row)
        return {rows.back().line, rows.back().end};
    // The nearest boundary between characters.
    const qreal cells = (point.x() - columnX(row->indent)) / m_charWidth;
    const auto column = static_cast<std::size_t>(std::max(0.0, std::floor(cells + 0.5)));
    return {row->line, std::min(row->start + column, row->end)};
}

const LogView::Row* LogView::rowAt(const std::vector<Row>& rows, int y, int lineHeight) {
    for (const Row& row : rows)
        if (y >= row.y && y < row.y + lineHeight)
            return &row;
    return nullptr;
}

QRect LogView::cellRect(LogPosition position) const {
    const std::vector<Row> rows = layoutRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const bool lastRowOfLine = i + 1 == rows.size() || rows[i + 1].line != row.line;
        if (row.line != position.line || position.offset < row.start ||
            (position.offset >= row.end && !(lastRowOfLine && position.offset == row.end)))
            continue;
        const std::size_t column = row.indent + (position.offset - row.start);
        const int left = qRound(columnX(column));
        return {left, row.y, std::max(1, qRound(columnX(column + 1)) - left), m_lineHeight};
    }
    return {};
}

int LogView::visibleTextOffsetOf(LogPosition position) const {
    int offset = 0;
    for (std::size_t line : visibleLineIndexes()) {
        const auto length = static_cast<int>(lineAt(line).size());
        if (position.line < line)
            return offset;
        if (position.line == line)
            return offset + static_cast<int>(std::min<std::size_t>(position.offset, length));
        offset += length + 1;
    }
    return std::max(0, offset - 1);
}

LogPosition LogView::positionAtVisibleTextOffset(int offset) const {
    const std::vector<std::size_t> lines = visibleLineIndexes();
    if (lines.empty())
        return {};
    offset = std::max(0, offset);
    for (std::size_t line : lines) {
        const auto length = static_cast<int>(lineAt(line).size());
        if (offset <= length)
            return {line, static_cast<std::size_t>(offset)};
        offset -= length + 1;
    }
    return {lines.back(), lineAt(lines.back()).size()};
}

void LogView::selectRange(LogPosition anchor, LogPosition cursor) {
    m_selection.select(anchor, cursor);
    selectionChanged();
}

void LogView::clearSelection() {
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    selectionChanged();
}

void LogView::selectAll() {
    const std::size_t count = lineCount();
    if (count == 0)
        return;
    selectRange({0, 0}, {count - 1, lineAt(count - 1).size()});
}

void LogView::selectionChanged() {
    viewport()->update();
    if (QAccessible::isActive()) {
        int start = 0;
        int end = 0;
        if (hasSelection()) {
            start = visibleTextOffsetOf(m_selection.begin());
            end = visibleTextOffsetOf(m_selection.end());
        }
        QAccessibleTextSelectionEvent event(this, start, end);
        QAccessible::updateAccessibility(&event);
    }
}

QString LogView::selectedText() const {
    const std::string text =
        korvex::selectedText(m_selection, lineCount(), [this](std::size_t i) { return lineAt(i); });
    QString copied = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : copied)
        if ((c.unicode() < 32 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) ||
            c.unicode() == 127)
            c = QLatin1Char(' ');
    return copied;
}

void LogView::copy() {
    if (!hasSelection()) {
        copyVisibleLines();
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(selectedText());
}

void LogView::copyVisibleLines() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(visibleLines().join(QLatin1Char('\n')));
}

// ---- finding

void LogView::openFindBar() {
    if (!m_findBar->isVisible()) {
        QWidget* focus = QApplication::focusWidget();
        m_focusBeforeFind = focus && !m_findBar->isAncestorOf(focus) ? focus : nullptr;
        m_findBar->show();
        placeFindBar();
        setFindText(m_findBar->text()); // the last search's text, highlighted again
    }
    m_findBar->focusText();
}

void LogView::closeFindBar() {
    if (!m_findBar->isVisible())
        return;
    const bool hadFocus = m_findBar->isAncestorOf(QApplication::focusWidget());
    m_findBar->hide();
    placeFindBar();
    m_finder.setNeedle({});
    m_match.reset();
    viewport()->update();
    if (hadFocus) {
        if (m_focusBeforeFind && m_focusBeforeFind->isVisible())
            m_focusBeforeFind->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
    }
    m_focusBeforeFind = nullptr;
}

void LogView::placeFindBar() {
    const int height = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    if (viewportMargins().bottom() != height)
        setViewportMargins(0, 0, 0, height);
    if (height > 0) {
        const QRect view = viewport()->geometry();
        m_findBar->setGeometry(view.left(), view.bottom() + 1, view.width(), height);
    }
}

void LogView::setOutcome(const QString& text) {
    m_findBar->setOutcome(text);
}

void LogView::setFindText(const QString& text) {
    // The log is Latin-1: a character beyond it cannot be in any line.
    const bool representable =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (!representable) {
        m_finder.setNeedle({});
        m_match.reset();
        setOutcome(QStringLiteral("Not found"));
        viewport()->update();
        return;
    }
    const QByteArray bytes = text.toLatin1();
    m_finder.setNeedle(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Typing on keeps the match where it is when it still matches.
    search(m_match ? m_match->begin() : LogPosition{topLine(), 0}, SearchDirection::Forward);
}

void LogView::findNext() {
    if (m_finder.isEmpty())
        return;
    search(m_match ? LogPosition{m_match->line, m_match->start + 1} : LogPosition{topLine(), 0},
           SearchDirection::Forward);
}

void LogView::findPrevious() {
    if (m_finder.isEmpty())
        return;
    LogPosition from{lineCount(), 0}; // below the view: its last match first
    if (m_match) {
        from = m_match->begin();
    } else if (const std::vector<std::size_t> lines = visibleLineIndexes(); !lines.empty()) {
        from = {lines.back() + 1, 0};
    }
    search(from, SearchDirection::Backward);
}

void LogView::search(LogPosition from, SearchDirection direction) {
    if (m_syncPending)
        syncScrollBar();
    if (m_finder.isEmpty()) {
        m_match.reset();
        setOutcome({});
        viewport()->update();
        return;
    }
    m_match = findInLines(
        m_finder, lineCount(), [this](std::size_t i) { return lineAt(i); }, from, direction);
    if (m_match) {
        scrollToShow(*m_match);
        setOutcome({});
    } else {
        setOutcome(QStringLiteral("Not found"));
    }
    viewport()->update();
}

// ---- links

std::optional<std::string> LogView::linkAt(QPoint point) const {
    const std::vector<Row> rows = layoutRows();
    const Row* row = rowAt(rows, point.y(), m_lineHeight);
    if (!row)
        return std::nullopt;
    const qreal x = point.x() - columnX(row->indent);
    if (x < 0)
        return std::nullopt;
    const std::size_t offset = row->start + static_cast<std::size_t>(x / m_charWidth);
    if (offset >= row->end)
        return std::nullopt;
    const std::string_view line = lineAt(row->line);
    std::vector<TextSpan> spans;
    findUrls(line, spans);
    for (const TextSpan& span : spans)
        if (offset >= span.start && offset < span.end())
            return urlTarget(line.substr(span.start, span.length));
    return std::nullopt;
}

// ---- painting

void LogView::setFirstUnreadLine(std::size_t index) {
    m_firstUnread = index;
    viewport()->update();
}

void LogView::setLineHighlight(std::function<bool(std::string_view)> rule) {
    m_highlight = std::move(rule);
    viewport()->update();
}

bool LogView::isHighlighted(std::size_t index) const {
    return m_highlight && index < lineCount() && m_highlight(lineAt(index));
}

void LogView::paintReadingMarks(QPainter& painter, const Row& row) const {
    const QColor mark = palette().color(QPalette::Highlight);
    if (isHighlighted(row.line)) {
        QColor wash = mark;
        wash.setAlpha(60);
        painter.fillRect(0, row.y, viewport()->width(), m_lineHeight, wash);
    }
    if (row.line != m_firstUnread || row.start != 0)
        return;
    // The label sits on the rule at the right edge, over the ends of the two lines it parts.
    QFont small = painter.font();
    small.setPointSizeF(std::max(5.0, small.pointSizeF() * 0.75));
    const QFontMetrics smallMetrics(small);
    const QString label = QStringLiteral(" new lines below ");
    const int labelWidth = smallMetrics.horizontalAdvance(label);
    const int labelHeight = smallMetrics.height();
    const QRect box(std::max(0, viewport()->width() - labelWidth - kMargin),
                    row.y - labelHeight / 2, labelWidth, labelHeight);
    painter.fillRect(0, row.y - 1, viewport()->width(), 2, mark);
    painter.fillRect(box, mark);
    painter.save();
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.setFont(small);
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void LogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const std::vector<Row> rows = layoutRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (i == 0 || rows[i - 1].line != row.line) {
            // Only the part of the line in view is looked at: a line can be very long.
            std::size_t last = i;
            while (last + 1 < rows.size() && rows[last + 1].line == row.line)
                ++last;
            const std::string_view line = lineAt(row.line);
            const std::size_t from = row.start;
            const std::size_t to = rows[last].end;
            const std::size_t reach = m_finder.length() > 0 ? m_finder.length() - 1 : 0;
            const std::size_t windowStart = from > reach ? from - reach : 0;
            const std::string_view window =
                line.substr(windowStart, std::min(line.size(), to + reach) - windowStart);
            m_matchScratch.clear();
            if (!m_finder.isEmpty())
                for (std::size_t at = m_finder.findIn(window, 0); at != std::string_view::npos;
                     at = m_finder.findIn(window, at + m_finder.length()))
                    m_matchScratch.push_back({windowStart + at, m_finder.length()});
            findUrls(line, m_linkScratch);
        }
        paintReadingMarks(painter, row);
        drawRow(painter, row, m_linkScratch, m_matchScratch);
    }
}

void LogView::drawRow(QPainter& painter, const Row& row, const std::vector<TextSpan>& links,
                      const std::vector<TextSpan>& matches) {
    const std::size_t length = row.end - row.start;
    if (length == 0)
        return;
    const std::string_view line = lineAt(row.line);
    m_styleScratch.assign(length, 0);
    const auto mark = [&](TextSpan span, unsigned char bit) {
        const std::size_t from = std::max(span.start, row.start);
        const std::size_t to = std::min(span.end(), row.end);
        for (std::size_t i = from; i < to; ++i)
            m_styleScratch[i - row.start] |= bit;
    };
    // Spans are in order and apart: skip to the first one that reaches into the row, as a
    // long line can hold very many.
    const auto reachingRow = [&row](const std::vector<TextSpan>& spans) {
        return std::partition_point(spans.begin(), spans.end(), [&row](const TextSpan& span) {
            return span.end() <= row.start;
        });
    };
    for (auto link = reachingRow(links); link != links.end() && link->start < row.end; ++link)
        mark(*link, kLink);
    for (auto match = reachingRow(matches); match != matches.end() && match->start < row.end;
         ++match) {
        const bool current = m_match && m_match->line == row.line && m_match->start == match->start;
        mark(*match, current ? kCurrentMatch : kMatch);
    }
    mark(m_selection.spanOnLine(row.line, line.size()), kSelected);

    const QPalette& colors = palette();
    for (std::size_t i = 0; i < length;) {
        const unsigned char style = m_styleScratch[i];
        std::size_t j = i + 1;
        while (j < length && m_styleScratch[j] == style)
            ++j;
        const qreal x = columnX(row.indent + i);
        const QRectF cells(x, row.y, columnX(row.indent + j) - x, m_lineHeight);
        QColor foreground = colors.color(QPalette::Text);
        if (style & kSelected) {
            painter.fillRect(cells, colors.color(QPalette::Highlight));
            foreground = colors.color(QPalette::HighlightedText);
        } else if (style & (kMatch | kCurrentMatch)) {
            painter.fillRect(cells,
                             style & kCurrentMatch ? kCurrentMatchBackground : kMatchBackground);
            foreground = Qt::black;
        } else if (style & kLink) {
            foreground = colors.color(QPalette::Link);
        }
        if (painter.pen().color() != foreground)
            painter.setPen(foreground);
        const bool underline = (style & kLink) != 0;
        if (painter.font().underline() != underline) {
            QFont runFont = font();
            runFont.setUnderline(underline);
            painter.setFont(runFont);
        }
        painter.drawText(QPointF(x, row.y + m_ascent),
                         displayText(line.substr(row.start + i, j - i)));
        i = j;
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    placeFindBar();
    syncScrollBar();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        syncScrollBar();
    }
}

// ---- keyboard and mouse

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (m_syncPending)
        syncScrollBar();
    const long long value = static_cast<long long>(topLine());
    switch (event->key()) {
    case Qt::Key_Up:
        if (!m_atEnd && m_topSkip > 0) { // inside a line taller than the view
            --m_topSkip;
            viewport()->update();
        } else {
            scrollToLine(value - 1);
        }
        break;
    case Qt::Key_Down:
        if (!m_atEnd && m_topSkip + static_cast<std::size_t>(rowsInView()) < rowsOf(topLine())) {
            ++m_topSkip;
            viewport()->update();
        } else {
            scrollToLine(value + 1);
        }
        break;
    case Qt::Key_PageUp:
        scrollPageUp();
        break;
    case Qt::Key_PageDown:
        scrollPageDown();
        break;
    case Qt::Key_Home:
        scrollToLine(0);
        break;
    case Qt::Key_End:
        scrollToLine(LLONG_MAX);
        break;
    case Qt::Key_Escape:
        if (!hasSelection()) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        clearSelection();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    if (m_syncPending)
        syncScrollBar();
    const int lines = std::max(1, std::abs(delta) * kWheelLines / 120);
    scrollToLine(static_cast<long long>(topLine()) + (delta > 0 ? -lines : lines));
    event->accept();
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    if (m_syncPending)
        syncScrollBar();
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    m_pressPoint = m_lastMousePoint = point;
    m_pressedLink = linkAt(point);
    if (event->modifiers() & Qt::ShiftModifier)
        m_selection.extendTo(positionAt(point));
    else
        m_selection.startAt(positionAt(point));
    m_selecting = true;
    selectionChanged();
    event->accept();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    m_lastMousePoint = point;
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        viewport()->setCursor(linkAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    if (m_pressedLink &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        m_pressedLink.reset(); // a drag selects; only a click opens
    m_selection.extendTo(positionAt(point));
    selectionChanged();
    // Held above or below the text: the log scrolls on under the mouse.
    m_autoScrollStep = point.y() < 0 ? -1 : point.y() >= viewport()->height() ? 1 : 0;
    if (m_autoScrollStep != 0 && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start();
    else if (m_autoScrollStep == 0)
        m_autoScrollTimer.stop();
    event->accept();
}

void LogView::autoScroll() {
    if (!m_selecting || m_autoScrollStep == 0) {
        m_autoScrollTimer.stop();
        return;
    }
    scrollToLine(static_cast<long long>(topLine()) + m_autoScrollStep);
    m_selection.extendTo(positionAt(m_lastMousePoint));
    selectionChanged();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    m_autoScrollTimer.stop();
    if (m_pressedLink && linkAt(event->position().toPoint()) == m_pressedLink) {
        const std::string target = *m_pressedLink;
        m_pressedLink.reset();
        clearSelection();
        if (m_openUrl)
            m_openUrl(
                QUrl(QString::fromLatin1(target.data(), static_cast<qsizetype>(target.size())),
                     QUrl::TolerantMode));
        event->accept();
        return;
    }
    m_pressedLink.reset();
    if (hasSelection()) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
    event->accept();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the mouse.
    const LogPosition at = positionAt(event->position().toPoint());
    const std::string_view line = lineAt(at.line);
    std::size_t start = std::min(at.offset, line.size());
    std::size_t end = start;
    while (start > 0 && !isBlank(line[start - 1]))
        --start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    m_selecting = false;
    m_pressedLink.reset();
    selectRange({at.line, start}, {at.line, end});
    event->accept();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QPoint point = viewport()->mapFromGlobal(event->globalPos());
    const std::optional<std::string> link =
        event->reason() == QContextMenuEvent::Mouse ? linkAt(point) : std::nullopt;
    if (link) {
        const QUrl url(QString::fromLatin1(link->data(), static_cast<qsizetype>(link->size())),
                       QUrl::TolerantMode);
        connect(menu.addAction(QStringLiteral("Open Link")), &QAction::triggered, this,
                [this, url] {
                    if (m_openUrl)
                        m_openUrl(url);
                });
        connect(menu.addAction(QStringLiteral("Copy Link Address")), &QAction::triggered, this,
                [url] {
                    if (QClipboard* clipboard = QGuiApplication::clipboard())
                        clipboard->setText(url.toString());
                });
        menu.addSeparator();
    }
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"));
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &LogView::copy);
    QAction* selectAllAction = menu.addAction(QStringLiteral("Select All"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    connect(selectAllAction, &QAction::triggered, this, &LogView::selectAll);
    menu.addSeparator();
    QAction* findAction = menu.addAction(QStringLiteral("Find..."));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, &LogView::openFindBar);
    menu.exec(event->globalPos());
}

} // namespace korvex
