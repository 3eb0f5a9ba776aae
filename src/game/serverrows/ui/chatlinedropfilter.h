#pragma once
// An event filter that makes the chat line the place servers go: a server row dropped on it,
// or copied from a row's context menu, appends the server's one-line description (see
// serverdescription.h for the rule when the line is too full). Every other drop is refused,
// so the line takes no foreign text from a drag. Nothing is sent; the user sends the line as
// typed.

#include "browser/servercells.h"

#include <QObject>
#include <QString>

class QLineEdit;

namespace korvex {

class ChatLineDropFilter final : public QObject {
    Q_OBJECT
public:
    // Watches the line's drag and drop events; the line must outlive this object.
    explicit ChatLineDropFilter(QLineEdit& line, QObject* parent = nullptr);
    ~ChatLineDropFilter() override;

    // Appends the description, puts the caret at the end and the keyboard in the line.
    // False when there is no room (the line stays as it was and noRoom() says why).
    bool appendServer(const ServerCells& cells);

signals:
    void noRoom(const QString& why);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& m_line;
};

} // namespace korvex
