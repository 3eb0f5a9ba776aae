// The chat server's connections: listening, the rounds of the poll loop, reading, writing and
// closing. The commands are in chatcommands.cpp.
#include "chatserver.h"

#include "chat/defaultsessionkey.h"
#include "chatserverclient.h"
#include "protocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvex::devserver {

namespace {

// send compares queued() plus the new line and its CR LF against this bound.
constexpr std::size_t kMaxQueuedOutput = 1024 * 1024; // a client that stops reading is dropped
// One read fills at most this much of readFrom's stack buffer; a shorter read means the socket is
// drained.
constexpr std::size_t kReadChunk = 16384;
// At most 4 * 16384 = 65536 bytes are read per client per round.
constexpr int kReadsPerWakeup = 4; // so one busy client cannot starve the others
constexpr int kAcceptsPerWakeup = 64;
// Time a closing client has to take its last lines and close before handleRound drops it.
constexpr auto kCloseLinger = std::chrono::seconds(5);
// Long enough that a process out of descriptors idles, short enough that a freed one is
// used soon.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(500);

std::string peerName(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

} // namespace

// The lobby is created first and its id kept in m_defaultChannelId.
ChatServer::ChatServer(ServerOptions options, AccountTable accounts)
    : m_options(std::move(options)), m_accounts(std::move(accounts)),
      m_random(std::random_device{}()) {
    auto lobby = std::make_unique<Channel>();
    lobby->id = nextChannelId();
    lobby->name = m_options.defaultChannel;
    lobby->topic = "Korvex development server";
    m_defaultChannelId = lobby->id;
    m_channels.emplace(lobby->id, std::move(lobby));
}

// Clients whose fd is still -1 are skipped; dead ones still in the map are closed here.
ChatServer::~ChatServer() {
    for (auto& [id, client] : m_clients) {
        if (client->fd >= 0)
            ::close(client->fd);
    }
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

// SO_REUSEADDR lets a restart bind again while old connections linger. With port 0 the kernel
// picks one, and getsockname reads it back into m_port.
bool ChatServer::listen(std::string& error) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (inet_pton(AF_INET, m_options.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "bad address " + m_options.listenAddress;
        return false;
    }
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        error = m_options.listenAddress + ":" + std::to_string(m_options.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    return true;
}

// prepareRound and handleRound are given to PollLoop as its per-round callbacks; its result is
// returned as the exit code.
int ChatServer::run() {
    m_idleSince = Clock::now();
    PollLoop loop([this](std::string_view text) { log(text); });
    loop.setExitOnStdinEof(m_options.exitOnStdinEof);
    return loop.run([this](PollLoop::Round& round) { prepareRound(round); },
                    [this](const PollLoop::Round& round) { handleRound(round); });
}

// The listener is watched first and every client after it, in the order kept in m_polled, because
// handleRound maps fds[i + 1] to m_polled[i]. While accepts are paused the listener stays in slot
// 0 with no events so that mapping holds.
void ChatServer::prepareRound(PollLoop::Round& round) {
    m_polled.clear();
    const bool acceptPaused = round.now < m_acceptPausedUntil;
    if (acceptPaused)
        round.wakeBy(m_acceptPausedUntil);
    round.watch(m_listenFd, static_cast<short>(acceptPaused ? 0 : POLLIN));
    // The idle exit is asked for only while no client is connected.
    if (m_options.idleExitSeconds > 0 && m_clients.empty())
        round.exitWhenIdle(m_idleSince, m_options.idleExitSeconds, "no client");
    for (auto& [id, client] : m_clients) {
        short events = POLLIN; // closing clients too: their EOF ends the linger
        if (client->queued() > 0)
            events |= POLLOUT;
        round.watch(client->fd, events);
        m_polled.push_back(client.get());
        // A client without a login timeout has loginDeadline at its maximum.
        if (client->closing)
            round.wakeBy(client->closeDeadline);
        else if (!client->loggedIn())
            round.wakeBy(client->loginDeadline);
    }
}

void ChatServer::handleRound(const PollLoop::Round& round) {
    // Slot 0 is always the listening socket.
    if ((round.fds[0].revents & POLLIN) != 0)
        acceptClients();
    // The clients follow the listening socket, in the order of m_polled.
    for (std::size_t i = 0; i < m_polled.size(); ++i) {
        Client& client = *m_polled[i];
        const short revents = round.fds[i + 1].revents;
        if (revents == 0)
            continue;
        if ((revents & POLLNVAL) != 0) {
            drop(client, "invalid socket");
            continue;
        }
        // Hang-ups and errors go through recv so the drop reason says what recv reported.
        if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            readFrom(client);
        // A client dropped while reading has no output left, so writing is skipped.
        if (!client.dead && (revents & POLLOUT) != 0)
            writeTo(client);
    }
    const Clock::time_point after = Clock::now();
    // Checked after the I/O so a peer that closed in this round is logged as closed, not timed
    // out.
    for (auto& [id, client] : m_clients) {
        if (client->closing && !client->dead && after >= client->closeDeadline)
            drop(*client, "did not close in time");
    }
    closeLateLogins(after);
    // Runs last so clients marked dead or closing anywhere above are detached and closed in this
    // same round.
    sweep();
}

void ChatServer::acceptClients() {
    // Capped so a burst of connections cannot hold the loop; the rest are taken next round.
    for (int i = 0; i < kAcceptsPerWakeup; ++i) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Retried, but each retry uses one of the 64 turns.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pauseAccepting(errno);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // Only an empty backlog proves a descriptor was free: a full table fails
                // even when nobody is waiting.
                if (m_acceptStarved) {
                    m_acceptStarved = false;
                    log("accepting connections again");
                }
            } else {
                log(std::string("accept: ") + std::strerror(errno));
            }
            return;
        }
        // Closing clients still count toward maxClients until sweep removes them.
        if (m_clients.size() >= static_cast<std::size_t>(m_options.maxClients)) {
            static constexpr char full[] = "/Error Server full\r\n";
            [[maybe_unused]] const ssize_t ignored =
                ::send(fd, full, sizeof full - 1, MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        // Ids start at 1 and are never reused.
        client->id = m_nextClientId++;
        client->peer = peerName(address);
        client->key.assign(kDefaultSessionKey.begin(), kDefaultSessionKey.end());
        // Without a timeout loginDeadline stays at its maximum, so closeLateLogins never fires.
        if (m_options.loginTimeoutSeconds > 0)
            client->loginDeadline =
                Clock::now() + std::chrono::seconds(m_options.loginTimeoutSeconds);
        // The reference stays valid after the move because the Client itself does not move.
        Client& ref = *client;
        m_clients.emplace(ref.id, std::move(client));
        log("client #" + std::to_string(ref.id) + " connected from " + ref.peer);
        // Queued only; prepareRound adds POLLOUT for it next round.
        send(ref, "/Protocol");
    }
}

// Every call pushes the pause end forward, but only the first of a starvation logs.
void ChatServer::pauseAccepting(int error) {
    // The connection stays in the backlog; polling for it now would only spin.
    m_acceptPausedUntil = Clock::now() + kAcceptBackoff;
    if (m_acceptStarved)
        return;
    m_acceptStarved = true;
    log(std::string("accept: ") + std::strerror(error) +
        "; new connections wait until descriptors are free (retrying every " +
        std::to_string(std::chrono::milliseconds(kAcceptBackoff).count()) + " ms)");
}

void ChatServer::closeLateLogins(Clock::time_point now) {
    for (auto& [id, client] : m_clients) {
        if (client->dead || client->closing || client->loggedIn() || now < client->loginDeadline)
            continue;
        // Told why, if its socket takes the line at once; the slot is freed now either way.
        sendError(*client, "Login timed out");
        writeTo(*client);
        drop(*client,
             "did not log in within " + std::to_string(m_options.loginTimeoutSeconds) + " s");
    }
}

void ChatServer::readFrom(Client& client) {
    char buffer[kReadChunk];
    // Stops as soon as a command or an error marks the client dead.
    for (int round = 0; round < kReadsPerWakeup && !client.dead; ++round) {
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            drop(client, client.closing ? "closed" : "closed by peer");
            return;
        }
        if (n < 0) {
            // An interrupted read is retried, but counts as one of the rounds.
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(client, std::string("receive failed: ") + std::strerror(errno));
            return;
        }
        if (client.closing)
            continue; // no more commands; read only to see the peer's close
        // Complete lines are handled at once; the loop stops when a command closes or drops the
        // client, leaving later lines unread.
        client.input.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        while (!client.dead && !client.closing) {
            const std::optional<LineReader::Item> item = client.input.next();
            if (!item)
                break;
            if (item->kind == LineReader::Event::TooLong)
                sendError(client, "Line too long");
            else
                handleWireLine(client, item->text);
        }
        if (static_cast<std::size_t>(n) < sizeof buffer)
            return;
    }
}

// Sends until the queue is empty or the socket would block. After a full send the buffer is
// cleared; after more than half, the sent part is erased: 600 of 1000 bytes sent leaves 400 at
// offset 0, while 400 sent just moves the offset.
void ChatServer::writeTo(Client& client) {
    while (client.queued() > 0) {
        const ssize_t n = ::send(client.fd, client.output.data() + client.outputOffset,
                                 client.queued(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(client, std::string("send failed: ") + std::strerror(errno));
            break;
        }
        client.outputOffset += static_cast<std::size_t>(n);
    }
    if (client.outputOffset == client.output.size()) {
        client.output.clear();
        client.outputOffset = 0;
    } else if (client.outputOffset > client.output.size() / 2) {
        client.output.erase(0, client.outputOffset);
        client.outputOffset = 0;
    }
}

void ChatServer::send(Client& client, std::string_view line) {
    // Nothing is queued after the write side has been shut down.
    if (client.dead || client.shutdownSent)
        return;
    std::string text(line);
    // The client cuts lines at CR LF only, so neither may appear inside one.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    // Only the first keyLength bytes of the 56-byte key are used.
    if (client.encrypted) {
        text = encryptLine(
            text, std::string_view(client.key.data(), static_cast<std::size_t>(client.keyLength)));
    }
    // Example: 1048570 bytes queued plus a 5-byte line and CR LF is 1048577, over 1048576, so the
    // client is dropped.
    if (client.queued() + text.size() + 2 > kMaxQueuedOutput) {
        drop(client, "send queue full");
        return;
    }
    client.output += text;
    client.output += "\r\n";
}

// Only the first call counts; sweep later detaches the client and half-closes once its queue is
// empty.
void ChatServer::closeAfterFlush(Client& client, std::string_view reason) {
    if (client.closing || client.dead)
        return;
    client.closing = true;
    client.closeDeadline = Clock::now() + kCloseLinger;
    log("client #" + std::to_string(client.id) + " closing: " + std::string(reason));
}

void ChatServer::drop(Client& client, std::string_view reason) {
    if (client.dead)
        return;
    // Only marked here: the caller may be walking a member list that leaving would change.
    client.dead = true;
    // Queued lines are thrown away, so a dropped client gets nothing more.
    client.output.clear();
    client.outputOffset = 0;
    log("client #" + std::to_string(client.id) + " disconnected: " + std::string(reason));
}

// Detaches every dead or closing client, half-closes closing ones whose queue is empty, then
// closes and erases dead ones.
void ChatServer::sweep() {
    // Leaving sends lines to others, which may overflow their queues and end them too.
    bool again = true;
    // Repeats until a pass detaches no one, since a detach may drop other clients.
    while (again) {
        again = false;
        for (auto& [id, client] : m_clients) {
            if ((client->dead || client->closing) && !client->detached) {
                detach(*client);
                again = true;
            }
        }
    }
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        Client& client = *it->second;
        if (client.closing && !client.dead && !client.shutdownSent && client.queued() == 0) {
            // Half-close, then wait for the peer's close so the last lines are not reset away.
            ::shutdown(client.fd, SHUT_WR);
            client.shutdownSent = true;
        }
        // The descriptor is closed only here, after detach has removed the client from channels
        // and nicks.
        if (client.dead) {
            ::close(client.fd);
            it = m_clients.erase(it);
            m_idleSince = Clock::now();
        } else {
            ++it;
        }
    }
    // While clients remain the idle clock keeps restarting, so idle time counts from the last one
    // leaving.
    if (!m_clients.empty())
        m_idleSince = Clock::now();
}

void ChatServer::log(std::string_view text) const {
    if (m_options.quiet)
        return;
    // %.* prints exactly text.size() bytes, since a string_view need not end in a NUL.
    std::fprintf(stderr, "korvex-devserver: %.*s\n", static_cast<int>(text.size()), text.data());
}

} // namespace korvex::devserver
