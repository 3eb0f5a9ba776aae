#pragma once
// Name resolution for the sockets. resolveHost() and the other free functions block the
// calling thread; HostLookup runs the same lookup on a worker thread and hands the result to
// the thread of a context object through its event loop, so a slow or dead name server never
// freezes the window.

#include "net/socketerrors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QObject;

namespace korvex {

// The name-to-address step under every lookup here: a host name (never a dotted address) to
// its first IPv4 address in network byte order. Blocks until the name server answers; throws
// SocketError with the resolver's message ("WSocketResolveHost: Cannot convert host address
// '%s', Error #%d").
using HostResolver = std::function<std::uint32_t(const std::string& hostName)>;

// Replaces the resolver for every lookup started afterwards, on any thread, and returns the
// one it replaced; an empty function puts back the system's resolver (getaddrinfo). Lookups
// already running keep the resolver they started with. For tests that play a name server.
HostResolver setHostResolver(HostResolver resolver);

// The address of a dotted IPv4 text (network byte order), or nothing when `host` is a name
// that must be looked up. Throws SocketError for an empty or over-long host ("Invalid
// Hostname.") and for a dotted text that is not an address ("Invalid IP address.").
std::optional<std::uint32_t> parseHostAddress(std::string_view host);

// IPv4 address of a dotted address or host name, in network byte order. Host names are
// looked up blocking. Throws SocketError with the resolver's message.
std::uint32_t resolveHost(std::string_view host);
// Port number (host byte order) of a decimal port or a service name of `proto`.
// Throws SocketError.
std::uint16_t resolvePort(std::string_view port, std::string_view proto);

// The local host name (gethostname). Throws SocketError when it cannot be read.
std::string localHostName();
// The address of the local host name as dotted text, looked up blocking. A name without an
// IPv4 address gives the loopback address; throws SocketError only when the host name itself
// cannot be read.
std::string resolveLocalAddress();

// Dotted text of an IPv4 address in network byte order.
std::string ipv4Text(std::uint32_t address);

// What a lookup found: an address, or the error resolveHost() would have thrown.
struct HostLookupResult {
    std::uint32_t address = 0; // IPv4, network byte order; 0 on failure
    std::optional<SocketError> error;

    bool ok() const { return !error.has_value(); }
};

// One host-name lookup that does not block its caller. The callback runs later on the
// context's thread, from its event loop, never inside lookup() itself; it runs at most once,
// and never after cancel(), after this handle is destroyed or after the context is destroyed.
// A resolver that never returns only keeps its worker thread: nobody waits for it, and its
// late answer is dropped. Use a handle on its context's thread only.
//
//     m_lookup = HostLookup::lookup(name, this, [this](const HostLookupResult& found) {
//         if (found.ok()) useAddress(found.address); else report(found.error->what());
//     });
class HostLookup final {
public:
    using Callback = std::function<void(const HostLookupResult& result)>;

    HostLookup() = default; // no lookup
    HostLookup(HostLookup&& other) noexcept;
    HostLookup& operator=(HostLookup&& other) noexcept; // cancels the lookup it held
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;
    ~HostLookup(); // cancels

    // Resolves `host` as resolveHost() does. A dotted address or an invalid host text is
    // answered without a worker thread, but through the event loop all the same.
    [[nodiscard]] static HostLookup lookup(std::string host, QObject* context, Callback callback);
    // The local host's address as resolveLocalAddress() finds it: the loopback address when
    // the name has no IPv4 address, an error only when the name cannot be read.
    [[nodiscard]] static HostLookup lookupLocalAddress(QObject* context, Callback callback);

    // Drops the result: the callback will not run. The worker thread is not waited for.
    void cancel();
    // Started, and neither answered, cancelled nor orphaned by its context yet.
    bool isPending() const;

private:
    struct Ticket;
    explicit HostLookup(std::shared_ptr<Ticket> ticket) : m_ticket(std::move(ticket)) {}
    // Runs `work` on a lookup thread, or at once for answers that need no resolver, and
    // delivers its result to `callback` through the context's event loop.
    static HostLookup start(QObject* context, Callback callback,
                            std::function<HostLookupResult()> work, bool onWorkerThread);

    std::shared_ptr<Ticket> m_ticket;
};

} // namespace korvex
