/*
 * Implements a non-blocking IPv4 TCP client driven by Qt socket notifiers, plus free helpers that
 * resolve host and port text and map errno values onto the classic 10000/11000 error numbering and
 * its texts. Connect checks and resolves the settings, opens the handle and starts a background
 * connect whose result arrives through write-readiness in onWritable and connectFinished. Once
 * connected, onReadable drains the socket and hands data to OnDataAvailable line by line or as raw
 * blocks, while SendLine queues text that flushSendQueue writes as the socket takes it. Every
 * handler runs through raise, and m_serial plus QPointer checks let each step notice a handler
 * that closed, reconnected or destroyed the socket. m_closeEventDue is cleared before each
 * OnSessionClosed, so one connection never raises it twice.
 */
#include "net/wsocket.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvex {

namespace {

// A read notification stops after kReadBudget bytes so one busy peer cannot hold the loop; the
// rest waits in the kernel for the next notification.
constexpr std::size_t kReadChunk = 64 * 1024;     // one recv() call
constexpr std::size_t kReadBudget = 64 * 1024;    // per read notification
constexpr std::size_t kWriteBudget = 1024 * 1024; // per write notification
// A backlog past this size makes SendLine drop the connection with 10055 instead of growing the
// queue.
constexpr std::size_t kSendQueueLimit = 16 * 1024 * 1024;
constexpr std::size_t kMaxHostLength = 256;

// Resolver failures in the classic numbering; WSocketErrorDesc gives their texts.
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;
constexpr int kNoData = 11004;

// Strips every byte at or below 32 (space and control characters) from both ends; the unsigned
// cast keeps bytes above 127.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only; std::equal over both ranges returns false on differing lengths, so
// "tc" never matches "tcp".
bool equalsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool allOf(std::string_view s, std::string_view allowed) {
    // An empty string never qualifies, even though it has no disallowed character.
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
        // find gives npos when no dot is left, and min turns that into the rest of the string for
        // the last part.
        const std::size_t digits = std::min(s.find('.'), s.size());
        // Empty parts, as in "1..2.3", and four-digit parts fail here; a leading zero such as
        // "010" passes and reads as decimal 10.
        if (digits == 0 || digits > 3)
            return false;
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + digits, value);
        if (ec != std::errc() || ptr != s.data() + digits || value > 255)
            return false;
        result = (result << 8) | value;
        s.remove_prefix(digits);
    }
    // Text after the fourth part, as in "1.2.3.4.5", rejects the whole address.
    if (!s.empty())
        return false;
    hostOrder = result;
    return true;
}

// Any getaddrinfo code not listed becomes kNoRecovery; EAI_NODATA and EAI_ADDRFAMILY are only
// mapped where the platform defines them.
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

// Code 10061 in "Connect" gives "Error 10061 in function Connect", a CRLF, then "Connection
// refused".
std::string socketErrorText(int code, std::string_view function) {
    return "Error " + std::to_string(code) + " in function " + std::string(function) + "\r\n" +
           WSocketErrorDesc(code);
}

} // namespace

