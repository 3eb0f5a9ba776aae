#pragma once
// The local metaserver: answers the client's server-list and player-list requests over UDP
// from a simulation of game servers. One poll() loop; it may run on a thread of its own beside
// the chat server, as the two share nothing.

#include "options.h"
#include "pollloop.h"
#include "serversimulation.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <netinet/in.h>

namespace korvex::devserver {

// Whether an address of the local host name is worth listening on: loopback addresses always,
// private LAN addresses unless only loopback is allowed, anything else never.
bool isListenableHostAddress(std::uint32_t ipv4NetworkOrder, bool loopbackOnly);

class MetaServer final {
public:
    explicit MetaServer(MetaServerOptions options, bool quiet);
    ~MetaServer();
    MetaServer(const MetaServer&) = delete;
    MetaServer& operator=(const MetaServer&) = delete;

    // Binds 127.0.0.1 and the IPv4 address of the local host name (where the client sends
    // when its metaserver is 127.0.0.1), never the wildcard address. False with a message.
    bool open(std::string& error);
    int port() const { return m_port; }
    // The bound addresses, dotted, 127.0.0.1 first.
    std::vector<std::string> addresses() const;

    struct StopRules final {
        int idleExitSeconds = 0; // no request for this long ends the loop; 0: never
        bool exitOnStdinEof = false;
    };
    // Serves until stop() or one of the rules; returns the exit code.
    int run(const StopRules& rules);
    // Ends run() from any thread.
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Endpoint final {
        int fd = -1;
        std::uint32_t address = 0; // network order
    };
    struct Outgoing final {
        std::size_t endpoint = 0;
        sockaddr_in destination{};
        std::string bytes;
    };

    bool bindAll(std::uint16_t port, const std::vector<std::uint32_t>& addresses,
                 std::string& error);
    void closeEndpoints();
    void prepareRound(PollLoop::Round& round, const StopRules& rules) const;
    void receiveFrom(std::size_t endpoint);
    void answer(std::size_t endpoint, const sockaddr_in& sender, std::string_view request);
    void flushReplies();
    void log(std::string_view text) const;

    MetaServerOptions m_options;
    bool m_quiet = false;
    ServerSimulation m_simulation;
    std::vector<Endpoint> m_endpoints;
    int m_port = 0;
    PollLoop m_loop;
    Clock::time_point m_started;
    Clock::time_point m_lastRequest;
    std::deque<Outgoing> m_replies;
    std::size_t m_queuedBytes = 0;
};

} // namespace korvex::devserver
