/*
 * Turns host and port text into IPv4 addresses and port numbers, both synchronously and through
 * HostLookup, which resolves on a bounded thread pool and delivers on a context object's thread.
 * parseHostAddress sorts input into a literal dotted quad, a name for the resolver, or an error.
 * Names go to a replaceable resolver kept behind a mutex, with getaddrinfo as the default. A
 * HostLookup handle and its watcher's finished slot share a Ticket, so delivery happens at most
 * once and cancelling or dropping the handle stops it.
 */
#include "net/hostlookup.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace korvex {

namespace {

constexpr std::size_t kMaxHostLength = 256;
// Lookups beyond this many wait for a free thread; a dead name server then holds only these.
constexpr int kLookupThreads = 8;

bool allOf(std::string_view s, std::string_view allowed) {
    // Empty text never passes this test.
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

// Strict dotted quad: four decimal parts of 1..3 digits, each at most 255.
bool parseDottedQuad(std::string_view s, std::uint32_t& hostOrder) {
    std::uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (s.empty() || s.front() != '.')
                return false;
            s.remove_prefix(1);
        }
        const std::size_t digits = std::min(s.find('.'), s.size());
        if (digits == 0 || digits > 3)
            return false;
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + digits, value);
        if (ec != std::errc() || ptr != s.data() + digits || value > 255)
            return false;
        result = (result << 8) | value;
        s.remove_prefix(digits);
    }
    // Trailing text such as ".5" in "1.2.3.4.5" rejects the whole address.
    if (!s.empty())
        return false;
    hostOrder = result;
    return true;
}

int resolverError(int gaiError) {
    switch (gaiError) {
    case EAI_NONAME:
        return kHostNotFound;
    case EAI_AGAIN:
        return kTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return kNoData;
#endif
    default:
        return kNoRecovery;
    }
}

SocketError cannotConvert(const std::string& host, int code) {
    return SocketError("WSocketResolveHost: Cannot convert host address '" + host + "', Error #" +
                           std::to_string(code),
                       code);
}

std::uint32_t systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr)
        throw cannotConvert(host, rc != 0 ? resolverError(rc) : kNoData);
    // Frees the list on both the return and the final throw.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in))
            return reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    }
    // An answer without an IPv4 address is no address; 0.0.0.0 would be taken for one.
    throw cannotConvert(host, kNoData);
}

std::mutex& resolverMutex() {
    static std::mutex mutex;
    return mutex;
}

HostResolver& resolverSlot() {
    static HostResolver resolver;
    return resolver;
}

HostResolver currentResolver() {
    const std::lock_guard lock(resolverMutex());
    const HostResolver& resolver = resolverSlot();
    // The resolver is copied under the lock and run outside it; an empty slot means the system
    // resolver.
    return resolver ? resolver : HostResolver(&systemResolve);
}

// Runs on a worker thread: nothing may escape it.
HostLookupResult resolveName(const HostResolver& resolver, const std::string& host) {
    HostLookupResult result;
    try {
        // A SocketError passes through unchanged; anything else becomes a cannotConvert error with
        // kNoRecovery, so the worker thread always returns a result.
        result.address = resolver(host);
    } catch (const SocketError& e) {
        result.error = e;
    } catch (...) {
        result.error = cannotConvert(host, kNoRecovery);
    }
    return result;
}

HostLookupResult localAddressOf(const std::string& name, const HostResolver& resolver) {
    // Many Linux machines have a host name that no resolver knows; the chat does not need the
    // address, so a missing one must not stop the connect or the start-up.
    HostLookupResult result;
    // No path here sets an error. A literal address is taken as is, while an invalid name or a
    // failed lookup leaves loopback.
    result.address = htonl(INADDR_LOOPBACK);
    try {
        if (const auto dotted = parseHostAddress(name)) {
            result.address = *dotted;
            return result;
        }
    } catch (const SocketError&) {
        return result;
    }
    const HostLookupResult found = resolveName(resolver, name);
    if (found.ok())
        result.address = found.address;
    return result;
}