// Codes outside the table, including raw errno values passed through by WSocketErrorFromErrno, get
// the default text.
std::string WSocketErrorDesc(int code) {
    switch (code) {
    case 0:
        return "No Error";
    case 10004:
        return "Interrupted system call";
    case 10009:
        return "Bad file number";
    case 10013:
        return "Permission denied";
    case 10014:
        return "Bad address";
    case 10022:
        return "Invalid argument";
    case 10024:
        return "Too many open files";
    case 10035:
        return "Operation would block";
    case 10036:
        return "Operation now in progress";
    case 10037:
        return "Operation already in progress";
    case 10038:
        return "Socket operation on non-socket";
    case 10039:
        return "Destination address required";
    case 10040:
        return "Message too long";
    case 10041:
        return "Protocol wrong type for socket";
    case 10042:
        return "Protocol not available";
    case 10043:
        return "Protocol not supported";
    case 10044:
        return "Socket type not supported";
    case 10045:
        return "Operation not supported on socket";
    case 10046:
        return "Protocol family not supported";
    case 10047:
        return "Address family not supported by protocol family";
    case 10048:
        return "Address already in use";
    case 10049:
        return "Address not available";
    case 10050:
        return "Network is down";
    case 10051:
        return "Network is unreachable";
    case 10052:
        return "Network dropped connection on reset";
    case 10053:
        return "Connection aborted";
    case 10054:
        return "Connection reset by peer";
    case 10055:
        return "No buffer space available";
    case 10056:
        return "Socket is already connected";
    case 10057:
        return "Socket is not connected";
    case 10058:
        return "Can't send after socket shutdown";
    case 10059:
        return "Too many references: can't splice";
    case 10060:
        return "Connection timed out";
    case 10061:
        return "Connection refused";
    case 10062:
        return "Too many levels of symbolic links";
    case 10063:
        return "File name too long";
    case 10064:
        return "Host is down";
    case 10065:
        return "No route to host";
    case 10066:
        return "Directory not empty";
    case 10067:
        return "Too many processes";
    case 10068:
        return "Too many users";
    case 10069:
        return "Disc quota exceeded";
    case 10070:
        return "Stale NFS file handle";
    case 10071:
        return "Too many levels of remote in path";
    case 10091:
        return "Network sub-system is unusable";
    case 10092:
        return "WinSock DLL cannot support this application";
    case 10093:
        return "WinSock not initialized";
    case 11001:
        return "Host not found";
    case 11002:
        return "Non-authoritative host not found";
    case 11003:
        return "Non-recoverable error";
    case 11004:
        return "No Data";
    default:
        return "Not a WinSock error";
    }
}

// Several errno values may share one code, as EACCES and EPERM do; values with no counterpart come
// back unchanged.
int WSocketErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN:
#endif
    case EWOULDBLOCK:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
    case EPIPE:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    case ENOTEMPTY:
        return 10066;
    case EUSERS:
        return 10068;
    case EDQUOT:
        return 10069;
    case ESTALE:
        return 10070;
    case EREMOTE:
        return 10071;
    default:
        return err; // described as "Not a WinSock error"
    }
}

