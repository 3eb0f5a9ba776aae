/*
 * Keeps one frame overlay per top-level window around whichever of its widgets has the keyboard
 * focus. A single application-wide focusChanged handler finds or creates the ring of the new focus
 * widget's window and hands the widget to it. The ring then filters events of that widget and of
 * each parent up to the window, so any move, resize, show, hide or reparent along that chain
 * places it again.
 */
#include "app/focusring.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>

namespace korvex {

namespace {
const QString kRingName = QStringLiteral("FocusRing");
} // namespace

void FocusRing::followApplicationFocus() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The application property keeps the handler from being connected twice.
    if (app == nullptr || app->property("korvexFocusRing").toBool())
        return;
    app->setProperty("korvexFocusRing", true);
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
        if (now == nullptr || qobject_cast<FocusRing*>(now) != nullptr)
            return;
        QWidget* window = now->window();
        FocusRing* ring = ringOf(window);
        if (ring == nullptr)
            ring = new FocusRing(window); // owned by the window
        // Focus on the window itself gives no target, which hides the ring.
        ring->follow(now == window ? nullptr : now);
    });
}

FocusRing* FocusRing::ringOf(const QWidget* window) {
    return window ? window->findChild<FocusRing*>(kRingName, Qt::FindDirectChildrenOnly) : nullptr;
}

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
    setObjectName(kRingName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::follow(QWidget* target) {
    // Filters on the previous chain are removed first; widgets already deleted are skipped by the
    // QPointer check.
    for (const QPointer<QWidget>& w : m_watched) {
        if (w)
            w->removeEventFilter(this);
    }
    m_watched.clear();
    m_target = target;
    // A move or resize of any parent moves the target on the window without telling it.
    for (QWidget* w = target; w != nullptr && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.emplace_back(w);
    }
    place();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::place() {
    QWidget* window = parentWidget();
    // The ring hides when the target is gone, is hidden within the window, or now belongs to
    // another window.
    if (!m_target || window == nullptr || !m_target->isVisibleTo(window) ||
        m_target->window() != window) {
        hide();
        return;
    }
    // Example: a 100x30 target at (10,20) gives the rectangle at (8,18) of 104x34, cut to the
    // window's bounds.
    const QRect around = QRect(m_target->mapTo(window, QPoint(0, 0)), m_target->size())
                             .adjusted(-kWidth, -kWidth, kWidth, kWidth)
                             .intersected(window->rect());
    setGeometry(around);
    // Only the frame covers the controls around it, so their repaints leave the ring alone.
    const QRect inside = rect().adjusted(kWidth, kWidth, -kWidth, -kWidth);
    setMask(QRegion(rect()).subtracted(QRegion(inside)));
    // Raising keeps the frame above siblings created after the ring.
    raise();
    show();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), kWidth), colour);
    // bottom() is the last pixel row, so bottom() - kWidth + 1 is the first of the last two rows;
    // the right edge works the same way.
    painter.fillRect(QRect(r.left(), r.bottom() - kWidth + 1, r.width(), kWidth), colour);
    painter.fillRect(QRect(r.left(), r.top(), kWidth, r.height()), colour);
    painter.fillRect(QRect(r.right() - kWidth + 1, r.top(), kWidth, r.height()), colour);
}

} // namespace korvex
