#include "channels/ui/channeltabrow.h"

#include "channels/ui/channeltab.h"
#include "channels/ui/flowlayout.h"
#include "channels/ui/latin1text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

namespace korvex {

namespace {

constexpr int kSpacing = 2;
constexpr qint64 kMarksFrameMs = 16;

QAccessibleInterface* tabRowAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<ChannelTabRow*>(object))
        return new QAccessibleWidget(row, QAccessible::PageTabList, QStringLiteral("Channels"));
    return nullptr;
}

} // namespace

ChannelTabRow::ChannelTabRow(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_strip(new QWidget),
      m_layout(new FlowLayout(m_strip, kSpacing)), m_menuButton(new QToolButton(this)),
      m_channelMenu(new QMenu(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabRowAccessibleFactory);
        QAccessible::installFactory(channelTabAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_marksTimer = new QTimer(this);
    m_marksTimer->setSingleShot(true);
    connect(m_marksTimer, &QTimer::timeout, this, &ChannelTabRow::scheduleRefresh);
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

ChannelTab* ChannelTabRow::tabAt(int index) const {
    return index >= 0 && index < count() ? m_tabs[static_cast<size_t>(index)] : nullptr;
}

QString ChannelTabRow::caption(int index) const {
    const ChannelTab* tab = tabAt(index);
    return tab ? tab->button()->caption() : QString();
}

QAbstractButton* ChannelTabRow::tabButton(int index) const {
    const ChannelTab* tab = tabAt(index);
    return tab ? tab->button() : nullptr;
}

QWidget* ChannelTabRow::leaveControl(int index) const {
    const ChannelTab* tab = tabAt(index);
    return tab && tab->leavable() ? tab->leave() : nullptr;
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
    emit tabAdded(count() - 1);
}

void ChannelTabRow::setCaption(int index, const QString& caption) {
    ChannelTab* tab = tabAt(index);
    if (!tab)
        return;
    tab->setCaption(caption);
    m_layout->invalidate();
    scheduleRefresh();
    emit tabRenamed(index);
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
    ChannelTab* tab = tabAt(index);
    if (!tab)
        return;
    ChannelTabButton* button = tab->button();
    if (button->marks() == marks)
        return;
    button->setMarks(marks);
    scheduleMarksRefresh();
}

void ChannelTabRow::scheduleMarksRefresh() {
    if (m_refreshPending || m_marksTimer->isActive())
        return;
    const qint64 since =
        m_sinceMarksRefresh.isValid() ? m_sinceMarksRefresh.elapsed() : kMarksFrameMs;
    if (since >= kMarksFrameMs)
        scheduleRefresh();
    else
        m_marksTimer->start(static_cast<int>(kMarksFrameMs - since));
}

ChannelMarks ChannelTabRow::marks(int index) const {
    const ChannelTab* tab = tabAt(index);
    return tab ? tab->button()->marks() : ChannelMarks();
}

void ChannelTabRow::setLeavable(int index, bool leavable) {
    ChannelTab* tab = tabAt(index);
    if (!tab)
        return;
    tab->setLeavable(leavable);
    m_layout->invalidate();
    scheduleRefresh();
}

bool ChannelTabRow::isLeavable(int index) const {
    const ChannelTab* tab = tabAt(index);
    return tab && tab->leavable();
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
    setCurrentIndex(index);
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
    m_marksTimer->stop();
    m_sinceMarksRefresh.start();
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
    const QPointer<ChannelTab> tab = tabAt(index);
    connect(leave, &QAction::triggered, this, [this, tab] {
        const int now = tab ? indexOf(tab) : -1; // tabs may have gone meanwhile
        if (now >= 0 && isLeavable(now))
            emit leaveRequested(now);
    });
    if (m_notifyMode) {
        menu->addSeparator();
        struct Choice {
            NotifyMode mode;
            const char* text;
            const char* name;
        };
        static constexpr Choice kChoices[] = {
            {NotifyMode::EveryLine, "Notify: &every line", "NotifyEveryLineAction"},
            {NotifyMode::Mentions, "Notify: &mentions", "NotifyMentionsAction"},
            {NotifyMode::Never, "Notify: &never", "NotifyNeverAction"},
        };
        auto* choices = new QActionGroup(menu);
        const NotifyMode current = m_notifyMode(index);
        for (const Choice& choice : kChoices) {
            QAction* action = menu->addAction(QString::fromLatin1(choice.text));
            action->setObjectName(QString::fromLatin1(choice.name));
            action->setCheckable(true);
            action->setChecked(choice.mode == current);
            choices->addAction(action);
            connect(action, &QAction::triggered, this, [this, tab, mode = choice.mode] {
                const int now = tab ? indexOf(tab) : -1;
                if (now >= 0)
                    emit notifyModeChosen(now, mode);
            });
        }
    }
    menu->popup(globalPos);
}

void ChannelTabRow::fillChannelMenu() {
    m_channelMenu->clear();
    const QFontMetrics metrics(m_channelMenu->font());
    const int widest = metrics.averageCharWidth() * 2 * kCaptionChars;
    for (int i = 0; i < count(); ++i) {
        const ChannelTabButton* button = m_tabs[static_cast<size_t>(i)]->button();
        const QString shown = metrics.elidedText(button->caption(), Qt::ElideRight, widest) +
                              latin1Text(marksBadge(button->marks()));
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
