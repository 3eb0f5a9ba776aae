/*
 * Ties a QLineEdit to the input history, nick completion and Latin-1 filter by turning keys and
 * text changes into calls on them. Text is handed over as Latin-1 bytes and comes back through
 * showEdit. Tab is caught in event(), before QWidget's focus handling would use it, and Up, Down,
 * PgUp and PgDn in keyPressEvent. Every text change, including the widget's own setText calls,
 * runs through keepToLatin1.
 */
#include "chat/ui/chatinputline.h"

#include <QKeyEvent>
#include <QToolTip>

namespace korvex {

namespace {

// The input holds Latin-1 only (Latin1Guard sees to it), one byte per character.
std::string toBytes(const QString& text) {
    return text.toLatin1().toStdString();
}
QString fromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

ChatInputLine::ChatInputLine(QWidget* parent) : QLineEdit(parent) {
    // Typed, pasted and programmatic changes all emit textChanged, so all of them reach the
    // filter.
    connect(this, &QLineEdit::textChanged, this, &ChatInputLine::keepToLatin1);
}

void ChatInputLine::takeLine() {
    m_history.add(toBytes(text()));
    // The completion state is dropped so that the first Tab after sending starts a new search.
    m_completion.reset();
    clear();
}

bool ChatInputLine::event(QEvent* event) {
    // Tab completes a nick where there is one to complete and moves the focus otherwise, so
    // the keyboard can still leave the line.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift is left out of this test so that Shift+Tab can still reach the second check.
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // Returning true swallows the Tab; when nothing completes, QLineEdit::event gets it and
        // moves the focus.
        if (plain && key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) &&
            completeNick(NickCompletion::Direction::Forward))
            return true;
        // Shift+Tab usually arrives as Key_Backtab, and the Key_Tab case covers it arriving as
        // Tab. It goes back only while a cycle runs, so otherwise it still moves the focus
        // backward.
        if (plain && (key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab) &&
            m_completion.cycling() && completeNick(NickCompletion::Direction::Backward))
            return true;
    }
    return QLineEdit::event(event);
}

void ChatInputLine::keyPressEvent(QKeyEvent* event) {
    // KeypadModifier counts as plain so that the keypad's arrow and page keys work too.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        recall(event->key() == Qt::Key_Up);
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        if (event->key() == Qt::Key_PageUp)
            emit pageUpRequested();
        else
            emit pageDownRequested();
        event->accept();
        return;
    }
    // Shift on its way to Shift+Tab goes on with the cycle; other keys end it.
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        break;
    default:
        m_completion.reset();
    }
    QLineEdit::keyPressEvent(event);
}

bool ChatInputLine::completeNick(NickCompletion::Direction direction) {
    // Without a nick source the list is empty, nothing completes and Tab moves the focus.
    const std::vector<std::string> nicks =
        m_nickSource ? m_nickSource() : std::vector<std::string>{};
    const std::optional<InputEdit> edit = m_completion.complete(
        {toBytes(text()), static_cast<std::size_t>(cursorPosition())}, nicks, direction);
    if (!edit)
        return false;
    showEdit(*edit);
    return true;
}

void ChatInputLine::recall(bool older) {
    // The line is about to be replaced, so any completion cycle ends here.
    m_completion.reset();
    const std::string current = toBytes(text());
    const std::optional<std::string> shown =
        older ? m_history.older(current) : m_history.newer(current);
    if (shown)
        showEdit({*shown, shown->size()});
}

void ChatInputLine::showEdit(const InputEdit& edit) {
    setText(fromBytes(edit.text));
    setCursorPosition(static_cast<int>(edit.cursor));
}

void ChatInputLine::keepToLatin1() {
    // The setText below emits textChanged again, and this flag keeps the filter from re-checking
    // its own output.
    if (m_filtering)
        return;
    const Latin1Guard::Result result = m_latin1.check(text(), cursorPosition());
    if (!result.changed)
        return;
    m_filtering = true;
    setText(result.text);
    setCursorPosition(result.cursor);
    m_filtering = false;
    // The tooltip is set on every removal and stays afterwards.
    setToolTip(Latin1Guard::toolTip());
    if (!result.notice.isEmpty()) {
        // The notice is non-empty only on the guard's first removal. So the tooltip pops up below
        // the line, and the sink is called, once for this widget's guard.
        QToolTip::showText(mapToGlobal(QPoint(0, height())), Latin1Guard::toolTip(), this);
        if (m_noticeSink)
            m_noticeSink(result.notice.toLatin1().toStdString());
    }
}

} // namespace korvex
