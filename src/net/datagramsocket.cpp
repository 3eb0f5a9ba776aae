/*
 * Wraps one non-blocking IPv4 UDP socket in a QObject. open creates, sizes and binds the handle,
 * and only then installs it with a QSocketNotifier. The notifier's activations run receivePending,
 * which reads a bounded batch and hands each datagram to the handler on the owning thread. A
 * handler may close, reopen or destroy the socket, so the drain watches a serial number bumped by
 * every open and a QPointer to itself.
 */
#include "net/datagramsocket.h"

#include "net/socketerrors.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QtGlobal>

#include <array>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvex {

namespace {

[[noreturn]] void throwSocketError(int code, const char* function) {
    throw SocketError("Error " + std::to_string(code) + " in function " + function + "\r\n" +
                          socketErrorDescription(code),
                      code);
}

[[noreturn]] void throwFormatted(const char* prefix, int code) {
    throw SocketError(std::string(prefix) + std::to_string(code), code);
}

// Closes a half-opened handle when open() fails on the way.
struct HandleGuard final {
    int fd;
    // Closes the handle unless open has taken it over by setting fd to -1.
    ~HandleGuard() {
        if (fd >= 0)
            ::close(fd);
    }
};

void enlargeReceiveBuffer(int fd) {
    const int bytes = DatagramSocket::kReceiveBufferBytes;
    // The forced form passes the system's cap when the process may; otherwise take what the
    // cap allows. Either way a smaller buffer only risks losing a burst, so failure is fine.
#ifdef SO_RCVBUFFORCE
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return;
#endif
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace

DatagramSocket::DatagramSocket(QObject* parent) : QObject(parent) {}

DatagramSocket::~DatagramSocket() {
    close();
}

void DatagramSocket::open(std::uint16_t localPort) {
    close();
    // Non-blocking, so recvfrom and sendto return at once instead of stalling the event loop;
    // close-on-exec keeps the handle out of child processes.
    HandleGuard handle{::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (handle.fd < 0)
        throwSocketError(socketErrorFromErrno(errno), "Connect (socket)");
    enlargeReceiveBuffer(handle.fd);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(localPort);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(handle.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throwFormatted("winsock.bind failed, error #", socketErrorFromErrno(errno));
    socklen_t length = sizeof local;
    // Reads back the port actually bound, which matters when localPort is 0.
    if (::getsockname(handle.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        throwFormatted("winsock.getsockname failed, error #", socketErrorFromErrno(errno));

    m_fd = handle.fd;
    handle.fd = -1;
    m_localPort = ntohs(local.sin_port);
    // A new serial tells a drain still running from the previous open to stop.
    ++m_serial;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DatagramSocket::receivePending);
}

void DatagramSocket::close() {
    if (m_readNotifier != nullptr) {
        // Deleted later: close() may run inside the notifier's own activation.
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
        m_readNotifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_localPort = 0;
}

int DatagramSocket::sendDatagram(std::uint32_t ipv4NetworkOrder, std::uint16_t port,
                                 std::string_view bytes) {
    if (m_fd < 0)
        return -1;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = ipv4NetworkOrder;
    while (true) {
        const ssize_t n = ::sendto(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        // A call interrupted by a signal is retried. Any other failure, including a full send
        // buffer on this non-blocking socket, returns -1.
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

void DatagramSocket::receivePending() {
    // One byte more than the limit tells an over-long datagram; MSG_TRUNC reports its length.
    std::array<char, kMaxDatagramSize + 1> buffer;
    // Both are taken before any handler runs, since a handler may destroy this socket, close it or
    // open it again.
    const QPointer<DatagramSocket> self(this);
    const std::uint64_t serial = m_serial;
    if (m_fd < 0)
        return;
    // At most kDatagramsPerWakeup datagrams are read per activation; the rest stay queued in the
    // kernel for a later one.
    for (int taken = 0; taken < kDatagramsPerWakeup; ++taken) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0) {
            if (errno == EINTR) {
                // An interrupted read does not count against the batch.
                --taken;
                continue;
            }
            return; // nothing waiting (EAGAIN), or an error that reading more will not mend
        }
        // With MSG_TRUNC, n is the datagram's real length, so a 6000-byte datagram reports 6000,
        // exceeds kMaxDatagramSize and is skipped. Datagrams are also read and thrown away while
        // no handler is set.
        if (static_cast<std::size_t>(n) > kMaxDatagramSize || !m_onDatagram)
            continue;
        const DatagramHandler handler = m_onDatagram; // survives a handler that replaces it
        try {
            handler(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                    sender.sin_addr.s_addr, ntohs(sender.sin_port));
        } catch (const std::exception& e) {
            if (self.isNull())
                return;
            reportError(e.what());
        } catch (...) {
            if (self.isNull())
                return;
            reportError("Unknown error");
        }
        if (self.isNull() || serial != m_serial || m_fd < 0)
            return; // destroyed, closed or reopened by the handler
    }
}

void DatagramSocket::reportError(const std::string& message) {
    if (m_onError) {
        const ErrorHandler handler = m_onError;
        handler(message);
    } else {
        qWarning("DatagramSocket: datagram handler failed: %s", message.c_str());
    }
}

} // namespace korvex
