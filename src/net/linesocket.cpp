#include "net/linesocket.h"

#include "common/text.h"
#include "net/hostlookup.h"
#include "net/socketerrors.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

} // namespace

LineSocket::LineSocket(QObject* owner) : QObject(owner), m_connectTimer(new QTimer(this)) {
    m_connectTimer->setSingleShot(true);
    m_connectTimer->setTimerType(Qt::PreciseTimer); // a coarse one may end 5% early
    connect(m_connectTimer, &QTimer::timeout, this, &LineSocket::connectTimedOut);
}

LineSocket::~LineSocket() {
    closeConnection(0, false);
}

void LineSocket::setProtocol(std::string_view proto) {
    if (m_state != SocketState::Closed)
        throw SocketError("Cannot change Proto if not closed");
    m_proto.assign(trimView(proto));
}

void LineSocket::setPort(std::string_view port) {
    if (m_state != SocketState::Closed)
        throw SocketError("Cannot change Port if not closed");
    m_port.assign(trimView(port));
}

void LineSocket::setAddress(std::string_view addr) {
    if (m_state != SocketState::Closed)
        throw SocketError("Cannot change Addr if not closed");
    m_addr.assign(trimView(addr));
}

void LineSocket::connectToHost() {
    if (m_state == SocketState::Resolving || (m_fd >= 0 && m_state != SocketState::Closed))
        throw SocketError("Connect: Socket already in use");
    if (m_port.empty())
        throw SocketError("Connect: No Port Specified");
    if (m_addr.empty())
        throw SocketError("Connect: No IP Address Specified");
    if (m_proto.empty())
        throw SocketError("Connect: No Protocol Specified");

    std::uint16_t port = 0;
    std::optional<std::uint32_t> address;
    try {
        if (!sameTextIgnoringCase(m_proto, "tcp"))
            throw SocketError("WSocketResolveProto: Protocol '" + m_proto +
                                  "' is not supported by this socket",
                              10043);
        port = resolvePort(m_port, "tcp");
        address = parseHostAddress(m_addr);
    } catch (const SocketError& e) {
        throw SocketError(std::string("connect: ") + e.what(), e.code());
    }

    ++m_serial;
    if (address) {
        openAndConnect(*address, port);
        return;
    }
    // A close from now on ends the attempt with the closed event, as during a connect.
    m_state = SocketState::Resolving;
    m_closeEventDue = true;
    m_lookup = HostLookup::lookup(m_addr, this, [this, port](const HostLookupResult& result) {
        lookupFinished(result, port);
    });
}

void LineSocket::lookupFinished(const HostLookupResult& result, std::uint16_t port) {
    if (m_state != SocketState::Resolving)
        return;
    m_lookup = HostLookup();
    m_state = SocketState::Closed;
    m_closeEventDue = false;
    std::exception_ptr failure;
    try {
        if (!result.ok())
            throw SocketError(std::string("connect: ") + result.error->what(),
                              result.error->code());
        openAndConnect(result.address, port);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_onLookupDone) {
        // A copy, so a handler that replaces the events or releases the socket stays valid.
        const LookupEvent handler = m_onLookupDone;
        handler(*this, failure);
    }
}

void LineSocket::openAndConnect(std::uint32_t address, std::uint16_t port) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = address;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        socketError(socketErrorFromErrno(errno), "Connect (socket)");
    m_fd = fd;
    m_state = SocketState::Opened;
    m_closeEventDue = false;
    m_rx.clear();
    m_delivered.clear();
    m_deliveredValid = false;
    m_sendBuf.clear();
    m_sendOffset = 0;

    if (m_linger != Linger::NotSet) {
        linger value{};
        value.l_onoff = m_linger == Linger::On ? 1 : 0;
        value.l_linger = std::max(0, m_lingerTimeout);
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
            socketError(socketErrorFromErrno(errno), "setsockopt(SO_LINGER)");
    }
    if (m_keepAlive != KeepAlive::Off) {
        const int on = 1;
        bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL)
        if (ok && m_keepAlive == KeepAlive::Custom) {
            // The kernel counts whole seconds; round tiny values up rather than switch off.
            const int idle = std::max(1, m_keepAliveTime / 1000);
            const int interval = std::max(1, m_keepAliveInterval / 1000);
            ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
                 ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0;
        }