// Returns the address in network byte order, ready for sin_addr. Text of digits and dots with at
// least one dot must be a strict dotted quad; "123", having no dot, goes to getaddrinfo instead.
std::uint32_t WSocketResolveHost(std::string_view host) {
    const std::string text(host);
    // An embedded NUL would cut the name short at c_str(), so it is refused along with empty and
    // overlong names.
    if (host.empty() || host.size() > kMaxHostLength || host.find('\0') != std::string_view::npos)
        throw ESocketException("WSocketResolveHost: '" + text + "' Invalid Hostname.");
    if (allOf(host, "0123456789.") && host.find('.') != std::string_view::npos) {
        std::uint32_t address = 0;
        if (!parseDottedQuad(host, address))
            throw ESocketException("WSocketResolveHost: '" + text + "' Invalid IP address.");
        return htonl(address);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Blocks the calling thread until the system resolver answers; only IPv4 results are asked
    // for.
    const int rc = ::getaddrinfo(text.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        // A success that returns no entries is reported as kNoData.
        const int code = rc != 0 ? resolverError(rc) : kNoData;
        throw ESocketException("WSocketResolveHost: Cannot convert host address '" + text +
                                   "', Error #" + std::to_string(code),
                               code);
    }
    std::uint32_t address = 0;
    // The first IPv4 entry wins.
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

// Returns the port in host order: all-digit text is a number up to 65535, anything else a service
// name looked up for proto.
std::uint16_t WSocketResolvePort(std::string_view port, std::string_view proto) {
    const std::string text(port);
    if (allOf(port, "0123456789")) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars fails on values beyond unsigned and the explicit check stops 65536 and up, so
        // "70000" reports 10022.
        if (ec == std::errc() && ptr == port.data() + port.size() && value <= 65535)
            return static_cast<std::uint16_t>(value);
        throw ESocketException(
            "WSocketResolvePort: Cannot convert port '" + text + "', Error #10022", 10022);
    }
    const std::string protoName(proto);
    // A NUL inside the name would be cut off by c_str(), so the lookup is skipped and the name
    // fails as not found.
    const servent* service = port.find('\0') == std::string_view::npos
                                 ? ::getservbyname(text.c_str(), protoName.c_str())
                                 : nullptr;
    if (service == nullptr)
        throw ESocketException("WSocketResolvePort: Cannot convert port '" + text + "', Error #" +
                                   std::to_string(kNoData),
                               kNoData);
    // s_port holds the port in network order inside an int; it is narrowed to 16 bits and swapped
    // back.
    return ntohs(static_cast<std::uint16_t>(service->s_port));
}

TWSocket::TWSocket(QObject* owner) : QObject(owner) {}

// Closes with events off, so no handler runs on an object being destroyed.
TWSocket::~TWSocket() {
    closeConnection(0, false);
}

// Settings change only while closed; surrounding whitespace is dropped, so " tcp " counts as
// "tcp".
void TWSocket::setProto(std::string_view proto) {
    if (m_state != wsClosed)
        throw ESocketException("Cannot change Proto if not closed");
    m_proto.assign(trimmed(proto));
}

void TWSocket::setPort(std::string_view port) {
    if (m_state != wsClosed)
        throw ESocketException("Cannot change Port if not closed");
    m_port.assign(trimmed(port));
}

void TWSocket::setAddr(std::string_view addr) {
    if (m_state != wsClosed)
        throw ESocketException("Cannot change Addr if not closed");
    m_addr.assign(trimmed(addr));
}

// Port, host and protocol are resolved before any handle exists, so bad settings throw without
// touching the socket state; these errors are rethrown with a "connect: " prefix and their code
// kept.
void TWSocket::Connect() {
    if (m_fd >= 0 && m_state != wsClosed)
        throw ESocketException("Connect: Socket already in use");
    if (m_port.empty())
        throw ESocketException("Connect: No Port Specified");
    if (m_addr.empty())
        throw ESocketException("Connect: No IP Address Specified");
    if (m_proto.empty())
        throw ESocketException("Connect: No Protocol Specified");

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    try {
        if (!equalsNoCase(m_proto, "tcp"))
            throw ESocketException("WSocketResolveProto: Protocol '" + m_proto +
                                       "' is not supported by this socket",
                                   10043);
        remote.sin_port = htons(WSocketResolvePort(m_port, "tcp"));
        remote.sin_addr.s_addr = WSocketResolveHost(m_addr);
    } catch (const ESocketException& e) {
        throw ESocketException(std::string("connect: ") + e.what(), e.code());
    }

    // Non-blocking from the start so connect returns at once; close-on-exec keeps the handle out
    // of child processes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // socketError always throws, so nothing below runs after a failed socket().
    if (fd < 0)
        socketError(WSocketErrorFromErrno(errno), "Connect (socket)");
    // Queued callbacks of an earlier connection compare against m_serial and do nothing after this
    // bump.
    ++m_serial;
    m_fd = fd;
    m_state = wsOpened;
    m_closeEventDue = false;
    // Data from a previous connection is dropped so no stale line or queued send reaches the new
    // peer.
    m_rx.clear();
    m_delivered.clear();
    m_deliveredValid = false;
    m_sendBuf.clear();
    m_sendOffset = 0;

    // A failed setsockopt throws through socketError, which releases the half-built handle because
    // the state is not wsConnected.
    if (LingerOnOff != wsLingerNoSet) {
        linger value{};
        value.l_onoff = LingerOnOff == wsLingerOn ? 1 : 0;
        value.l_linger = std::max(0, LingerTimeout);
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
            socketError(WSocketErrorFromErrno(errno), "setsockopt(SO_LINGER)");
    }
    if (KeepAliveOnOff != wsKeepAliveOff) {
        const int on = 1;
        bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL)
        if (ok && KeepAliveOnOff == wsKeepAliveOnCustom) {
            // The kernel counts whole seconds; round tiny values up rather than switch off.
            const int idle = std::max(1, KeepAliveTime / 1000);
            // KeepAliveInterval 1500 truncates to 1 second; 500 would give 0 and is raised to 1.
            const int interval = std::max(1, KeepAliveInterval / 1000);
            ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
                 ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0;
        }
#endif
        // errno still holds the failing call's value, as && stops at the first failure.
        if (!ok)
            socketError(WSocketErrorFromErrno(errno), "setsockopt(SO_KEEPALIVE)");
    }

    // Reading stays off until connectFinished reports success.
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TWSocket::onReadable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TWSocket::onWritable);

    // EINTR here leaves the connect running in the background, like EINPROGRESS.
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    // errno is captured at once, before any other call can overwrite it.
    const int connectErrno = rc == 0 ? 0 : errno;
    // Set before either branch returns, so a later failure, timeout or Close raises
    // OnSessionClosed for this attempt.
    m_state = wsConnecting;
    m_closeEventDue = true;
    // An immediate success (rc 0) is also left to write-readiness, so the outcome is always
    // reported from the loop.
    if (rc == 0 || connectErrno == EINPROGRESS || connectErrno == EINTR || connectErrno == EAGAIN) {
        // The outcome comes with write-readiness, as for every connect.
        m_writeNotifier->setEnabled(true);
        return;
    }
    // Refused or unreachable at once: report it through the loop like a late failure, so
    // the caller sees the same events either way.
    m_writeNotifier->setEnabled(false);
    const int code = WSocketErrorFromErrno(connectErrno);
    // The serial and state check drops this report if the socket was closed or reconnected in the
    // meantime.
    QMetaObject::invokeMethod(
        this,
        [this, code, serial = m_serial] {
            if (serial == m_serial && m_state == wsConnecting)
                connectFinished(code);
        },
        Qt::QueuedConnection);
}

