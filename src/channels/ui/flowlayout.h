/*
 * Declares a wrapping layout whose height depends on its width: hasHeightForWidth makes parents
 * ask heightForWidth, and doLayout answers that as well as doing the real placement.
 */
#pragma once
// Lays out its items left to right and wraps them onto new rows at the right edge.

#include <QLayout>
#include <QList>

namespace korvex {

class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 2);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    void insertWidgetAt(int index, QWidget* widget);

    // Expands in no direction; extra space stays empty.
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    // Only as wide as the largest single item, so the row never widens its container.
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool measureOnly) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace korvex