QThreadPool& lookupThreads() {
    // Never destroyed: its destructor would wait for resolvers that may never answer.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(kLookupThreads);
        return threads;
    }();
    return *pool;
}

} // namespace

HostResolver setHostResolver(HostResolver resolver) {
    const std::lock_guard lock(resolverMutex());
    // Returns the resolver it replaces; storing an empty one brings back getaddrinfo through
    // currentResolver.
    return std::exchange(resolverSlot(), std::move(resolver));
}

std::optional<std::uint32_t> parseHostAddress(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostLength || host.find('\0') != std::string_view::npos)
        throw SocketError("WSocketResolveHost: '" + std::string(host) + "' Invalid Hostname.");
    // Anything that is not only digits and dots with at least one dot is a name, such as
    // "localhost" or "12345". Digits and dots that are not a strict quad, such as "1.2.3", throw
    // instead of going to the resolver.
    if (!allOf(host, "0123456789.") || host.find('.') == std::string_view::npos)
        return std::nullopt;
    std::uint32_t address = 0;
    if (!parseDottedQuad(host, address))
        throw SocketError("WSocketResolveHost: '" + std::string(host) + "' Invalid IP address.");
    return htonl(address);
}

std::uint32_t resolveHost(std::string_view host) {
    if (const auto dotted = parseHostAddress(host))
        return *dotted;
    // The resolver runs on the calling thread, so this can block, and its SocketError reaches the
    // caller.
    return currentResolver()(std::string(host));
}

std::uint16_t resolvePort(std::string_view port, std::string_view proto) {
    const std::string text(port);
    if (allOf(port, "0123456789")) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // An overflow such as "99999999999" fails from_chars and "70000" fails the range check;
        // both throw.
        if (ec == std::errc() && ptr == port.data() + port.size() && value <= 65535)
            return static_cast<std::uint16_t>(value);
        throw SocketError("WSocketResolvePort: Cannot convert port '" + text + "', Error #10022",
                          10022);
    }
    const std::string protoName(proto);
    // A NUL inside the name would cut the C string short, so such a name skips the lookup and
    // throws.
    const servent* service = port.find('\0') == std::string_view::npos
                                 ? ::getservbyname(text.c_str(), protoName.c_str())
                                 : nullptr;
    if (service == nullptr)
        throw SocketError("WSocketResolvePort: Cannot convert port '" + text + "', Error #" +
                              std::to_string(kNoData),
                          kNoData);
    // s_port holds the port in network order inside an int.
    return ntohs(static_cast<std::uint16_t>(service->s_port));
}

std::string localHostName() {
    char name[256] = {};
    // The buffer is zeroed and one byte is held back, so the name stays terminated even when
    // gethostname truncates without terminating.
    if (gethostname(name, sizeof name - 1) != 0)
        throw SocketError("gethostname: Cannot get the local host name",
                          socketErrorFromErrno(errno));
    return name;
}

std::string resolveLocalAddress() {
    return ipv4Text(localAddressOf(localHostName(), currentResolver()).address);
}

