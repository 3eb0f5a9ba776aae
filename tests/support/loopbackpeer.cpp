/*
 * Runs the far end of a test connection over raw POSIX sockets, and provides helpers that run the
 * Qt event loop for tests. The constructor opens the listening socket, and accept() takes one
 * connection into m_conn. send, readAvailable, sawEnd, close and reset all act on that connection,
 * so accept() must succeed first. waitFor spins a nested event loop until a condition holds or a
 * deadline passes. drainEvents uses it to run what is already queued.
 */
#include "loopbackpeer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvex::test {

namespace {

// Port 0 lets the kernel pick a free port, and getsockname reads back the port chosen. With listen
// false the socket is bound only.
int listenOnLoopback(int& port, bool listen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The backlog of 4 is enough for the one connection accepted.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listen && ::listen(fd, 4) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        // The descriptor is closed before throwing, so a failed setup does not leak it.
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

LoopbackPeer::LoopbackPeer() {
    m_listen = listenOnLoopback(m_port, true);
}

LoopbackPeer::~LoopbackPeer() {
    if (m_conn >= 0)
        ::close(m_conn);
    ::close(m_listen);
}

bool LoopbackPeer::accept() {
    pollfd p{m_listen, POLLIN, 0};
    // Waits up to 5 seconds for a connection and gives false on timeout or error.
    if (::poll(&p, 1, 5000) != 1)
        return false;
    m_conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_conn >= 0;
}

void LoopbackPeer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and a partial
        // send loops for the rest.
        const ssize_t n = ::send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("peer send failed");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string LoopbackPeer::readAvailable() {
    std::string out;
    char buf[65536];
    for (;;) {
        // MSG_DONTWAIT ends the loop at the first EAGAIN, end of stream or error, giving whatever
        // was gathered.
        const ssize_t n = ::recv(m_conn, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return out;
    }
}

bool LoopbackPeer::sawEnd() {
    char byte;
    const ssize_t n = ::recv(m_conn, &byte, 1, MSG_DONTWAIT);
    // A return of 0 is an orderly end and ECONNRESET is a reset. A byte still waiting is taken off
    // and gives false.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

void LoopbackPeer::close() {
    ::close(m_conn);
    m_conn = -1;
}

void LoopbackPeer::reset() {
    // A linger of zero seconds makes close() send a reset instead of an orderly end.
    const linger abortive{1, 0};
    ::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close();
}

std::string closedPort() {
    int port = 0;
    // The socket is bound only long enough to get a free port, then closed, so nothing listens on
    // the port returned.
    const int fd = listenOnLoopback(port, false); // bound, never listening
    ::close(fd);
    return std::to_string(port);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    // A condition that already holds returns without starting a loop.
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    // The 1 ms timer checks the condition and the deadline, and quits the loop when either one
    // ends the wait.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start();
    loop.exec();
    // The result is read again, so a timeout gives false unless the condition came true at the
    // end.
    return done();
}

void drainEvents() {
    // A zero timer fires after everything posted before it, deferred deletes included.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    waitFor([&fired] { return fired; });
    // Deferred deletes are delivered here as well, so objects from deleteLater are gone when this
    // returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace korvex::test
