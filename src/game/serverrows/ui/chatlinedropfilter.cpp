/*
 * Turns a QLineEdit into a drop target for server rows. The filter takes over the line's drag and
 * drop events, accepts only data of the server-row MIME type, decodes it and hands the cells to
 * appendServer, which the context menu also calls. appendServer either rewrites the text or leaves
 * it alone and explains through a tooltip and the noRoom signal. The tooltip is cleared on the
 * next user edit or successful append.
 */
#include "game/serverrows/ui/chatlinedropfilter.h"

#include "browser/servermime.h"
#include "game/serverrows/serverdescription.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QToolTip>

#include <string>

namespace korvex {
namespace {

bool carriesServerRow(const QDropEvent& event) {
    const QMimeData* data = event.mimeData();
    return data && data->hasFormat(QString::fromLatin1(kServerRowMimeType));
}

} // namespace

ChatLineDropFilter::ChatLineDropFilter(QLineEdit& line, QObject* parent)
    : QObject(parent), m_line(line) {
    // Without this the line receives no drag events for the filter to see.
    m_line.setAcceptDrops(true);
    m_line.installEventFilter(this);
    // The reason a server did not fit is stale once the user changes the line.
    connect(&m_line, &QLineEdit::textEdited, this, [this] { m_line.setToolTip({}); });
}

ChatLineDropFilter::~ChatLineDropFilter() {
    m_line.removeEventFilter(this);
}

bool ChatLineDropFilter::appendServer(const ServerCells& cells) {
    // The line holds Latin-1 text, one character per byte, as it is sent.
    const std::string current = m_line.text().toLatin1().toStdString();
    const ChatLineWithServer result =
        appendServerDescription(current, cells, static_cast<std::size_t>(m_line.maxLength()));
    if (result.outcome == ChatLineWithServer::Outcome::NoRoom) {
        const QString why =
            QString::fromLatin1(noRoomForServerText(static_cast<std::size_t>(m_line.maxLength())));
        m_line.setToolTip(why);
        // The tooltip pops up only on a visible line, at its top-left corner in screen
        // coordinates; the stored tooltip still shows on hover.
        if (m_line.isVisible())
            QToolTip::showText(m_line.mapToGlobal(QPoint(0, 0)), why, &m_line);
        m_line.end(false);
        emit noRoom(why);
        return false;
    }
    m_line.setToolTip({});
    m_line.setText(QString::fromLatin1(result.line));
    m_line.end(false);
    m_line.setFocus(Qt::OtherFocusReason);
    return true;
}

bool ChatLineDropFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_line)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // DragEnter and DragMove events are both QDropEvents, so one cast serves both. Accepting
        // DragEnter is what lets the later move and drop events arrive.
        auto* drag = static_cast<QDropEvent*>(event);
        if (carriesServerRow(*drag)) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true; // the line's own text drops never run
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::optional<ServerCells> cells;
        if (carriesServerRow(*drop))
            cells =
                decodeServerRow(drop->mimeData()->data(QString::fromLatin1(kServerRowMimeType)));
        // A payload that does not decode is refused like a foreign drop. A server that finds no
        // room still counts as an accepted drop: the line stays unchanged and noRoom carries the
        // reason.
        if (cells) {
            appendServer(*cells);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        m_line.end(false); // the caret goes to the end whatever came
        return true;
    }
    default:
        return false;
    }
}

} // namespace korvex
