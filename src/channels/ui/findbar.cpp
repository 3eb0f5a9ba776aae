/*
 * Builds a one-row bar with a label, a field, Previous, Next, an outcome label and Close, and
 * turns the user's input into signals without searching itself. Text edits and button clicks are
 * re-emitted as signals. An event filter on the field maps Enter and Shift+Enter to next and
 * previous, and Escape to close, before the field sees those keys. The bar passes its focus to the
 * field. setOutcome writes one text to both the visible label and the field's accessible
 * description.
 */
#include "channels/ui/findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace korvex {

namespace {

// The caption doubles as the accessible name. StrongFocus lets Tab reach the button, and
// auto-raise draws it flat until hovered.
QToolButton* makeButton(const QString& caption, const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent); // owned by the bar
    button->setText(caption);
    button->setObjectName(objectName);
    button->setAccessibleName(caption);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FindBar"));
    setAccessibleName(QStringLiteral("Find in chat log"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // The & gives an Alt+F mnemonic; with the buddy set below, it moves focus to the field.
    auto* label = new QLabel(QStringLiteral("&Find:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("FindEdit"));
    m_edit->setAccessibleName(QStringLiteral("Find"));
    m_edit->setClearButtonEnabled(true);
    // The filter sees Enter and Escape before the line edit can consume them.
    m_edit->installEventFilter(this);
    label->setBuddy(m_edit);
    m_previous = makeButton(QStringLiteral("Previous"), QStringLiteral("FindPrevious"), this);
    m_next = makeButton(QStringLiteral("Next"), QStringLiteral("FindNext"), this);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("FindOutcome"));
    m_close = makeButton(QStringLiteral("Close"), QStringLiteral("FindClose"), this);
    // Replaces the plain "Close" that makeButton set with a name saying what it closes.
    m_close->setAccessibleName(QStringLiteral("Close find bar"));

    auto* layout = new QHBoxLayout(this); // owned by the bar
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    layout->addWidget(label);
    // Stretch 1 gives the field all spare width; the others keep their size hints.
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_outcome);
    layout->addWidget(m_close);

    // Signal-to-signal connections: the bar re-emits and has no slots of its own.
    connect(m_edit, &QLineEdit::textChanged, this, &FindBar::textChanged);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::previousRequested);
    connect(m_next, &QToolButton::clicked, this, &FindBar::nextRequested);
    connect(m_close, &QToolButton::clicked, this, &FindBar::closeRequested);
    // Focus given to the bar lands in the field.
    setFocusProxy(m_edit);
}

QString FindBar::text() const {
    return m_edit->text();
}

void FindBar::focusText() {
    m_edit->setFocus(Qt::ShortcutFocusReason);
    // With all the text selected, the next keystroke replaces the old search.
    m_edit->selectAll();
}

void FindBar::setOutcome(const QString& text) {
    m_outcome->setText(text);
    // Empty text clears both the label and the description.
    m_edit->setAccessibleDescription(text);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in the field are handled here; everything else goes to the default
    // handling.
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and keypad Enter both count.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                emit previousRequested();
            else
                emit nextRequested();
            // Returning true consumes the key, so the line edit never sees it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            emit closeRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the bar itself when a child, such as a focused button, leaves it unhandled;
    // the filter only covers the field.
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace korvex
