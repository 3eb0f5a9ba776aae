#include "metaserver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvex::devserver {

namespace {

constexpr int kRequestsPerWakeup = 64;                // per socket, so neither starves the other
constexpr std::size_t kMaxQueuedBytes = 64 << 20;     // replies waiting for the socket
constexpr int kSendBufferBytes = 4 << 20;             // a whole server list goes out at once
constexpr std::uint64_t kMaxCatchUpSteps = 24 * 3600; // after a long suspend, skip ahead
constexpr int kPortAttempts = 20;                     // for a free port on every address

std::string dotted(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// The first IPv4 address of the local host name, as the client resolves it.
std::optional<std::uint32_t> hostNameAddress() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<std::uint32_t> address;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in))
        address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

// Why a socket cannot be bound to the address (on any port), or nothing.
std::string bindProblem(std::uint32_t address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::strerror(errno);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    const std::string problem = bound ? std::string() : std::strerror(errno);
    ::close(fd);
    return problem;
}

} // namespace

bool isListenableHostAddress(std::uint32_t ipv4NetworkOrder, bool loopbackOnly) {
    const std::uint32_t a = ntohl(ipv4NetworkOrder);
    const bool loopback = (a >> 24) == 127;
    const bool lan = (a >> 24) == 10 || (a >> 20) == (172u << 4 | 1u) ||
                     (a >> 16) == (192u << 8 | 168u) || (a >> 16) == (169u << 8 | 254u);
    return loopback || (lan && !loopbackOnly);
}

MetaServer::MetaServer(MetaServerOptions options, bool quiet)
    : m_options(options), m_quiet(quiet), m_simulation(options.serverCount, options.seed),
      m_loop([this](std::string_view text) { log(text); }) {}

MetaServer::~MetaServer() {
    closeEndpoints();
}

bool MetaServer::open(std::string& error) {
    if (!m_loop.openWakePipe(error))
        return false;

    std::vector<std::uint32_t> addresses{htonl(INADDR_LOOPBACK)};
    std::optional<std::uint32_t> host;
    in_addr given{};
    if (m_options.hostAddress.empty())
        host = hostNameAddress();
    else if (inet_pton(AF_INET, m_options.hostAddress.c_str(), &given) == 1)
        host = given.s_addr;
    if (!host) {
        log("the local host name has no IPv4 address; listening on 127.0.0.1 only");
    } else if (*host != addresses.front()) {
        if (isListenableHostAddress(*host, m_options.loopbackOnly)) {
            // A stale host entry may name an address that no interface has.
            if (const std::string problem = bindProblem(*host); problem.empty())
                addresses.push_back(*host);
            else
                log("not listening on the host name's address " + dotted(*host) + ": " + problem);
        } else
            log("not listening on the host name's address " + dotted(*host) +
                " (neither loopback nor a private LAN address, or loopback only was asked)");
    }

    if (m_options.port != 0)
        return bindAll(static_cast<std::uint16_t>(m_options.port), addresses, error);
    // A free port that is free on every address: take the loopback's, try it on the rest.
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        if (bindAll(0, addresses, error))
            return true;
    }
    return false;
}

bool MetaServer::bindAll(std::uint16_t port, const std::vector<std::uint32_t>& addresses,
                         std::string& error) {
    closeEndpoints();
    for (const std::uint32_t address : addresses) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("socket: ") + std::strerror(errno);
            closeEndpoints();
            return false;
        }
        m_endpoints.push_back({fd, address});
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = address;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            error = dotted(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
            closeEndpoints();
            return false;
        }
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            error = std::string("getsockname: ") + std::strerror(errno);
            closeEndpoints();
            return false;
        }
        port = ntohs(local.sin_port); // the rest bind the port the first one got
    }
    m_port = port;
    return true;
}

void MetaServer::closeEndpoints() {
    for (const Endpoint& endpoint : m_endpoints)
        ::close(endpoint.fd);
    m_endpoints.clear();
    m_port = 0;
}

