#pragma once
// The chat input line: a one-line edit that recalls the lines sent in this run with Up and
// Down, completes nicks of the shown channel with Tab (Shift+Tab goes back through them) and
// takes only characters that can be sent. The rules live in InputHistory, NickCompletion and
// Latin1Guard; this widget forwards the keys to them.

#include "chat/inputhistory.h"
#include "chat/latin1guard.h"
#include "chat/nickcompletion.h"

#include <QLineEdit>

#include <functional>
#include <string>
#include <vector>

namespace korvex {

class ChatInputLine final : public QLineEdit {
    Q_OBJECT
public:
    // The nicks of the shown channel in list order, asked for at each Tab.
    using NickSource = std::function<std::vector<std::string>()>;
    // Shows a notice to the user (once, for characters that cannot be sent).
    using NoticeSink = std::function<void(const std::string& text)>;

    explicit ChatInputLine(QWidget* parent = nullptr);

    void setNickSource(NickSource source) { m_nickSource = std::move(source); }
    void setNoticeSink(NoticeSink sink) { m_noticeSink = std::move(sink); }

    // The line was sent: it joins the history and the input empties.
    void takeLine();
    const InputHistory& history() const { return m_history; }

signals:
    // PgUp and PgDn scroll the log above, so reading back needs no mouse.
    void pageUpRequested();
    void pageDownRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool completeNick(NickCompletion::Direction direction);
    void recall(bool older);
    void keepToLatin1();
    void showEdit(const InputEdit& edit);

    InputHistory m_history;
    NickCompletion m_completion;
    Latin1Guard m_latin1;
    NickSource m_nickSource;
    NoticeSink m_noticeSink;
    bool m_filtering = false;
};

} // namespace korvex
