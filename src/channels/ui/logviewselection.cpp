// LogView: selection and copy, links, the mouse and the context menu.

#include "channels/ui/logview.h"

#include "channels/logurls.h"
#include "channels/ui/latin1text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace korvex {

namespace {

// Double-click words end only at spaces and tabs, so punctuation and addresses stay whole.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// Points above the first row give its start; points below the last row give the end of the last
// row.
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
    // Rounding picks the nearest boundary: 1.6 cells past the indent gives start + 2, and 1.4
    // gives start + 1. A point left of the indent gives the row start, and one past the text gives
    // the row end.
    const auto column = static_cast<std::size_t>(std::max(0.0, std::floor(cells + 0.5)));
    return {row->line, std::min(row->start + column, row->end)};
}

// The first row whose pixel band from y to y + lineHeight holds y, or nullptr.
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
        // An offset equal to a row's end belongs to that row only on the line's last row; between
        // wrapped rows it is the next row's first cell.
        if (row.line != position.line || position.offset < row.start ||
            (position.offset >= row.end && !(lastRowOfLine && position.offset == row.end)))
            continue;
        const std::size_t column = row.indent + (position.offset - row.start);
        const int left = qRound(columnX(column));
        // The cell is at least one pixel wide even when rounding makes it vanish.
        return {left, row.y, std::max(1, qRound(columnX(column + 1)) - left), m_lineHeight};
    }
    return {};
}

// Each visible line adds its length plus one for the line break. With lines ab and cde in view,
// offset 1 of the second gives 3 + 1 = 4. A line above the view gives 0, one below it gives the
// full length, and an offset past a line's end is clamped to that end.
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

// The inverse walk: with ab and cde in view, 2 is the end of ab, 3 is the start of cde, and
// anything past the text is the end of the last line. Negative offsets count as 0.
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
    // From the start of the first log line to the end of the last notice.
    selectRange({0, 0}, {count - 1, lineAt(count - 1).size()});
}

void LogView::selectionChanged() {
    viewport()->update();
    // Screen readers are told the new range in visible-text offsets only while accessibility is
    // active; a cleared selection is told as 0 to 0.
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
    QString copied = latin1Text(text);
    // Control characters other than newline and tab, and DEL, become spaces in the copied text.
    for (QChar& c : copied)
        if ((c.unicode() < 32 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) ||
            c.unicode() == 127)
            c = QLatin1Char(' ');
    return copied;
}

void LogView::copy() {
    // With nothing selected, copy takes the lines in view instead.
    if (!hasSelection()) {
        copyVisibleLines();
        return;
    }
    // With no clipboard, nothing is copied.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(selectedText());
}

void LogView::copyVisibleLines() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(visibleLines().join(QLatin1Char('\n')));
}
// ---- links

std::optional<std::string> LogView::linkAt(QPoint point) const {
    const std::vector<Row> rows = layoutRows();
    const Row* row = rowAt(rows, point.y(), m_lineHeight);
    if (!row)
        return std::nullopt;
    // Unlike positionAt, this takes the cell under the pointer by truncation, so only a point over
    // a link's own characters finds it.
    const qreal x = point.x() - columnX(row->indent);
    if (x < 0)
        return std::nullopt;
    const std::size_t offset = row->start + static_cast<std::size_t>(x / m_charWidth);
    if (offset >= row->end)
        return std::nullopt;
    const std::string_view line = lineAt(row->line);
    std::vector<TextSpan> spans;
    // Every address on the line is found, and the one covering the offset is turned into its
    // target by urlTarget.
    findUrls(line, spans);
    for (const TextSpan& span : spans)
        if (offset >= span.start && offset < span.end())
            return urlTarget(line.substr(span.start, span.length));
    return std::nullopt;
}
// ---- mouse

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A pending sync runs first so hit tests use the current layout.
    if (m_syncPending)
        syncScrollBar();
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    m_pressPoint = m_lastMousePoint = point;
    // A press on a link is remembered; the link opens on release only if the mouse has not
    // dragged.
    m_pressedLink = linkAt(point);
    // Shift extends the existing selection to the point; a plain press starts a new one there.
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
    // Without a held left-button drag, a move only sets the pointer shape: a hand over links and
    // an I-beam elsewhere.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        viewport()->setCursor(linkAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    // Moving the drag distance away from the press turns a link press into a selection.
    if (m_pressedLink &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        m_pressedLink.reset(); // a drag selects; only a click opens
    m_selection.extendTo(positionAt(point));
    selectionChanged();
    // Held above or below the text: the log scrolls on under the mouse.
    m_autoScrollStep = point.y() < 0 ? -1 : point.y() >= viewport()->height() ? 1 : 0;
    // The step is -1 above the viewport and +1 below it; the timer starts once and stops when the
    // pointer comes back inside.
    if (m_autoScrollStep != 0 && !m_autoScrollTimer.isActive())
        m_autoScrollTimer.start();
    else if (m_autoScrollStep == 0)
        m_autoScrollTimer.stop();
    event->accept();
}

// Each tick scrolls one line and extends the selection to the last mouse point, so the selection
// keeps growing while the mouse is held still outside.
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
    // The link opens only when released over the same target it was pressed on; the selection the
    // press started is dropped first.
    if (m_pressedLink && linkAt(event->position().toPoint()) == m_pressedLink) {
        const std::string target = *m_pressedLink;
        m_pressedLink.reset();
        clearSelection();
        if (m_openUrl)
            m_openUrl(QUrl(latin1Text(target), QUrl::TolerantMode));
        event->accept();
        return;
    }
    m_pressedLink.reset();
    // A finished selection also goes to the primary selection where the platform has one.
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
    // Grows outwards from the position over non-blank bytes: in ab cd, offset 2 selects ab, offset
    // 3 selects cd, and a point between two blanks selects nothing.
    const std::string_view line = lineAt(at.line);
    std::size_t start = std::min(at.offset, line.size());
    std::size_t end = start;
    while (start > 0 && !isBlank(line[start - 1]))
        --start;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    // Ends any drag and drops a pending link press, so the release after the double click neither
    // extends the word nor opens a link.
    m_selecting = false;
    m_pressedLink.reset();
    selectRange({at.line, start}, {at.line, end});
    event->accept();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QPoint point = viewport()->mapFromGlobal(event->globalPos());
    // Link entries are offered only for a menu opened by the mouse; a menu opened by the keyboard
    // has no point to look under.
    const std::optional<std::string> link =
        event->reason() == QContextMenuEvent::Mouse ? linkAt(point) : std::nullopt;
    if (link) {
        const QUrl url(latin1Text(*link), QUrl::TolerantMode);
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
    // The shortcuts are only shown beside the entries; triggering an entry calls the slot
    // directly.
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &LogView::copy);
    QAction* selectAllAction = menu.addAction(QStringLiteral("Select All"));
    selectAllAction->setShortcut(QKeySequence::SelectAll);
    connect(selectAllAction, &QAction::triggered, this, &LogView::selectAll);
    menu.addSeparator();
    QAction* findAction = menu.addAction(QStringLiteral("Find..."));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, &LogView::openFindBar);
    // The menu and its actions live on the stack until exec returns.
    menu.exec(event->globalPos());
}
} // namespace korvex