#endif
        if (!ok)
            socketError(socketErrorFromErrno(errno), "setsockopt(SO_KEEPALIVE)");
    }

    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LineSocket::onReadable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LineSocket::onWritable);

    // EINTR here leaves the connect running in the background, like EINPROGRESS.
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    const int connectErrno = rc == 0 ? 0 : errno;
    m_state = SocketState::Connecting;
    m_closeEventDue = true;
    if (rc == 0 || connectErrno == EINPROGRESS || connectErrno == EINTR || connectErrno == EAGAIN) {
        // The outcome comes with write-readiness, as for every connect. A peer whose SYNs
        // vanish would keep the system trying for minutes; our own limit ends that sooner.
        m_writeNotifier->setEnabled(true);
        if (m_connectTimeoutMs > 0)
            m_connectTimer->start(m_connectTimeoutMs);
        return;
    }
    // Refused or unreachable at once: report it through the loop like a late failure, so
    // the caller sees the same events either way.
    m_writeNotifier->setEnabled(false);
    const int code = socketErrorFromErrno(connectErrno);
    QMetaObject::invokeMethod(
        this,
        [this, code, serial = m_serial] {
            if (serial == m_serial && m_state == SocketState::Connecting)
                connectFinished(code);
        },
        Qt::QueuedConnection);
}

void LineSocket::onWritable() {
    if (m_fd < 0)
        return;
    if (m_state == SocketState::Connecting) {
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        if (soError == EINPROGRESS || soError == EALREADY)
            return;
        connectFinished(socketErrorFromErrno(soError));
        return;
    }
    flushSendQueue();
}

void LineSocket::connectTimedOut() {
    if (m_fd < 0 || m_state != SocketState::Connecting)
        return;
    // The connect may have finished in this very loop turn: believe the socket over the clock.
    pollfd ready{m_fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1) {
        QPointer<LineSocket> self(this);
        const std::uint64_t serial = m_serial;
        onWritable();
        if (self.isNull() || serial != m_serial || m_state != SocketState::Connecting)
            return;
    }
    connectFinished(socketErrorFromErrno(ETIMEDOUT));
}

void LineSocket::connectFinished(int code) {
    m_connectTimer->stop();
    const std::uint64_t serial = m_serial;
    if (code == 0) {
        m_state = SocketState::Connected;
        m_readNotifier->setEnabled(true);
        updateWriteInterest();
        if (!raise(m_onConnected, 0) || serial != m_serial || m_fd < 0)
            return;
        if (bufferedByteCount() > 0)
            flushSendQueue();
        return;
    }
    // The state stays SocketState::Connecting: nothing is connected, so nothing may be sent.
    m_writeNotifier->setEnabled(false);
    if (!raise(m_onConnected, static_cast<std::uint16_t>(code)) || serial != m_serial)
        return;
    closeConnection(static_cast<std::uint16_t>(code), true);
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
        if (!deliver(std::move(raw)) || serial != m_serial || m_fd < 0)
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
    while (const auto line = m_rx.next()) {
        if (!deliver(std::string(*line)))
            return false;
        if (serial != m_serial || m_fd < 0)
            return false; // closed by the handler, which delivered the rest
    }
    m_rx.compact();
    return true;
}

bool LineSocket::deliverRemainder() {
    m_rx.setLineEnd(m_lineEnd);
    while (const auto line = m_rx.next()) {
        if (!deliver(std::string(*line)))
            return false;
    }
    std::string tail = m_rx.takeRest();
    if (!tail.empty())
        return deliver(std::move(tail));
    return true;
}

bool LineSocket::deliver(std::string line) {
    m_delivered = std::move(line);
    m_deliveredValid = true;
    if (!raise(m_onData, 0))
        return false;
    // Consumed whether or not the handler fetched it.
    m_delivered.clear();
    m_deliveredValid = false;
    return true;
}

bool LineSocket::raise(const Event& event, std::uint16_t error) {
    if (!event)
        return true;
    QPointer<LineSocket> self(this);
    // A copy, so a handler that clears the events or destroys the socket stays valid.
    const Event handler = event;
    handler(*this, error);
    return !self.isNull();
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

std::string LineSocket::receiveLine() {
    if (!m_deliveredValid)
        return {};
    m_deliveredValid = false;
    return std::exchange(m_delivered, std::string());
}

std::string LineSocket::receiveString() {
    return receiveLine();
}

int LineSocket::receive(void* buffer, int size) {
    if (!m_deliveredValid || buffer == nullptr || size <= 0)
        return 0;
    const std::size_t n = std::min(m_delivered.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, m_delivered.data(), n);
    m_delivered.erase(0, n);
    if (m_delivered.empty())
        m_deliveredValid = false;
    return static_cast<int>(n);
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
