/*
 * A scroll area that draws the LogLines given to showLog, followed by the view's own notice lines,
 * in a fixed-pitch font, wrapping each line by byte count into rows of columns() cells. The
 * vertical scroll bar counts lines, not rows: its value is the top line and its maximum is
 * lastPageTop(). m_atEnd marks that the view follows the end, and syncScrollBar recomputes the
 * range and keeps the bar at its maximum while following. Appends go through scheduleSync, so a
 * burst of lines costs one queued sync. layoutRows decides what is in view and serves painting,
 * the accessible text and copying.
 */
#include "channels/logview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace korvex {

namespace {

constexpr int kMargin = 2;
constexpr int kWheelLines = 3;

// Latin-1 decoding gives one QChar per byte, so byte offsets equal character columns.
QString displayText(std::string_view bytes) {
    // One byte, one fixed-pitch cell: control characters would break the column arithmetic.
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : text)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    return text;
}

// Screen readers read the lines in view through the text interface.
class LogViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The widget gets the EditableText role, and state() marks it read-only.
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.focusable = true;
        return s;
    }

    // The Value text is the visible lines. The Name falls back to "Chat log" when the widget has
    // none.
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

    // QAccessibleTextInterface over the visible lines; no selection, no caret.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The offsets are clamped, so a request out of range gives a shorter or empty string.
    QString text(int startOffset, int endOffset) const override {
        const QString all = content();
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        endOffset = std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(content().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    // The content is rebuilt from the current layout on every call, so it follows scrolling and
    // new lines.
    QString content() const {
        return static_cast<const LogView*>(widget())->visibleLines().join(QLatin1Char('\n'));
    }
};

QAccessibleInterface* logViewAccessibleFactory(const QString&, QObject* object) {
    // For any other object qobject_cast gives null, so this factory declines it.
    if (auto* view = qobject_cast<LogView*>(object))
        return new LogViewAccessible(view); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The static initializer installs the factory once per process, when the first LogView is
    // built.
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
    // The metrics must be set before syncScrollBar, because columns() and rowsInView() divide by
    // them.
    updateMetrics();
    syncScrollBar();
}

void LogView::updateMetrics() {
    const QFontMetrics metrics(font());
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    m_lineHeight = std::max(1, metrics.lineSpacing());
    m_ascent = metrics.ascent();
}

void LogView::showLog(const LogLines* lines) {
    m_lines = lines;
    m_notices.clear();
    // A newly shown log starts following its end, and notices shown for the previous one are
    // dropped.
    m_atEnd = true;
    syncScrollBar();
    viewport()->update();
}

void LogView::logLineAppended() {
    scheduleSync();
}

void LogView::appendNotice(const std::string& text) {
    m_notices.push_back(text);
    scheduleSync();
}

void LogView::scheduleSync() {
    // Many lines in one turn of the event loop: one scroll bar update, one repaint.
    if (m_syncPending)
        return;
    m_syncPending = true;
    // The queued call runs after control returns to the event loop. syncScrollBar clears
    // m_syncPending, which lets the next batch schedule again.
    QMetaObject::invokeMethod(this, &LogView::syncScrollBar, Qt::QueuedConnection);
    viewport()->update();
}

std::size_t LogView::lineCount() const {
    return (m_lines ? m_lines->size() : 0) + m_notices.size();
}

const std::string& LogView::lineAt(std::size_t index) const {
    const std::size_t logSize = m_lines ? m_lines->size() : 0;
    // Indices past the log's lines address the notices, so notices always come after the log.
    return index < logSize ? (*m_lines)[index] : m_notices[index - logSize];
}

int LogView::columns() const {
    // For example, a viewport 500 pixels wide with a character width of 7 gives (500-4)/7 = 70
    // columns.
    return std::max(1, (viewport()->width() - 2 * kMargin) / m_charWidth);
}

int LogView::rowsInView() const {
    return std::max(1, (viewport()->height() - kMargin) / m_lineHeight);
}

std::size_t LogView::rowsOf(std::size_t index) const {
    const std::size_t length = lineAt(index).size();
    const auto cols = static_cast<std::size_t>(columns());
    // An empty line still takes one row. For example, 150 bytes at 70 columns take 3 rows.
    return length == 0 ? 1 : (length + cols - 1) / cols;
}

std::size_t LogView::lastPageTop() const {
    const std::size_t count = lineCount();
    if (count == 0)
        return 0;
    const auto rows = static_cast<std::size_t>(rowsInView());
    // The walk goes up from the last line while the rows still fit, and the last line counts even
    // when it is taller than the view. With 10 rows and last lines of 3, 4 and 5 rows, used goes
    // 5, then 9, then 12 > 10, so the top is the second-to-last line.
    std::size_t top = count - 1;
    std::size_t used = rowsOf(top);
    while (top > 0) {
        const std::size_t above = rowsOf(top - 1);
        if (used + above > rows)
            break;
        used += above;
        --top;
    }
    return top;
}

std::vector<LogView::Row> LogView::layoutRows() const {
    std::vector<Row> rows;
    const std::size_t count = lineCount();
    if (count == 0)
        return rows;
    const auto cols = static_cast<std::size_t>(columns());
    const auto inView = static_cast<std::size_t>(rowsInView());
    // While following, the top is lastPageTop(). Otherwise the bar's value is the top, clamped to
    // the last line.
    std::size_t line =
        m_atEnd ? lastPageTop()
                : std::min(static_cast<std::size_t>(verticalScrollBar()->value()), count - 1);
    std::size_t skip = 0;
    // Rows are skipped only while following, and only when the last line alone is taller than the
    // view.
    if (m_atEnd && line == count - 1 && rowsOf(line) > inView)
        skip = rowsOf(line) - inView; // one line taller than the view: show its end
    const int height = viewport()->height();
    int y = kMargin;
    for (; line < count && y < height; ++line) {
        const std::size_t lineRows = rowsOf(line);
        for (std::size_t r = skip; r < lineRows && y < height; ++r) {
            // Each row keeps its line, the byte offset of its first cell and its y. The third row
            // of a line at 70 columns starts at byte 140.
            rows.push_back({line, r * cols, y});
            y += m_lineHeight;
        }
        skip = 0;
    }
    return rows;
}

QStringList LogView::visibleLines() const {
    QStringList lines;
    // SIZE_MAX never equals a line index, so the first row always adds a line. A wrapped line
    // appears once.
    std::size_t last = SIZE_MAX;
    for (const Row& row : layoutRows()) {
        if (row.line == last)
            continue;
        last = row.line;
        lines.push_back(displayText(lineAt(row.line)));
    }
    return lines;
}

void LogView::copyVisibleLines() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(visibleLines().join(QLatin1Char('\n')));
}

