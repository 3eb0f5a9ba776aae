// LineSocket's reading, writing and closing; linesocketconnect.cpp holds the connect path.
#include "net/linesocket.h"

#include "net/hostlookup.h"
#include "net/socketerrors.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace korvex {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;     // one recv() call
constexpr std::size_t kReadBudget = 64 * 1024;    // per read notification
constexpr std::size_t kWriteBudget = 1024 * 1024; // per write notification
constexpr std::size_t kSendQueueLimit = 16 * 1024 * 1024;

std::string socketErrorText(int code, std::string_view function) {
    return "Error " + std::to_string(code) + " in function " + std::string(function) + "\r\n" +
           socketErrorDescription(code);
}

// Runs the handler of an event, if there is one; false when the socket is gone afterwards.
template <typename Handler, typename Argument>
bool raiseOn(LineSocket& socket, const Handler& event, Argument argument) {
    if (!event)
        return true;
    QPointer<LineSocket> self(&socket);
    // A copy, so a handler that clears the events or destroys the socket stays valid.
    const Handler handler = event;
    handler(socket, argument);
    return !self.isNull();
}

} // namespace

LineSocket::LineSocket(QObject* owner) : QObject(owner), m_connectTimer(new QTimer(this)) {
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer); // a coarse one may end 5% early
    connect(m_connectTimer, &QTimer::timeout, this, &LineSocket::connectTimedOut);
}

LineSocket::~LineSocket() {
    closeConnection(0, false);
}

void LineSocket::onReadable() {
    if (m_fd < 0 || m_state != SocketState::Connected)
        return;
    const std::uint64_t serial = m_serial;
    std::array<char, kReadChunk> chunk;
    std::string raw; // without line mode: this wake-up's bytes
    std::size_t total = 0;
    bool eof = false;
    int error = 0;
    while (total < kReadBudget) {
        const ssize_t n =
            ::recv(m_fd, chunk.data(), std::min(chunk.size(), kReadBudget - total), 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            m_readCount += static_cast<std::uint32_t>(n);
            const std::string_view bytes(chunk.data(), static_cast<std::size_t>(n));
            if (m_lineMode)
                m_rx.append(bytes);
            else
                raw.append(bytes);
            continue;
        }
        if (n == 0) {
            eof = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = socketErrorFromErrno(errno);
        break;
    }

    // No nested reads while handlers run (a handler may spin a local event loop).
    m_readNotifier->setEnabled(false);
    if (m_lineMode) {
        m_rx.setLineEnd(m_lineEnd);
        if (!deliverLines(serial) || !enforceLineLimit(serial))
            return;
    } else if (!raw.empty()) {
        if (!deliver(raw) || serial != m_serial || m_fd < 0)
            return;
    }
    if (error != 0) {
        closeConnection(static_cast<std::uint16_t>(error), true);
        return;
    }
    if (eof) {
        peerClosed(serial);
        return;
    }
    m_readNotifier->setEnabled(true);
}

bool LineSocket::deliverLines(std::uint64_t serial) {
    // Each line is handed out from a copy in this frame: a handler that closes the socket
    // empties the buffer, yet its line must stay valid until it returns.
    std::string line;
    while (const auto next = m_rx.next()) {
        line.assign(*next);
        if (!deliver(line))
            return false;
        if (serial != m_serial || m_fd < 0)
            return false; // closed by the handler, which delivered the rest
    }
    m_rx.compact();
    return true;
}

bool LineSocket::deliverRemainder() {
    m_rx.setLineEnd(m_lineEnd);
    std::string line;
    while (const auto next = m_rx.next()) {
        line.assign(*next);
        if (!deliver(line))
            return false;
    }
    const std::string tail = m_rx.takeRest();
    if (!tail.empty())
        return deliver(tail);
    return true;
}

bool LineSocket::deliver(std::string_view data) {
    return raiseOn(*this, m_onData, data);
}

bool LineSocket::raise(const Event& event, std::uint16_t error) {
    return raiseOn(*this, event, error);
}

bool LineSocket::enforceLineLimit(std::uint64_t serial) {
    if (!m_rx.exceeds(m_lineLimit))
        return true;
    if (m_onLineLimitExceeded) {
        QPointer<LineSocket> self(this);
        const auto handler = m_onLineLimitExceeded;
        handler(*this);
        if (self.isNull() || serial != m_serial || m_fd < 0)
            return false;
        if (!m_rx.exceeds(m_lineLimit))
            return true; // the handler raised the limit to keep the data
    }
    m_rx.clear();
    return true;
}

void LineSocket::peerClosed(std::uint64_t serial) {
    if (m_closeEventDue) {
        m_closeEventDue = false;
        // Still SocketState::Connected here: the peer's last words count as received data.
        if (m_lineMode && !deliverRemainder())
            return;
        if (!raise(m_onClosed, 0))
            return;
    }
    if (serial == m_serial)
        closeConnection(0, false);
}

void LineSocket::close() {
    closeConnection(0, true);
}

void LineSocket::closeSilently() {
    closeConnection(0, false);
}

void LineSocket::closeLater() {
    QMetaObject::invokeMethod(
        this,
        [this, serial = m_serial] {
            if (serial == m_serial)
                close();
        },
        Qt::QueuedConnection);
}

void LineSocket::releaseLater() {
    m_onConnected = nullptr;
    m_onData = nullptr;
    m_onClosed = nullptr;
    m_onLineLimitExceeded = nullptr;
    m_onLookupDone = nullptr;
    deleteLater();
}

void LineSocket::closeConnection(std::uint16_t error, bool events) {
    if (m_state == SocketState::Resolving) {
        // The worker thread goes on until its resolver answers; only its answer is dropped.
        m_lookup.cancel();
        m_state = SocketState::Closed;
        const bool raiseEvent = events && m_closeEventDue;
        m_closeEventDue = false;
        if (raiseEvent)
            raise(m_onClosed, error);
        return;
    }
    if (m_fd < 0)
        return;
    const bool raiseEvents = events && m_closeEventDue;
    m_closeEventDue = false;
    releaseHandle();
    if (raiseEvents) {
        if (m_lineMode && !deliverRemainder())
            return;
        if (!raise(m_onClosed, error))
            return;
    }
    m_rx.clear();
}

void LineSocket::failLater(std::uint16_t error) {
    const bool due = m_closeEventDue;
    m_closeEventDue = false;
    releaseHandle();
    if (!due)
        return;
    // The caller is usually inside its own handler: report the loss from the loop instead.
    QMetaObject::invokeMethod(
        this,
        [this, error, serial = m_serial] {
            if (serial != m_serial)
                return;
            if (m_lineMode && !deliverRemainder())
                return;
            if (raise(m_onClosed, error))
                m_rx.clear();
        },
        Qt::QueuedConnection);
}

void LineSocket::releaseHandle() {
    // Notifiers go before the handle, and later, as one of them may be the caller.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    m_connectTimer->stop();
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_WR); // fails harmlessly on a connection that is already gone
        ::close(m_fd);
        m_fd = -1;
    }
    m_state = SocketState::Closed;
    m_sendBuf.clear();
    m_sendOffset = 0;
}

