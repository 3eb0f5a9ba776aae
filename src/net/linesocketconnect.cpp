// The connect path of LineSocket: the target's settings, the host-name lookup, opening the
// handle and the outcome of the TCP connect (write-readiness, the timeout).
#include "net/linesocket.h"

#include "common/text.h"
#include "net/hostlookup.h"
#include "net/socketerrors.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace korvex {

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

} // namespace korvex
