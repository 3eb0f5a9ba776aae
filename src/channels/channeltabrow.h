#pragma once
// The channel tab row: button-style tabs that wrap onto several rows when they do not
// fit, like a multi-line tab control. QTabBar cannot wrap, hence this small widget.

#include <QString>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QButtonGroup;

namespace korvex {

class FlowLayout;

class ChannelTabRow final : public QWidget {
    Q_OBJECT
public:
    explicit ChannelTabRow(QWidget* parent = nullptr);

    int count() const { return static_cast<int>(m_tabs.size()); }
    QString caption(int index) const;
    void addTab(const QString& caption);
    void setCaption(int index, const QString& caption);
    void removeTab(int index);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index); // programmatic: emits nothing

signals:
    void tabSelectedByUser(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buttonClicked(QAbstractButton* button);
    void syncChecked();

    FlowLayout* m_layout;
    std::vector<QAbstractButton*> m_tabs; // owned by this widget (Qt parent)
    int m_current = -1;
};

} // namespace korvex
