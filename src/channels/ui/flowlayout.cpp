/*
 * Places items left to right at their size hints and starts a new row when the next item would
 * pass the right edge. setGeometry and heightForWidth share doLayout, so the measured height
 * always matches the placement. Items are owned by the layout and deleted with it.
 */
#include "channels/ui/flowlayout.h"

#include <QWidget>

namespace korvex {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt returns nullptr past the end, which ends the loop; deleting a QWidgetItem leaves its
    // widget alive.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

void FlowLayout::insertWidgetAt(int index, QWidget* widget) {
    addChildWidget(widget);
    // Clamped: -1 inserts first, anything past the end appends.
    m_items.insert(qBound(0, index, static_cast<int>(m_items.size())), new QWidgetItem(widget));
    invalidate();
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int FlowLayout::doLayout(const QRect& rect, bool measureOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // A new row starts only after the row has an item, so an item wider than the area still
        // gets its own row. With the area at x 0..99, x 60 and width 50, 110 > 100 wraps.
        if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
            x = area.x();
            y += rowHeight + m_spacing;
            rowHeight = 0;
        }
        if (!measureOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        rowHeight = qMax(rowHeight, hint.height());
    }
    // Height from the top of rect to the bottom of the last row, plus the bottom margin.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

} // namespace korvex
