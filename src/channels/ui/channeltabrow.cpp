#include "channels/ui/channeltabrow.h"

#include "channels/ui/flowlayout.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace korvex {

namespace {

constexpr int kSpacing = 2;

// Buttons take '&' as a mnemonic; a tab shows the channel name as the server sent it.
QString buttonText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString fromAscii(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Mentions are drawn in a colour of their own, stronger than the bold of unread lines.
const QColor kMentionColour(176, 0, 0);

} // namespace

// A tab drawn as a button. Screen readers see it as a page tab named by its whole caption and
// described by its marks ("3 unread, 1 mention").
class ChannelTabButton final : public QToolButton {
    Q_OBJECT
public:
    explicit ChannelTabButton(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("ChannelTab"));
        setCheckable(true);
        setAutoRaise(false);
        setFocusPolicy(Qt::TabFocus); // the row keeps the selected tab alone a focus stop
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    const QString& caption() const { return m_caption; }
    const ChannelMarks& marks() const { return m_marks; }

    void setCaption(const QString& caption) {
        m_caption = caption;
        m_elided = QString(); // made again for the new caption
        applyLook();
    }
    // Kept at once (screen readers read it), drawn at the next applyLook().
    void setMarks(const ChannelMarks& marks) {
        m_marks = marks;
        m_lookPending = true;
        if (QAccessible::isActive()) {
            QAccessibleEvent event(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    bool lookPending() const { return m_lookPending; }

    void applyLook() {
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
        setText(m_elided + fromAscii(marksBadge(m_marks)));
    }

    // The whole name and the marks, made when asked for.
    QString toolTipText() const {
        QString tip = QStringLiteral("<p>") + m_caption.toHtmlEscaped() + QStringLiteral("</p>");
        if (!m_marks.empty())
            tip += QStringLiteral("<p>") + fromAscii(marksText(m_marks)) + QStringLiteral("</p>");
        return tip;
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), toolTipText(), this);
            return true;
        }
        return QToolButton::event(event);
    }

private:
    QString m_caption;
    QString m_elided; // the caption as shown, '&' doubled
    ChannelMarks m_marks;
    bool m_lookPending = false;
    bool m_bold = false;
    bool m_mentioned = false;
};

// The close control of a tab, drawn as the style draws a tab's close button. Not a button
// class of its own, so that the row's buttons are its tabs; it is no focus stop either: the
// keyboard leaves a channel through the tab's context menu.
class LeaveTabControl final : public QWidget {
    Q_OBJECT
public:
    explicit LeaveTabControl(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("LeaveChannelButton"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("Leave channel"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const int w = style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, this);
        const int h = style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, this);
        return {w + 4, h};
    }
    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        if (m_pressed)
            option.state |= QStyle::State_Sunken | QStyle::State_Raised;
        if (underMouse())
            option.state |= QStyle::State_Raised | QStyle::State_MouseOver;
        style()->drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, this);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !m_pressed)
            return QWidget::mouseReleaseEvent(event);
        m_pressed = false;
        update();
        if (rect().contains(event->position().toPoint()))
            emit clicked();
    }

private:
    bool m_pressed = false;
};

// One tab: its button and, when the channel can be left, the close control beside it.
class ChannelTab final : public QWidget {
public:
    ChannelTab(const QString& caption, QWidget* parent)
        : QWidget(parent), m_button(new ChannelTabButton(this)),
          m_leave(new LeaveTabControl(this)) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_button);
        layout->addWidget(m_leave);
        setCaption(caption);
    }
    ChannelTabButton* button() const { return m_button; }
    LeaveTabControl* leave() const { return m_leave; }
    bool leavable() const { return !m_leave->isHidden(); }
    void setLeavable(bool leavable) { m_leave->setVisible(leavable); }
    void setCaption(const QString& caption) {
        m_button->setCaption(caption);
        m_leave->setAccessibleName(QStringLiteral("Leave channel ") + caption);
    }

private:
    ChannelTabButton* m_button;
    LeaveTabControl* m_leave;
};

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
            return fromAscii(marksText(tab->marks()));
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

QAccessibleInterface* tabAccessibleFactory(const QString&, QObject* object) {
    if (auto* leave = qobject_cast<LeaveTabControl*>(object))
        return new AccessibleLeaveControl(leave);
    if (auto* row = qobject_cast<ChannelTabRow*>(object))
        return new QAccessibleWidget(row, QAccessible::PageTabList, QStringLiteral("Channels"));
    if (auto* tab = qobject_cast<ChannelTabButton*>(object))
        return new AccessibleChannelTab(tab);
    return nullptr;
}

} // namespace

