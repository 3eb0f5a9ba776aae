// LogView: painting the rows in view with their links, matches, selection and reading marks.

#include "channels/ui/logview.h"

#include "channels/logurls.h"

#include <QPainter>

#include <algorithm>

namespace korvex {

namespace {

// How a run of characters is drawn; bits combine.
enum StyleBit : unsigned char {
    // drawRow colours a run by its strongest bit, selection over matches over links, while the
    // underline follows kLink alone.
    kLink = 1,
    kMatch = 2,
    kCurrentMatch = 4,
    kSelected = 8,
};

// Fixed match backgrounds, independent of the palette; text on them is always drawn black.
const QColor kMatchBackground(255, 232, 96);
const QColor kCurrentMatchBackground(255, 150, 40);

} // namespace

// Each setter stores its value and schedules a repaint; nothing is laid out again.
void LogView::setFirstUnreadLine(std::size_t index) {
    m_firstUnread = index;
    viewport()->update();
}

void LogView::setEarlierLineCount(std::size_t count) {
    m_earlierLines = count;
    viewport()->update();
}

void LogView::setLineHighlight(std::function<bool(std::size_t index)> rule) {
    m_highlight = std::move(rule);
    viewport()->update();
}

bool LogView::isHighlighted(std::size_t index) const {
    // Out-of-range indexes are never highlighted and never reach the rule.
    return m_highlight && index < lineCount() && m_highlight(index);
}

void LogView::paintReadingMarks(QPainter& painter, const Row& row) const {
    const QColor mark = palette().color(QPalette::Highlight);
    // The wash spans the whole viewport width on every row of the line, at alpha 60.
    if (isHighlighted(row.line)) {
        QColor wash = mark;
        wash.setAlpha(60);
        painter.fillRect(0, row.y, viewport()->width(), m_lineHeight, wash);
    }
    // The rule is drawn once, on the first row of the first unread line, and never on its wrapped
    // continuation rows.
    if (row.line != m_firstUnread || row.start != 0)
        return;
    // The label sits on the rule at the right edge, over the ends of the two lines it parts.
    QFont small = painter.font();
    // Three quarters of the font size, at least 5 points: 10 gives 7.5 and 6 gives 5.
    small.setPointSizeF(std::max(5.0, small.pointSizeF() * 0.75));
    const QFontMetrics smallMetrics(small);
    const QString label = QStringLiteral(" new lines below ");
    const int labelWidth = smallMetrics.horizontalAdvance(label);
    const int labelHeight = smallMetrics.height();
    // The box is centred on row.y, the boundary above the unread line, and right-aligned kMargin
    // from the edge. It is pinned at 0 when the label is wider than the view.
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

// Matches and links are found once per line, at its first row in view, and reused for its other
// rows.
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
            // The window reaches needle length - 1 bytes past both ends, so matches crossing the
            // edge of the shown part are still found: a 4-byte needle over rows covering bytes 100
            // to 180 searches bytes 97 to 183.
            const std::size_t reach = m_finder.length() > 0 ? m_finder.length() - 1 : 0;
            const std::size_t windowStart = from > reach ? from - reach : 0;
            const std::string_view window =
                line.substr(windowStart, std::min(line.size(), to + reach) - windowStart);
            // Each next search starts after the previous match, so the matches come out ordered
            // and non-overlapping, as drawRow's partition_point needs. Positions are shifted back
            // to line offsets by windowStart.
            m_matchScratch.clear();
            if (!m_finder.isEmpty())
                for (std::size_t at = m_finder.findIn(window, 0); at != std::string_view::npos;
                     at = m_finder.findIn(window, at + m_finder.length()))
                    m_matchScratch.push_back({windowStart + at, m_finder.length()});
            findUrls(line, m_linkScratch);
        }
        // Marks are painted before the text, so the wash and the rule lie beneath it.
        paintReadingMarks(painter, row);
        drawRow(painter, row, m_linkScratch, m_matchScratch);
    }
}

// Builds one style byte per shown byte of the row, then draws each run of equal style with a
// single drawText.
void LogView::drawRow(QPainter& painter, const Row& row, const std::vector<TextSpan>& links,
                      const std::vector<TextSpan>& matches) {
    const std::size_t length = row.end - row.start;
    // An empty row draws no text; its reading marks were already painted.
    if (length == 0)
        return;
    const std::string_view line = lineAt(row.line);
    m_styleScratch.assign(length, 0);
    // Clips a span to the row and ORs its bit into the covered cells.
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
        // The current match is told apart from the others by its line and start.
        const bool current = m_match && m_match->line == row.line && m_match->start == match->start;
        mark(*match, current ? kCurrentMatch : kMatch);
    }
    mark(m_selection.spanOnLine(row.line, line.size()), kSelected);

    const QPalette& colors = palette();
    // Styles 0,0,1,1,1,0 give three runs and three drawText calls.
    for (std::size_t i = 0; i < length;) {
        const unsigned char style = m_styleScratch[i];
        std::size_t j = i + 1;
        while (j < length && m_styleScratch[j] == style)
            ++j;
        const qreal x = columnX(row.indent + i);
        const QRectF cells(x, row.y, columnX(row.indent + j) - x, m_lineHeight);
        // Lines from an earlier run use the disabled text colour unless a selection or match
        // overrides it.
        QColor foreground = row.line < m_earlierLines
                                ? colors.color(QPalette::Disabled, QPalette::Text)
                                : colors.color(QPalette::Text);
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
        // The pen and the font are changed only when the run needs a different one.
        if (painter.pen().color() != foreground)
            painter.setPen(foreground);
        const bool underline = (style & kLink) != 0;
        if (painter.font().underline() != underline) {
            QFont runFont = font();
            runFont.setUnderline(underline);
            painter.setFont(runFont);
        }
        // Text sits on the baseline, row.y plus the ascent; displayText gives each byte one cell.
        painter.drawText(QPointF(x, row.y + m_ascent),
                         displayText(line.substr(row.start + i, j - i)));
        i = j;
    }
}
} // namespace korvex