std::vector<std::string> MetaServer::addresses() const {
    std::vector<std::string> result;
    for (const Endpoint& endpoint : m_endpoints)
        result.push_back(dotted(endpoint.address));
    return result;
}

void MetaServer::stop() {
    m_loop.stop();
}

int MetaServer::run(const StopRules& rules) {
    m_started = Clock::now();
    m_lastRequest = m_started;
    m_loop.setExitOnStdinEof(rules.exitOnStdinEof);
    return m_loop.run([this, &rules](PollLoop::Round& round) { prepareRound(round, rules); },
                      [this](const PollLoop::Round& round) {
                          for (std::size_t i = 0; i < m_endpoints.size(); ++i) {
                              if ((round.fds[i].revents & (POLLIN | POLLERR)) != 0)
                                  receiveFrom(i);
                          }
                          flushReplies();
                      });
}

void MetaServer::prepareRound(PollLoop::Round& round, const StopRules& rules) const {
    for (std::size_t i = 0; i < m_endpoints.size(); ++i) {
        // Replies leave in order, so only the socket of the first one can hold them up.
        const bool blocked = !m_replies.empty() && m_replies.front().endpoint == i;
        round.watch(m_endpoints[i].fd, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)));
    }
    if (rules.idleExitSeconds > 0)
        round.exitWhenIdle(m_lastRequest, rules.idleExitSeconds, "no request");
}

void MetaServer::receiveFrom(std::size_t endpoint) {
    // One byte beyond the largest datagram anyone should send: longer ones are not requests.
    std::array<char, kMaxDatagramSize + 1> buffer;
    for (int taken = 0; taken < kRequestsPerWakeup; ++taken) {
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n =
            ::recvfrom(m_endpoints[endpoint].fd, buffer.data(), buffer.size(), MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0) {
            if (errno == EINTR) {
                --taken;
                continue;
            }
            return; // drained, or an error report from an earlier send: nothing to answer
        }
        if (static_cast<std::size_t>(n) > kMaxDatagramSize || sender.sin_family != AF_INET ||
            sender.sin_port == 0)
            continue;
        answer(endpoint, sender, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

void MetaServer::answer(std::size_t endpoint, const sockaddr_in& sender, std::string_view request) {
    // Simulated time catches up only when someone asks; nobody watches in between.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count();
    const std::uint64_t due = static_cast<std::uint64_t>(elapsed) /
                              static_cast<std::uint64_t>(std::max(1, m_options.stepMs));
    if (due > m_simulation.steps())
        m_simulation.advance(std::min(due - m_simulation.steps(), kMaxCatchUpSteps));

    std::vector<std::string> replies = m_simulation.answer(request);
    if (replies.empty() && !readMetaRequest(request))
        return; // not a request: it keeps no one alive either
    m_lastRequest = Clock::now();
    std::size_t bytes = 0;
    for (const std::string& reply : replies)
        bytes += reply.size();
    if (m_queuedBytes + bytes > kMaxQueuedBytes) {
        log("reply queue full, request from " + dotted(sender.sin_addr.s_addr) + " dropped");
        return;
    }
    for (std::string& reply : replies) {
        m_queuedBytes += reply.size();
        m_replies.push_back({endpoint, sender, std::move(reply)});
    }
}

void MetaServer::flushReplies() {
    // Replies leave in order; a full socket buffer waits for write-readiness.
    while (!m_replies.empty()) {
        Outgoing& reply = m_replies.front();
        const ssize_t n = ::sendto(
            m_endpoints[reply.endpoint].fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL,
            reinterpret_cast<const sockaddr*>(&reply.destination), sizeof reply.destination);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Sent, or refused for good (the sender's address is unreachable): either way done.
        m_queuedBytes -= reply.bytes.size();
        m_replies.pop_front();
    }
}

void MetaServer::log(std::string_view text) const {
    if (m_quiet)
        return;
    std::fprintf(stderr, "korvex-devserver: metaserver: %.*s\n", static_cast<int>(text.size()),
                 text.data());
}

} // namespace korvex::devserver
