// LogView: scrolling by line and by page, the scroll bar, keys and the wheel.

#include "channels/ui/logview.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace korvex {

namespace {

constexpr int kWheelLines = 3;

} // namespace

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
    m_visibleDataChanged = true;
    repaintSoon();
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
    if (!m_syncing)
        viewport()->update(); // a sync repaints itself, at most once a frame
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
// ---- keyboard and wheel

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
} // namespace korvex
