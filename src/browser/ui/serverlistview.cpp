#include "browser/ui/serverlistview.h"

#include "browser/servercells.h"
#include "browser/serverlistmodel.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include <array>

namespace korvex {
namespace {

// The server the user waits on stands out: bold, with a mark before its name.
class WatchedServerDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool nameCell = index.column() == static_cast<int>(ServerColumn::Name);
        // A favourite carries a mark before its name; the wait mark below takes its place.
        if (nameCell && option->widget && index.data(ServerListModel::kFavouriteRole).toBool()) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = option->widget->style()->standardIcon(QStyle::SP_DialogYesButton);
        }
        if (!index.data(ServerListModel::kWatchedRole).toBool())
            return;
        option->font.setBold(true);
        if (index.column() == static_cast<int>(ServerColumn::Name) && option->widget) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = option->widget->style()->standardIcon(QStyle::SP_MessageBoxInformation);
        }
    }
};

} // namespace

ServerListView::ServerListView(QWidget* parent) : QTreeView(parent) {
    setItemDelegate(new WatchedServerDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Thousands of rows: one row height for all keeps layout and scrolling cheap.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setSortingEnabled(false); // the browser sorts its models on a header click
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);

    // The selected row stays marked when the focus goes to the chat line.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
}

void ServerListView::applyColumnWidths() {
    // "#", "P", "Name", "Players", "Specs", "Mode", "Status", "GameTime", "Address", "Version";
    // "Players" and "Specs" wide enough for their captions.
    static constexpr std::array<int, kServerColumnCount> widths = {18,  20, 110, 60,  60,
                                                                   100, 45, 65,  120, 55};
    for (int column = 0; column < kServerColumnCount; ++column)
        header()->resizeSection(column, widths[static_cast<std::size_t>(column)]);
}

void ServerListView::scrollToSelectedRow() {
    if (!selectionModel())
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (!rows.isEmpty())
        scrollTo(rows.first(), QAbstractItemView::EnsureVisible);
}

void ServerListView::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (button == Qt::RightButton || button == Qt::MiddleButton) {
        // Only the browser's reaction counts: no selection under the pointer first.
        event->accept();
        emit mouseButtonPressed(button);
        return;
    }
    m_leftPressed = button == Qt::LeftButton;
    QTreeView::mousePressEvent(event);
    emit mouseButtonPressed(button);
}

void ServerListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        // Mouse positions here are the viewport's.
        if (viewport()->rect().contains(event->position().toPoint()))
            emit rowClicked();
    }
}

void ServerListView::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 opens the row's menu as the menu key does (the platform turns that key into
    // a context menu event itself).
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        requestMenuForCurrentRow();
        return;
    }
    const QModelIndex before = currentIndex();
    QTreeView::keyPressEvent(event);
    const int key = event->key();
    const bool chosen = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    // Keyboard users pick a server by moving to it, as a click does with the mouse.
    if (chosen || currentIndex().row() != before.row())
        emit rowClicked();
}

void ServerListView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) {
        requestMenuForCurrentRow();
        return;
    }
    // A right press has already cleared the selection; the menu is for the row under the
    // pointer all the same.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        emit rowMenuRequested(index.row(), event->globalPos());
}

void ServerListView::requestMenuForCurrentRow() {
    QModelIndex index;
    if (selectionModel()) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        index = rows.isEmpty() ? currentIndex() : rows.first();
    }
    if (!index.isValid())
        return;
    scrollTo(index);
    const QRect cell = visualRect(index);
    emit rowMenuRequested(index.row(), viewport()->mapToGlobal(cell.bottomLeft()));
}

} // namespace korvex
