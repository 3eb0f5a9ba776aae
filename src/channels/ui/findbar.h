#pragma once
// The small bar under the chat log for finding text in it: a text field, Previous, Next, a
// word on the outcome and Close. It only reports what the user asks for; the log view
// searches.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace korvex {

class FindBar final : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent = nullptr);

    QString text() const;
    void focusText();                     // focus in the field, its text selected
    void setOutcome(const QString& text); // "" when there is nothing to say

signals:
    void textChanged(const QString& text);
    void nextRequested();     // Enter, Next
    void previousRequested(); // Shift+Enter, Previous
    void closeRequested();    // Escape, Close

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLineEdit* m_edit;
    QToolButton* m_previous;
    QToolButton* m_next;
    QLabel* m_outcome;
    QToolButton* m_close;
};

} // namespace korvex