std::string ipv4Text(std::uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// --- HostLookup ---

// Touched on the context's thread only; the worker thread sees nothing but the promise.
struct HostLookup::Ticket {
    Callback callback;
    QFuture<HostLookupResult> future;
    QPointer<QFutureWatcher<HostLookupResult>> watcher; // child of the context
    // Cleared once the answer is delivered or the lookup is cancelled.
    bool pending = true;
};

HostLookup HostLookup::start(QObject* context, Callback callback,
                             std::function<HostLookupResult()> work, bool onWorkerThread) {
    Q_ASSERT(context != nullptr);
    auto promise = std::make_shared<QPromise<HostLookupResult>>();
    auto ticket = std::make_shared<Ticket>();
    ticket->callback = std::move(callback);
    ticket->future = promise->future();
    // A child of the context, so the answer dies with it; the result crosses threads inside
    // the future, which Qt guards.
    auto* watcher = new QFutureWatcher<HostLookupResult>(context);
    ticket->watcher = watcher;
    // With the watcher as receiver, the slot runs on the watcher's thread, which is the context's,
    // and the connection goes away with it.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [ticket, watcher] {
        watcher->deleteLater();
        if (!ticket->pending)
            return;
        ticket->pending = false;
        // Moved out first: the callback may start a new lookup or drop this handle.
        const Callback deliver = std::exchange(ticket->callback, nullptr);
        // A future with no result means the promise was cancelled before the worker ran work.
        if (!deliver || ticket->future.isCanceled() || ticket->future.resultCount() == 0)
            return;
        const HostLookupResult result = ticket->future.result();
        deliver(result);
    });
    // Started before the watcher is attached. A ready answer still finishes through the same
    // future, so every answer takes the one path through the finished slot.
    promise->start();
    watcher->setFuture(ticket->future);
    if (onWorkerThread) {
        lookupThreads().start([promise, work = std::move(work)] {
            if (!promise->isCanceled()) // cancelled while it waited for a thread
                promise->addResult(work());
            // Finished even when skipped, so the watcher's slot always runs and deletes the
            // watcher.
            promise->finish();
        });
    } else {
        promise->addResult(work());
        promise->finish();
    }
    return HostLookup(std::move(ticket));
}

HostLookup HostLookup::lookup(std::string host, QObject* context, Callback callback) {
    HostLookupResult answer;
    try {
        if (const auto dotted = parseHostAddress(host)) {
            answer.address = *dotted;
            return start(
                context, std::move(callback), [answer] { return answer; }, false);
        }
    } catch (const SocketError& e) {
        answer.error = e;
        return start(
            context, std::move(callback), [answer] { return answer; }, false);
    }
    return start(
        context, std::move(callback),
        [host = std::move(host), resolver = currentResolver()] {
            return resolveName(resolver, host);
        },
        true);
}

HostLookup HostLookup::lookupLocalAddress(QObject* context, Callback callback) {
    std::string name;
    try {
        // The kernel's own record: reading it never waits for the network.
        name = localHostName();
    } catch (const SocketError& e) {
        // A failing gethostname is delivered through the callback like any other lookup error.
        HostLookupResult answer;
        answer.error = e;
        return start(
            context, std::move(callback), [answer] { return answer; }, false);
    }
    return start(
        context, std::move(callback),
        [name = std::move(name), resolver = currentResolver()] {
            return localAddressOf(name, resolver);
        },
        true);
}

HostLookup::HostLookup(HostLookup&& other) noexcept : m_ticket(std::move(other.m_ticket)) {}

HostLookup& HostLookup::operator=(HostLookup&& other) noexcept {
    if (this != &other) {
        // Assigning over a pending lookup cancels it, so only the new one can deliver.
        cancel();
        m_ticket = std::move(other.m_ticket);
    }
    return *this;
}

HostLookup::~HostLookup() {
    cancel();
}

void HostLookup::cancel() {
    const std::shared_ptr<Ticket> ticket = std::exchange(m_ticket, nullptr);
    if (!ticket)
        return;
    // With pending false and no callback, the finished slot only deletes the watcher, and
    // future.cancel makes a worker still queued skip the resolver. A resolver already running is
    // not stopped, and its result goes unused.
    ticket->pending = false;
    ticket->callback = nullptr;
    ticket->future.cancel();
    if (ticket->watcher)
        ticket->watcher->deleteLater();
}

bool HostLookup::isPending() const {
    // False after delivery or cancel, and once the context has destroyed the watcher.
    return m_ticket && m_ticket->pending && !m_ticket->watcher.isNull();
}

} // namespace korvex