void LogView::syncScrollBar() {
    m_syncPending = false;
    m_syncing = true;
    QScrollBar* bar = verticalScrollBar();
    // Setting the range can move the bar's value. m_atEnd is read before that, and m_syncing keeps
    // scrollContentsBy from recomputing it in between.
    const bool follow = m_atEnd;
    // The value is clamped because QScrollBar takes int.
    const auto maximum = static_cast<int>(std::min<std::size_t>(lastPageTop(), INT_MAX));
    bar->setRange(0, maximum);
    bar->setPageStep(rowsInView());
    bar->setSingleStep(1);
    if (follow)
        bar->setValue(maximum);
    // The view also becomes following when the bar just ends at its maximum, for example when
    // everything fits and the maximum is 0.
    m_atEnd = bar->value() == bar->maximum();
    m_syncing = false;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::VisibleDataChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void LogView::scrollToLine(long long line) {
    // A pending sync runs first, so the maximum includes lines appended in this turn of the event
    // loop.
    if (m_syncPending)
        syncScrollBar();
    QScrollBar* bar = verticalScrollBar();
    // Clamping as long long first lets value - 1 below zero and LLONG_MAX from End reach the bar
    // safely. End lands on the maximum, which turns following back on.
    bar->setValue(static_cast<int>(std::clamp<long long>(line, 0, bar->maximum())));
    m_atEnd = bar->value() == bar->maximum();
    viewport()->update();
}

void LogView::scrollContentsBy(int, int) {
    // A user scroll that reaches the maximum resumes following, and one that leaves it stops
    // following.
    if (!m_syncing)
        m_atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    viewport()->update();
}

void LogView::setFirstUnreadLine(std::size_t index) {
    m_firstUnread = index;
    viewport()->update();
}

void LogView::setLineHighlight(std::function<bool(std::string_view)> rule) {
    m_highlight = std::move(rule);
    viewport()->update();
}

bool LogView::isHighlighted(std::size_t index) const {
    // The index check keeps lineAt from reading past the notices.
    return m_highlight && index < lineCount() && m_highlight(lineAt(index));
}

void LogView::paintReadingMarks(QPainter& painter, const Row& row) const {
    const QColor mark = palette().color(QPalette::Highlight);
    if (isHighlighted(row.line)) {
        QColor wash = mark;
        wash.setAlpha(60);
        painter.fillRect(0, row.y, viewport()->width(), m_lineHeight, wash);
    }
    // The mark goes only on the first row of the first unread line.
    if (row.line != m_firstUnread || row.start != 0)
        return;
    // The label sits on the rule at the right edge, over the ends of the two lines it parts.
    QFont small = painter.font();
    // The label font is 75% of the view's font, but at least 5 points.
    small.setPointSizeF(std::max(5.0, small.pointSizeF() * 0.75));
    const QFontMetrics smallMetrics(small);
    const QString label = QStringLiteral(" new lines below ");
    const int labelWidth = smallMetrics.horizontalAdvance(label);
    const int labelHeight = smallMetrics.height();
    // The box is right-aligned and centred on row.y, the top edge of the row, which is where the
    // rule is drawn.
    const QRect box(std::max(0, viewport()->width() - labelWidth - kMargin),
                    row.y - labelHeight / 2, labelWidth, labelHeight);
    painter.fillRect(0, row.y - 1, viewport()->width(), 2, mark);
    painter.fillRect(box, mark);
    // The painter state is saved and restored, so later rows draw with the view's pen and font.
    painter.save();
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.setFont(small);
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

void LogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    const std::size_t cols = static_cast<std::size_t>(columns());
    for (const Row& row : layoutRows()) {
        paintReadingMarks(painter, row);
        // Each row shows cols bytes from its start, and a line's last row may be shorter.
        const std::string_view text = std::string_view(lineAt(row.line)).substr(row.start, cols);
        painter.drawText(kMargin, row.y + m_ascent, displayText(text));
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    syncScrollBar();
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        syncScrollBar();
    }
}

void LogView::keyPressEvent(QKeyEvent* event) {
    // Copy takes the visible lines as a whole.
    if (event->matches(QKeySequence::Copy)) {
        copyVisibleLines();
        return;
    }
    if (m_syncPending)
        syncScrollBar();
    const long long value = verticalScrollBar()->value();
    // The bar's value counts lines, so a page moves rowsInView() - 1 lines, and at least one.
    const int page = std::max(1, rowsInView() - 1);
    switch (event->key()) {
    case Qt::Key_Up:
        scrollToLine(value - 1);
        break;
    case Qt::Key_Down:
        scrollToLine(value + 1);
        break;
    case Qt::Key_PageUp:
        scrollToLine(value - page);
        break;
    case Qt::Key_PageDown:
        scrollToLine(value + page);
        break;
    case Qt::Key_Home:
        scrollToLine(0);
        break;
    case Qt::Key_End:
        scrollToLine(LLONG_MAX);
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
    // One wheel notch reports 120 units. One notch gives 3 lines, and a small touchpad delta of 20
    // gives 20*3/120 = 0, so at least 1 line. A positive delta scrolls up.
    const int lines = std::max(1, std::abs(delta) * kWheelLines / 120);
    scrollToLine(verticalScrollBar()->value() + (delta > 0 ? -lines : lines));
    event->accept();
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    // exec blocks until the menu closes, so the menu and its action can live on the stack.
    connect(copy, &QAction::triggered, this, &LogView::copyVisibleLines);
    menu.exec(event->globalPos());
}

} // namespace korvex