int LineSocket::sendLine(std::string_view text) {
    if (text.empty())
        return 0;
    if (m_fd < 0 || (m_state != SocketState::Connected && m_state != SocketState::Connecting))
        socketError(10057, "Send");
    if (bufferedByteCount() + text.size() + m_lineEnd.size() > kSendQueueLimit) {
        // A peer that takes nothing for this long is as good as gone.
        failLater(10055);
        return 0;
    }
    const bool idle = bufferedByteCount() == 0;
    if (m_sendOffset > 0 && m_sendOffset >= m_sendBuf.size() / 2) {
        m_sendBuf.erase(0, m_sendOffset);
        m_sendOffset = 0;
    }
    m_sendBuf.append(text);
    m_sendBuf.append(m_lineEnd);
    if (m_state == SocketState::Connected && idle)
        flushSendQueue();
    else
        updateWriteInterest();
    return static_cast<int>(text.size()) + 2; // bounded by the queue limit
}

void LineSocket::flushSendQueue() {
    std::size_t written = 0;
    while (bufferedByteCount() > 0 && written < kWriteBudget) {
        const std::size_t want = std::min(bufferedByteCount(), kWriteBudget - written);
        const ssize_t n = ::send(m_fd, m_sendBuf.data() + m_sendOffset, want, MSG_NOSIGNAL);
        if (n > 0) {
            m_sendOffset += static_cast<std::size_t>(n);
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        failLater(static_cast<std::uint16_t>(socketErrorFromErrno(n < 0 ? errno : EPIPE)));
        return;
    }
    if (bufferedByteCount() == 0) {
        m_sendBuf.clear();
        m_sendOffset = 0;
    }
    updateWriteInterest();
}

void LineSocket::updateWriteInterest() {
    if (m_writeNotifier != nullptr)
        m_writeNotifier->setEnabled(m_state == SocketState::Connecting ||
                                    (m_state == SocketState::Connected && bufferedByteCount() > 0));
}

void LineSocket::socketError(int code, const char* function) {
    if (code == 10054 || code == 10057) {
        QPointer<LineSocket> self(this);
        closeConnection(static_cast<std::uint16_t>(code), true);
        if (!self.isNull())
            m_state = SocketState::Closed;
    } else if (m_fd >= 0 && m_state != SocketState::Connected) {
        // A half-built socket is of no use; keep the component reusable.
        m_closeEventDue = false;
        releaseHandle();
    }
    throw SocketError(socketErrorText(code, function), code);
}

} // namespace korvex
