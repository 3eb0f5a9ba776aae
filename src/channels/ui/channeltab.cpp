#include "channels/ui/channeltab.h"

#include "channels/ui/channeltabrow.h"
#include "channels/ui/latin1text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace korvex {

namespace {

// Mentions are drawn in a colour of their own, stronger than the bold of unread lines.
const QColor kMentionColour(176, 0, 0);

} // namespace

QString buttonText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// ---- ChannelTabButton

ChannelTabButton::ChannelTabButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("ChannelTab"));
    setCheckable(true);
    setAutoRaise(false);
    setFocusPolicy(Qt::TabFocus); // the row keeps the selected tab alone a focus stop
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void ChannelTabButton::setCaption(const QString& caption) {
    m_caption = caption;
    m_elided = QString(); // made again for the new caption
    applyLook();
}

void ChannelTabButton::setMarks(const ChannelMarks& marks) {
    m_marks = marks;
    m_lookPending = true;
}

void ChannelTabButton::applyLook() {
    if (m_lookPending && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    m_lookPending = false;
    // Font and colour change only between plain, unread and mentioned; a new count only
    // changes the text. A flood into thousands of channels then costs a text per tab.
    const bool bold = !m_marks.empty();
    const bool mentioned = m_marks.mentions() > 0;
    if (bold != m_bold || m_elided.isNull()) {
        m_bold = bold;
        QFont look = parentWidget() ? parentWidget()->font() : font();
        look.setBold(bold);
        setFont(look);
        const QFontMetrics metrics(look);
        const int widest = metrics.averageCharWidth() * ChannelTabRow::kCaptionChars;
        m_elided = buttonText(metrics.elidedText(m_caption, Qt::ElideRight, widest));
    }
    if (mentioned != m_mentioned) {
        m_mentioned = mentioned;
        QPalette colours = parentWidget() ? parentWidget()->palette() : palette();
        if (mentioned)
            colours.setColor(QPalette::ButtonText, kMentionColour);
        setPalette(colours);
    }
    setText(m_elided + latin1Text(marksBadge(m_marks)));
}

QString ChannelTabButton::toolTipText() const {
    QString tip = QStringLiteral("<p>") + m_caption.toHtmlEscaped() + QStringLiteral("</p>");
    if (!m_marks.empty())
        tip += QStringLiteral("<p>") + latin1Text(marksText(m_marks)) + QStringLiteral("</p>");
    return tip;
}

bool ChannelTabButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), toolTipText(), this);
        return true;
    }
    return QToolButton::event(event);
}

// ---- LeaveTabControl

LeaveTabControl::LeaveTabControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LeaveChannelButton"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Leave channel"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LeaveTabControl::sizeHint() const {
    const int w = style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this);
    const int h = style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this);
    return {w + 4, h};
}

void LeaveTabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    if (m_pressed)
        option.state |= QStyle::State_Sunken | QStyle::State_Raised;
    if (underMouse())
        option.state |= QStyle::State_Raised | QStyle::State_MouseOver;
    style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, this);
}

void LeaveTabControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void LeaveTabControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

// ---- ChannelTab

ChannelTab::ChannelTab(const QString& caption, QWidget* parent)
    : QWidget(parent), m_button(new ChannelTabButton(this)), m_leave(new LeaveTabControl(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_button);
    layout->addWidget(m_leave);
    setCaption(caption);
}

void ChannelTab::setCaption(const QString& caption) {
    m_button->setCaption(caption);
    m_leave->setAccessibleName(QStringLiteral("Leave channel ") + caption);
}

// ---- accessibility

namespace {

class AccessibleChannelTab final : public QAccessibleWidget {
public:
    explicit AccessibleChannelTab(ChannelTabButton* w)
        : QAccessibleWidget(w, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        const auto* tab = static_cast<const ChannelTabButton*>(widget());
        if (t == QAccessible::Name)
            return tab->caption();
        if (t == QAccessible::Description)
            return latin1Text(marksText(tab->marks()));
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

class AccessibleLeaveControl final : public QAccessibleWidget {
public:
    explicit AccessibleLeaveControl(LeaveTabControl* w)
        : QAccessibleWidget(w, QAccessible::Button) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<LeaveTabControl*>(widget())->click();
    }
};

} // namespace

QAccessibleInterface* channelTabAccessibleFactory(const QString&, QObject* object) {
    if (auto* leave = qobject_cast<LeaveTabControl*>(object))
        return new AccessibleLeaveControl(leave);
    if (auto* tab = qobject_cast<ChannelTabButton*>(object))
        return new AccessibleChannelTab(tab);
    return nullptr;
}

} // namespace korvex
