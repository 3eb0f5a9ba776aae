#include "channels/channeltabrow.h"

#include "channels/flowlayout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QToolButton>

namespace korvex {
namespace {

// Buttons take '&' as a mnemonic; a tab shows the channel name as the server sent it.
QString buttonText(const QString& caption) {
    QString text = caption;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// A tab drawn as a button. Screen readers see it as a page tab named by its caption.
class ChannelTabButton final : public QToolButton {
    Q_OBJECT // its own class name, so the accessibility factory below can claim it
        public : ChannelTabButton(const QString& caption, QWidget* parent)
        : QToolButton(parent) {
        setCaption(caption);
        setCheckable(true);
        setAutoRaise(false);
        setFocusPolicy(Qt::TabFocus);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    const QString& caption() const { return m_caption; }
    void setCaption(const QString& caption) {
        m_caption = caption;
        setText(buttonText(caption));
    }

private:
    QString m_caption;
};

class AccessibleChannelTab final : public QAccessibleWidget {
public:
    explicit AccessibleChannelTab(QWidget* w) : QAccessibleWidget(w, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<ChannelTabButton*>(widget())->caption();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<QToolButton*>(widget())->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<QToolButton*>(widget())->click();
    }
};

QAccessibleInterface* tabAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("korvex::ChannelTabRow") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList,
                                     QStringLiteral("Channels"));
    if (className == QLatin1String("korvex::ChannelTabButton") && object->isWidgetType())
        return new AccessibleChannelTab(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

ChannelTabRow::ChannelTabRow(QWidget* parent) : QWidget(parent), m_layout(new FlowLayout(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QStringLiteral("Channels"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString ChannelTabRow::caption(int index) const {
    if (index < 0 || index >= count())
        return {};
    return static_cast<ChannelTabButton*>(m_tabs[static_cast<size_t>(index)])->caption();
}

void ChannelTabRow::addTab(const QString& caption) {
    auto* button = new ChannelTabButton(caption, this);
    button->setObjectName(QStringLiteral("ChannelTab"));
    connect(button, &QToolButton::clicked, this, [this, button] { buttonClicked(button); });
    m_tabs.push_back(button);
    m_layout->addWidget(button);
    if (m_current < 0)
        m_current = 0;
    syncChecked();
    updateGeometry();
}

void ChannelTabRow::setCaption(int index, const QString& caption) {
    if (index < 0 || index >= count())
        return;
    static_cast<ChannelTabButton*>(m_tabs[static_cast<size_t>(index)])->setCaption(caption);
    m_layout->invalidate();
}

void ChannelTabRow::removeTab(int index) {
    if (index < 0 || index >= count())
        return;
    QAbstractButton* button = m_tabs[static_cast<size_t>(index)];
    m_tabs.erase(m_tabs.begin() + index);
    m_layout->removeWidget(button);
    button->deleteLater();
    button->hide();
    // Like a tab control: a tab left of the selection keeps the same tab selected; removing
    // the selected tab selects its neighbour.
    if (m_tabs.empty())
        m_current = -1;
    else if (index < m_current || m_current >= count())
        --m_current;
    syncChecked();
    updateGeometry();
}

void ChannelTabRow::setCurrentIndex(int index) {
    if (index < 0 || index >= count())
        return;
    m_current = index;
    syncChecked();
}

void ChannelTabRow::buttonClicked(QAbstractButton* button) {
    for (int i = 0; i < count(); ++i) {
        if (m_tabs[static_cast<size_t>(i)] == button) {
            m_current = i;
            syncChecked();
            emit tabSelectedByUser(i);
            return;
        }
    }
}

void ChannelTabRow::syncChecked() {
    for (int i = 0; i < count(); ++i) {
        QAbstractButton* b = m_tabs[static_cast<size_t>(i)];
        const bool on = i == m_current;
        if (b->isChecked() != on) {
            b->setChecked(on);
            if (QAccessible::isActive()) {
                QAccessible::State changed;
                changed.selected = true;
                changed.checked = true;
                QAccessibleStateChangeEvent ev(b, changed);
                QAccessible::updateAccessibility(&ev);
            }
        }
    }
}

void ChannelTabRow::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Tab style stepping with the arrow keys while a tab has the focus.
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    if (step != 0 && count() > 0) {
        const int next = (m_current + step + count()) % count();
        m_tabs[static_cast<size_t>(next)]->setFocus();
        buttonClicked(m_tabs[static_cast<size_t>(next)]);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace korvex

#include "channeltabrow.moc"