// While connecting, write-readiness means the connect has ended and SO_ERROR holds its result (0
// on success); once connected it means room to send the queue.
void TWSocket::onWritable() {
    if (m_fd < 0)
        return;
    if (m_state == wsConnecting) {
        int soError = 0;
        socklen_t len = sizeof soError;
        // If getsockopt itself fails, its errno is reported as the connect result.
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
            soError = errno;
        if (soError == EINPROGRESS || soError == EALREADY)
            return;
        connectFinished(WSocketErrorFromErrno(soError));
        return;
    }
    flushSendQueue();
}

// On success the state is wsConnected before OnSessionConnected runs, so the handler may send at
// once; lines queued while connecting are flushed after it. A failure raises the same event with a
// non-zero code, then closes with OnSessionClosed.
void TWSocket::connectFinished(int code) {
    const std::uint64_t serial = m_serial;
    if (code == 0) {
        m_state = wsConnected;
        m_readNotifier->setEnabled(true);
        updateWriteInterest();
        // Stops when the handler destroyed the socket, reconnected it (serial changed) or closed
        // it (no handle).
        if (!raise(OnSessionConnected, 0) || serial != m_serial || m_fd < 0)
            return;
        if (BufferedByteCount() > 0)
            flushSendQueue();
        return;
    }
    // The state stays wsConnecting: nothing is connected, so nothing may be sent.
    m_writeNotifier->setEnabled(false);
    if (!raise(OnSessionConnected, static_cast<std::uint16_t>(code)) || serial != m_serial)
        return;
    // If the handler already closed the socket there is no handle left and this does nothing.
    closeConnection(static_cast<std::uint16_t>(code), true);
}

