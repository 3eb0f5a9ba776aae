#pragma once
// One server list view (the full or the filtered list) over ServerBrowser's model and
// selection model. It only reports what the user does: a click, a mouse press with its
// button, keyboard moves; the browser decides what follows.

#include <QTreeView>

namespace korvex {

class ServerListView final : public QTreeView {
    Q_OBJECT
public:
    explicit ServerListView(QWidget* parent = nullptr);

    // Widths of the ten columns; the record-handle column starts narrow and is hidden by
    // the window once the browser runs.
    void applyColumnWidths();
    // Scrolls the selected row, if any, fully into view.
    void scrollToSelectedRow();

signals:
    // A left click anywhere in the view, or a keyboard move of the selection: the row click.
    void rowClicked();
    // Any mouse button pressed in the view. Right and middle presses do not select here.
    void mouseButtonPressed(Qt::MouseButton button);
    // The context menu of a row: the row under the pointer, or the current row when asked
    // from the keyboard (menu key, Shift+F10). globalPos: where the menu opens.
    void rowMenuRequested(int row, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void requestMenuForCurrentRow();

    bool m_leftPressed = false;
};

} // namespace korvex