ChannelTabRow::ChannelTabRow(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_layout(new FlowLayout(m_strip, kSpacing)), m_menuButton(new QToolButton(this)),
      m_channelMenu(new QMenu(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAccessibleName(QStringLiteral("Channels"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The tabs scroll up and down inside a few rows; they never ask for more width than the
    // window has.
    m_scroll->setObjectName(QStringLiteral("ChannelTabScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setBackgroundRole(QPalette::Window);
    m_strip->setObjectName(QStringLiteral("ChannelTabStrip"));
    m_scroll->setWidget(m_strip);
    m_scroll->viewport()->installEventFilter(this);

    m_menuButton->setObjectName(QStringLiteral("ChannelMenuButton"));
    m_menuButton->setAccessibleName(QStringLiteral("All channels"));
    m_menuButton->setToolTip(QStringLiteral("All channels"));
    m_menuButton->setArrowType(Qt::DownArrow);
    m_menuButton->setFocusPolicy(Qt::TabFocus);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_channelMenu->setObjectName(QStringLiteral("ChannelMenu"));
    m_menuButton->setMenu(m_channelMenu);
    connect(m_channelMenu, &QMenu::aboutToShow, this, &ChannelTabRow::fillChannelMenu);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_menuButton, 0, Qt::AlignTop);

    auto addKeys = [this](const QList<QKeySequence>& keys, int step) {
        for (const QKeySequence& key : keys) {
            auto* shortcut = new QShortcut(key, this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this,
                    [this, step] { selectNextByUser(step); });
        }
    };
    addKeys({QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
    addKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
            -1);
    fitHeight();
}

ChannelTabRow::~ChannelTabRow() = default;

QString ChannelTabRow::caption(int index) const {
    if (index < 0 || index >= count())
        return {};
    return m_tabs[static_cast<size_t>(index)]->button()->caption();
}

QAbstractButton* ChannelTabRow::tabButton(int index) const {
    if (index < 0 || index >= count())
        return nullptr;
    return m_tabs[static_cast<size_t>(index)]->button();
}

QWidget* ChannelTabRow::leaveControl(int index) const {
    if (index < 0 || index >= count() || !m_tabs[static_cast<size_t>(index)]->leavable())
        return nullptr;
    return m_tabs[static_cast<size_t>(index)]->leave();
}

int ChannelTabRow::indexOf(const QObject* part) const {
    for (int i = 0; i < count(); ++i) {
        const ChannelTab* tab = m_tabs[static_cast<size_t>(i)];
        if (part == tab || part == tab->button() || part == tab->leave())
            return i;
    }
    return -1;
}

void ChannelTabRow::addTab(const QString& caption) {
    auto* tab = new ChannelTab(caption, m_strip);
    ChannelTabButton* button = tab->button();
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, this, [this, button] { tabClicked(indexOf(button)); });
    connect(tab->leave(), &LeaveTabControl::clicked, this, [this, tab] {
        const int index = indexOf(tab);
        if (index >= 0)
            emit leaveRequested(index);
    });
    m_tabs.push_back(tab);
    m_layout->addWidget(tab);
    QWidget::setTabOrder(button, m_menuButton); // the tabs come before the menu in the chain
    tab->show();
    if (m_current < 0)
        m_current = 0;
    syncChecked();
    scheduleRefresh();
}

void ChannelTabRow::setCaption(int index, const QString& caption) {
    if (index < 0 || index >= count())
        return;
    m_tabs[static_cast<size_t>(index)]->setCaption(caption);
    m_layout->invalidate();
    scheduleRefresh();
}

void ChannelTabRow::removeTab(int index) {
    if (index < 0 || index >= count())
        return;
    ChannelTab* tab = m_tabs[static_cast<size_t>(index)];
    m_tabs.erase(m_tabs.begin() + index);
    m_layout->removeWidget(tab);
    tab->hide();
    tab->deleteLater();
    // Like a tab control: a tab left of the selection keeps the same tab selected; removing
    // the selected tab selects its neighbour.
    if (m_tabs.empty())
        m_current = -1;
    else if (index < m_current || m_current >= count())
        --m_current;
    syncChecked();
    scheduleRefresh();
}

void ChannelTabRow::setCurrentIndex(int index) {
    if (index < 0 || index >= count())
        return;
    m_current = index;
    syncChecked();
    m_revealCurrent = true;
    scheduleRefresh();
}

void ChannelTabRow::setMarks(int index, const ChannelMarks& marks) {
    if (index < 0 || index >= count())
        return;
    ChannelTabButton* button = m_tabs[static_cast<size_t>(index)]->button();
    if (button->marks() == marks)
        return;
    button->setMarks(marks);
    scheduleRefresh(); // a flood of lines changes the look once per turn of the event loop
}

ChannelMarks ChannelTabRow::marks(int index) const {
    if (index < 0 || index >= count())
        return {};
    return m_tabs[static_cast<size_t>(index)]->button()->marks();
}

void ChannelTabRow::setLeavable(int index, bool leavable) {
    if (index < 0 || index >= count())
        return;
    m_tabs[static_cast<size_t>(index)]->setLeavable(leavable);
    m_layout->invalidate();
    scheduleRefresh();
}

bool ChannelTabRow::isLeavable(int index) const {
    return index >= 0 && index < count() && m_tabs[static_cast<size_t>(index)]->leavable();
}

void ChannelTabRow::selectByUser(int index) {
    if (index < 0 || index >= count())
        return;
    tabClicked(index);
}

void ChannelTabRow::selectNextByUser(int step) {
    if (count() == 0)
        return;
    const int from = std::max(m_current, 0);
    selectByUser(((from + step) % count() + count()) % count());
}

void ChannelTabRow::tabClicked(int index) {
    if (index < 0 || index >= count())
        return;
    m_current = index;
    syncChecked();
    m_revealCurrent = true;
    scheduleRefresh();
    emit tabSelectedByUser(index);
}

void ChannelTabRow::syncChecked() {
    for (int i = 0; i < count(); ++i) {
        ChannelTabButton* b = m_tabs[static_cast<size_t>(i)]->button();
        const bool on = i == m_current;
        // One focus stop for the whole row: the selected tab; the arrows move from there.
        b->setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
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

void ChannelTabRow::scheduleRefresh() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &ChannelTabRow::refresh, Qt::QueuedConnection);
}

void ChannelTabRow::refresh() {
    m_refreshPending = false;
    for (ChannelTab* tab : m_tabs)
        if (tab->button()->lookPending())
            tab->button()->applyLook();
    fitHeight();
    if (m_revealCurrent && m_current >= 0) {
        m_revealCurrent = false;
        // The tab's place is known once the pending layouts have run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        m_scroll->ensureWidgetVisible(m_tabs[static_cast<size_t>(m_current)], 0, 0);
    }
}

void ChannelTabRow::fitHeight() {
    int rowHeight = m_menuButton->sizeHint().height();
    for (const ChannelTab* tab : m_tabs)
        rowHeight = std::max(rowHeight, tab->sizeHint().height());
    const int most = kVisibleRows * rowHeight + (kVisibleRows - 1) * kSpacing;
    const int needed =
        m_tabs.empty() ? rowHeight : m_layout->heightForWidth(m_scroll->viewport()->width());
    const int height = std::clamp(needed, rowHeight, most);
    if (m_scroll->minimumHeight() != height || m_scroll->maximumHeight() != height)
        m_scroll->setFixedHeight(height);
    m_scroll->verticalScrollBar()->setSingleStep(rowHeight + kSpacing);
}

bool ChannelTabRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport()) {
        if (event->type() == QEvent::Resize)
            fitHeight();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ContextMenu)
        return QWidget::eventFilter(watched, event);
    const int index = indexOf(watched);
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && handleTabKey(index, *static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::ContextMenu) {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const auto* button = static_cast<QWidget*>(watched);
        const QPoint at = menuEvent->reason() == QContextMenuEvent::Mouse
                              ? menuEvent->globalPos()
                              : button->mapToGlobal(QPoint(0, button->height()));
        showTabMenu(index, at);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool ChannelTabRow::handleTabKey(int index, const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    int target = -1;
    switch (event.key()) {
    case Qt::Key_Left:
        target = (index - 1 + count()) % count();
        break;
    case Qt::Key_Right:
        target = (index + 1) % count();
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count() - 1;
        break;
    default:
        return false;
    }
    selectByUser(target);
    if (QAbstractButton* button = tabButton(m_current))
        button->setFocus(Qt::TabFocusReason);
    return true;
}

void ChannelTabRow::showTabMenu(int index, const QPoint& globalPos) {
    if (!isLeavable(index))
        return; // the system channel's tab has nothing to offer
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ChannelTabMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* leave = menu->addAction(QStringLiteral("&Leave channel"));
    leave->setObjectName(QStringLiteral("LeaveChannelAction"));
    const QPointer<ChannelTab> tab = m_tabs[static_cast<size_t>(index)];
    connect(leave, &QAction::triggered, this, [this, tab] {
        const int now = tab ? indexOf(tab) : -1; // tabs may have gone meanwhile
        if (now >= 0 && isLeavable(now))
            emit leaveRequested(now);
    });
    menu->popup(globalPos);
}

void ChannelTabRow::fillChannelMenu() {
    m_channelMenu->clear();
    const QFontMetrics metrics(m_channelMenu->font());
    const int widest = metrics.averageCharWidth() * 2 * kCaptionChars;
    for (int i = 0; i < count(); ++i) {
        const ChannelTabButton* button = m_tabs[static_cast<size_t>(i)]->button();
        const QString shown = metrics.elidedText(button->caption(), Qt::ElideRight, widest) +
                              fromAscii(marksBadge(button->marks()));
        QAction* action = m_channelMenu->addAction(buttonText(shown));
        action->setCheckable(true);
        action->setChecked(i == m_current);
        action->setToolTip(button->caption());
        const QPointer<ChannelTab> tab = m_tabs[static_cast<size_t>(i)];
        connect(action, &QAction::triggered, this, [this, tab] {
            if (tab)
                selectByUser(indexOf(tab));
        });
    }
}

} // namespace korvex

#include "channeltabrow.moc"
