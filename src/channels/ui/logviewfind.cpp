// LogView: the find bar and the search it runs.

#include "channels/ui/logview.h"

#include "channels/ui/findbar.h"

#include <QApplication>

#include <algorithm>

namespace korvex {

// The focused widget is remembered only on the first opening, and only when it lies outside the
// bar, so closing can hand focus back. Opening an already visible bar just refocuses its text.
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
    // Focus is moved back only if it was inside the bar; a reader who has already moved elsewhere
    // keeps that focus.
    const bool hadFocus = m_findBar->isAncestorOf(QApplication::focusWidget());
    m_findBar->hide();
    placeFindBar();
    // An empty needle drops both the match highlights that paintEvent draws and the current match.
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

// The viewport's bottom margin equals the bar's height while the bar is shown and 0 when it is
// hidden, and the bar is laid in that strip right under the viewport.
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
    // A needle outside Latin-1 matches nothing, so the old match and its highlights go at once.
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
    // Steps from one byte past the current match's start, so that match is not found again; with
    // no match, the step starts from the top line in view.
    search(m_match ? LogPosition{m_match->line, m_match->start + 1} : LogPosition{topLine(), 0},
           SearchDirection::Forward);
}

void LogView::findPrevious() {
    if (m_finder.isEmpty())
        return;
    LogPosition from{lineCount(), 0}; // below the view: its last match first
    // Backward from the current match's start; otherwise from the line after the last one in view.
    if (m_match) {
        from = m_match->begin();
    } else if (const std::vector<std::size_t> lines = visibleLineIndexes(); !lines.empty()) {
        from = {lines.back() + 1, 0};
    }
    search(from, SearchDirection::Backward);
}

void LogView::search(LogPosition from, SearchDirection direction) {
    // A pending sync runs first, so appended lines are searched and scrollToShow lays out the
    // current log.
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
} // namespace korvex
