/*
 * Presents a LogView to screen readers as a read-only, multi-line text object whose whole text is
 * the lines in view joined by line breaks. The factory wraps each LogView in a LogViewAccessible.
 * Every offset of the text interface goes through the view's visibleTextOffsetOf and
 * positionAtVisibleTextOffset, so the same offset names different text once the view scrolls.
 * Selection calls read and write the view's single LogSelection, and the caret is just that
 * selection's end.
 */
#include "channels/ui/logviewaccessible.h"

#include "channels/ui/logview.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>

namespace korvex {

namespace {

class LogViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogViewAccessible(LogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Read-only, multi-line and selectable text, so readers offer navigation and selection but no
    // editing despite the EditableText role.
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
        // An accessible name set on the widget wins; otherwise the log is announced as Chat log.
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? QStringLiteral("Chat log") : name;
        }
        return QAccessibleWidget::text(t);
    }

    // The text-interface query is answered with this object; every other type goes to the widget
    // base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleTextInterface over the visible lines; one selection, no caret of its own.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
        // Only index 0 exists. A selection end above the view maps to offset 0, and one below it
        // maps to the end of the visible text.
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
    // There is no caret of its own: the cursor is the selection's end, or 0 with nothing selected.
    int cursorPosition() const override {
        int start = 0;
        int end = 0;
        selection(0, &start, &end);
        return end;
    }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = content();
        // Offsets are clamped into the text and the end is kept at or after the start: with 10
        // characters, (-3, 50) gives all 10 and (8, 2) gives nothing.
        startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
        endOffset = std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(content().size()); }
    // Viewport cell coordinates are mapped to global screen coordinates; a position outside the
    // view gives an empty rectangle.
    QRect characterRect(int offset) const override {
        const QRect cell = view()->cellRect(view()->positionAtVisibleTextOffset(offset));
        if (cell.isNull())
            return {};
        return {view()->viewport()->mapToGlobal(cell.topLeft()), cell.size()};
    }
    int offsetAtPoint(const QPoint& point) const override {
        // The point arrives in global coordinates; anything outside the viewport answers -1.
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

} // namespace

QAccessibleInterface* logViewAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<LogView*>(object))
        return new LogViewAccessible(view); // owned by Qt's accessibility cache
    return nullptr;
}

} // namespace korvex