// Drains up to kReadBudget bytes, then delivers before acting on an error or end of stream, so
// data that arrived ahead of a reset still reaches the handler. Line mode accumulates bytes in
// m_rx across wake-ups; otherwise each wake-up's bytes go out as one block.
void TWSocket::onReadable() {
    if (m_fd < 0 || m_state != wsConnected)
        return;
    const std::uint64_t serial = m_serial;
    std::array<char, kReadChunk> chunk;
    std::string raw; // without line mode: this wake-up's bytes
    std::size_t total = 0;
    bool eof = false;
    int error = 0;
    while (total < kReadBudget) {
        // Each recv asks for no more than the budget left, so total never passes kReadBudget.
        const ssize_t n =
            ::recv(m_fd, chunk.data(), std::min(chunk.size(), kReadBudget - total), 0);
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            m_readCount += static_cast<std::uint32_t>(n);
            const std::string_view bytes(chunk.data(), static_cast<std::size_t>(n));
            if (LineMode)
                m_rx.append(bytes);
            else
                raw.append(bytes);
            continue;
        }
        if (n == 0) {
            eof = true;
            break;
        }
        // A signal interruption retries; EAGAIN or EWOULDBLOCK just means the socket is drained
        // for now.
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            error = WSocketErrorFromErrno(errno);
        break;
    }

    // No nested reads while handlers run (a handler may spin a local event loop).
    m_readNotifier->setEnabled(false);
    if (LineMode) {
        m_rx.setLineEnd(LineEnd);
        // Both return false once a handler destroyed, closed or reconnected the socket, and then
        // nothing here may touch it.
        if (!deliverLines(serial) || !enforceLineLimit(serial))
            return;
    } else if (!raw.empty()) {
        if (!deliver(std::move(raw)) || serial != m_serial || m_fd < 0)
            return;
    }
    // A read error closes with its code; end of stream goes through peerClosed, which also
    // delivers an unfinished last line.
    if (error != 0) {
        closeConnection(static_cast<std::uint16_t>(error), true);
        return;
    }
    if (eof) {
        peerClosed(serial);
        return;
    }
    // Only reached while the connection stays open; bytes left behind by the budget come with the
    // next read notification.
    m_readNotifier->setEnabled(true);
}

// Hands complete lines to OnDataAvailable in order and compacts the buffer only after all were
// taken.
bool TWSocket::deliverLines(std::uint64_t serial) {
    while (const auto line = m_rx.next()) {
        if (!deliver(std::string(*line)))
            return false;
        if (serial != m_serial || m_fd < 0)
            return false; // closed by the handler, which delivered the rest
    }
    m_rx.compact();
    return true;
}

// Runs at close: remaining complete lines first, then any unterminated tail as one last line. It
// stops only if a handler destroys the socket.
bool TWSocket::deliverRemainder() {
    m_rx.setLineEnd(LineEnd);
    while (const auto line = m_rx.next()) {
        if (!deliver(std::string(*line)))
            return false;
    }
    std::string tail = m_rx.takeRest();
    if (!tail.empty())
        return deliver(std::move(tail));
    return true;
}

// The data waits in m_delivered for the handler to fetch with ReceiveLine, ReceiveStr or Receive.
// Returns false only when the handler destroyed the socket, and then m_delivered is left alone.
bool TWSocket::deliver(std::string line) {
    m_delivered = std::move(line);
    m_deliveredValid = true;
    if (!raise(OnDataAvailable, 0))
        return false;
    // Consumed whether or not the handler fetched it.
    m_delivered.clear();
    m_deliveredValid = false;
    return true;
}

// True when no handler is set or the socket survived the call; after false the caller must not
// touch any member.
bool TWSocket::raise(const Event& event, std::uint16_t error) {
    if (!event)
        return true;
    QPointer<TWSocket> self(this);
    // A copy, so a handler that clears the events or destroys the socket stays valid.
    const Event handler = event;
    handler(*this, error);
    return !self.isNull();
}

// Once buffered data passes LineLimit, OnLineLimitExceeded may raise the limit to keep it;
// otherwise the buffer is dropped and reading goes on. Returns false only when the handler
// destroyed, closed or reconnected the socket.
bool TWSocket::enforceLineLimit(std::uint64_t serial) {
    if (!m_rx.exceeds(LineLimit))
        return true;
    if (OnLineLimitExceeded) {
        QPointer<TWSocket> self(this);
        const auto handler = OnLineLimitExceeded;
        handler(*this);
        if (self.isNull() || serial != m_serial || m_fd < 0)
            return false;
        if (!m_rx.exceeds(LineLimit))
            return true; // the handler raised the limit to keep the data
    }
    m_rx.clear();
    return true;
}

void TWSocket::peerClosed(std::uint64_t serial) {
    if (m_closeEventDue) {
        m_closeEventDue = false;
        // Still wsConnected here: the peer's last words count as received data.
        if (LineMode && !deliverRemainder())
            return;
        if (!raise(OnSessionClosed, 0))
            return;
    }
    // closeConnection is silent here as the close event was already raised; a handler that
    // reconnected changed the serial and keeps its new connection.
    if (serial == m_serial)
        closeConnection(0, false);
}

// Raises OnSessionClosed if one is due for this connection.
void TWSocket::Close() {
    closeConnection(0, true);
}

// Releases the handle without any event.
void TWSocket::CloseSilently() {
    closeConnection(0, false);
}

// Closes on a later loop turn; a reconnect before then changes the serial and the queued call does
// nothing.
void TWSocket::CloseLater() {
    QMetaObject::invokeMethod(
        this,
        [this, serial = m_serial] {
            if (serial == m_serial)
                Close();
        },
        Qt::QueuedConnection);
}

// Clears every handler so no event reaches an object about to go; destruction then runs from the
// loop and closes silently.
void TWSocket::ReleaseLater() {
    OnSessionConnected = nullptr;
    OnDataAvailable = nullptr;
    OnSessionClosed = nullptr;
    OnLineLimitExceeded = nullptr;
    deleteLater();
}

// Releases the handle first, so handlers see wsClosed and no handle, then delivers buffered
// line-mode data and raises OnSessionClosed with error. m_rx is cleared only if the socket
// survived.
void TWSocket::closeConnection(std::uint16_t error, bool events) {
    // A second call finds no handle and does nothing.
    if (m_fd < 0)
        return;
    const bool raiseEvents = events && m_closeEventDue;
    m_closeEventDue = false;
    releaseHandle();
    if (raiseEvents) {
        if (LineMode && !deliverRemainder())
            return;
        if (!raise(OnSessionClosed, error))
            return;
    }
    m_rx.clear();
}

// Drops the handle now but raises OnSessionClosed from the loop; the serial check skips it if the
// socket reconnected in between.
void TWSocket::failLater(std::uint16_t error) {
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
            if (LineMode && !deliverRemainder())
                return;
            if (raise(OnSessionClosed, error))
                m_rx.clear();
        },
        Qt::QueuedConnection);
}

void TWSocket::releaseHandle() {
    // Notifiers go before the handle, and later, as one of them may be the caller.
    for (QSocketNotifier* notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_WR); // fails harmlessly on a connection that is already gone
        ::close(m_fd);
        m_fd = -1;
    }
    // Clearing the send queue here means unsent lines are lost on every close.
    m_state = wsClosed;
    m_sendBuf.clear();
    m_sendOffset = 0;
}

// Empty text sends nothing, not even a line end. Lines may be queued while wsConnecting and go out
// after connectFinished.
int TWSocket::SendLine(std::string_view text) {
    if (text.empty())
        return 0;
    // With 10057, socketError closes the socket, raising OnSessionClosed if due, and then throws.
    if (m_fd < 0 || (m_state != wsConnected && m_state != wsConnecting))
        socketError(10057, "Send");
    // With 16 MiB already queued, even a one-byte line drops the connection with 10055 and returns
    // 0.
    if (BufferedByteCount() + text.size() + LineEnd.size() > kSendQueueLimit) {
        // A peer that takes nothing for this long is as good as gone.
        failLater(10055);
        return 0;
    }
    // When bytes are already pending, the write notifier is left to drain them.
    const bool idle = BufferedByteCount() == 0;
    // Sent bytes are cut from the front once they are at least half the buffer, e.g. offset 600 of
    // 1000, so the erase never moves more bytes than it discards.
    if (m_sendOffset > 0 && m_sendOffset >= m_sendBuf.size() / 2) {
        m_sendBuf.erase(0, m_sendOffset);
        m_sendOffset = 0;
    }
    m_sendBuf.append(text);
    m_sendBuf.append(LineEnd);
    if (m_state == wsConnected && idle)
        flushSendQueue();
    else
        updateWriteInterest();
    return static_cast<int>(text.size()) + 2; // bounded by the queue limit
}

// Writes at most kWriteBudget bytes per call so a fast link cannot hold the loop; the write
// notifier stays on while bytes remain. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void TWSocket::flushSendQueue() {
    std::size_t written = 0;
    while (BufferedByteCount() > 0 && written < kWriteBudget) {
        const std::size_t want = std::min(BufferedByteCount(), kWriteBudget - written);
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
        // send returning 0 counts as a broken pipe, which maps to 10058.
        failLater(static_cast<std::uint16_t>(WSocketErrorFromErrno(n < 0 ? errno : EPIPE)));
        return;
    }
    if (BufferedByteCount() == 0) {
        m_sendBuf.clear();
        m_sendOffset = 0;
    }
    updateWriteInterest();
}

// Write interest is held while connecting, to learn the result, and while bytes are queued;
// otherwise a writable socket would wake the loop on every turn.
void TWSocket::updateWriteInterest() {
    if (m_writeNotifier != nullptr)
        m_writeNotifier->setEnabled(m_state == wsConnecting ||
                                    (m_state == wsConnected && BufferedByteCount() > 0));
}

// Returns the data of the current OnDataAvailable call once; a second call, or one outside the
// event, returns an empty string.
std::string TWSocket::ReceiveLine() {
    if (!m_deliveredValid)
        return {};
    m_deliveredValid = false;
    return std::exchange(m_delivered, std::string());
}

std::string TWSocket::ReceiveStr() {
    return ReceiveLine();
}

// Copies up to size bytes and keeps the rest for later calls in the same event; a 10-byte line
// read with size 4 yields 4, 4, then 2.
int TWSocket::Receive(void* buffer, int size) {
    if (!m_deliveredValid || buffer == nullptr || size <= 0)
        return 0;
    const std::size_t n = std::min(m_delivered.size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, m_delivered.data(), n);
    m_delivered.erase(0, n);
    if (m_delivered.empty())
        m_deliveredValid = false;
    return static_cast<int>(n);
}

// Always throws. Codes 10054 and 10057 first close the connection with OnSessionClosed; other
// codes only release a handle that never reached wsConnected, without events.
void TWSocket::socketError(int code, const char* function) {
    if (code == 10054 || code == 10057) {
        QPointer<TWSocket> self(this);
        closeConnection(static_cast<std::uint16_t>(code), true);
        // Sets the state even when closeConnection found no handle and changed nothing.
        if (!self.isNull())
            m_state = wsClosed;
    } else if (m_fd >= 0 && m_state != wsConnected) {
        // A half-built socket is of no use; keep the component reusable.
        m_closeEventDue = false;
        releaseHandle();
    }
    throw ESocketException(socketErrorText(code, function), code);
}

} // namespace korvex
