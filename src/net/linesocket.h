#pragma once
// Asynchronous TCP socket in line mode on POSIX non-blocking sockets. Readiness comes
// through the Qt event loop of the thread that created it (QSocketNotifier), so every
// event runs on the GUI thread and nothing blocks, not even the host-name lookup of
// connectToHost(), which runs on a worker thread. Failures are thrown as SocketError
// (net/socketerrors.h).

#include "net/hostlookup.h"
#include "net/linecutter.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

class QSocketNotifier;
class QTimer;

namespace korvex {

// Resolving: connectToHost() waits for its host-name lookup; no handle is open yet.
enum class SocketState { Resolving, Opened, Connecting, Connected, Closed };
// SO_LINGER on close: off, on with the timeout, or left as the system has it.
enum class Linger { Off, On, NotSet };
// TCP keep-alive: off, on with our times, or on with the system's times.
enum class KeepAlive { Off, Custom, System };

class LineSocket final : public QObject {
    Q_OBJECT
public:
    using Event = std::function<void(LineSocket& sender, std::uint16_t error)>;
    // One received line, end included (without line mode: one read's bytes). The view stays
    // valid for the whole call, even when the handler closes the socket.
    using DataEvent = std::function<void(LineSocket& sender, std::string_view data)>;
    using LineLimitEvent = std::function<void(LineSocket& sender)>;
    // The end of a host-name lookup: error is null when the connect has started, otherwise
    // what connectToHost() would have thrown.
    using LookupEvent = std::function<void(LineSocket& sender, std::exception_ptr error)>;

    explicit LineSocket(QObject* owner = nullptr);
    ~LineSocket() override; // closes without raising events

    // Refused with SocketError unless state() is Closed. Values are trimmed.
    void setProtocol(std::string_view proto);
    void setPort(std::string_view port);
    void setAddress(std::string_view addr);
    const std::string& protocol() const { return m_proto; }
    const std::string& port() const { return m_port; }
    const std::string& address() const { return m_addr; }

    // Line mode: each received line (end included) is one data event; otherwise each read.
    void setLineMode(bool on) { m_lineMode = on; }
    bool lineMode() const { return m_lineMode; }
    void setLineEnd(std::string lineEnd) { m_lineEnd = std::move(lineEnd); }
    const std::string& lineEnd() const { return m_lineEnd; }
    void setLineLimit(std::int32_t bytes) { m_lineLimit = bytes; }
    std::int32_t lineLimit() const { return m_lineLimit; }
    // Applied at the next connectToHost().
    void setLinger(Linger linger, std::int32_t timeoutSeconds = 0) {
        m_linger = linger;
        m_lingerTimeout = timeoutSeconds;
    }
    void setKeepAlive(KeepAlive keepAlive, std::int32_t timeMs = 30000,
                      std::int32_t intervalMs = 1000) {
        m_keepAlive = keepAlive;
        m_keepAliveTime = timeMs;
        m_keepAliveInterval = intervalMs;
    }

    // A connect that has not finished after this many milliseconds ends as refused ones do,
    // with error 10060 ("Connection timed out"); 0 leaves it to the system. Counted from the
    // start of the TCP connect, after any host-name lookup; applied at the next connect.
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int connectTimeout() const { return m_connectTimeoutMs; }

    // The connect outcome (error 0 on success), each line or read, and the close.
    void setConnectedHandler(Event handler) { m_onConnected = std::move(handler); }
    void setDataHandler(DataEvent handler) { m_onData = std::move(handler); }
    void setClosedHandler(Event handler) { m_onClosed = std::move(handler); }
    // Raised when more than lineLimit() bytes wait without a line end. The buffer is discarded
    // afterwards unless the handler raised the limit above what is buffered.
    void setLineLimitHandler(LineLimitEvent handler) { m_onLineLimitExceeded = std::move(handler); }
    // Raised when the lookup of a host name that connectToHost() started has ended (see there).
    void setLookupDoneHandler(LookupEvent handler) { m_onLookupDone = std::move(handler); }

    SocketState state() const { return m_state; }
    // Bytes received since creation. Counts modulo 2^32 and wraps like a 32-bit counter.
    std::int32_t readCount() const { return static_cast<std::int32_t>(m_readCount); }
    // Bytes queued for sending that the network has not accepted yet.
    std::size_t bufferedByteCount() const { return m_sendBuf.size() - m_sendOffset; }

    // Checks the settings and resolves the protocol and port at once, throwing SocketError
    // on a refusal. A dotted address (or an invalid host text) is then handled at once too:
    // the connect starts or SocketError is thrown. A host name is looked up on a worker
    // thread instead: state() is Resolving until the lookup-done event, which carries the
    // error connectToHost() would have thrown (the socket is Closed again) or none (the
    // connect has started and its outcome follows as the connected event). close() and
    // closeLater() end a lookup with the closed event; closeSilently() and the destructor
    // drop it without events.
    void connectToHost();
    int sendLine(std::string_view text); // queues text + lineEnd(); returns length + 2
    void closeLater();
    void close();
    // Closes at once without raising any event; for owners that are being destroyed.
    void closeSilently();
    // Drops the handlers and deletes the socket from the event loop.
    void releaseLater();

private:
    void openAndConnect(std::uint32_t address, std::uint16_t port);
    void lookupFinished(const HostLookupResult& result, std::uint16_t port);
    void onReadable();
    void onWritable();
    void connectTimedOut();
    void connectFinished(int code);
    bool deliverLines(std::uint64_t serial);
    bool deliverRemainder();
    bool deliver(std::string_view data);
    bool raise(const Event& event, std::uint16_t error);
    bool enforceLineLimit(std::uint64_t serial);
    void peerClosed(std::uint64_t serial);
    void closeConnection(std::uint16_t error, bool events);
    void failLater(std::uint16_t error);
    void releaseHandle();
    void flushSendQueue();
    void updateWriteInterest();
    [[noreturn]] void socketError(int code, const char* function);

    std::string m_proto, m_port, m_addr;
    bool m_lineMode = false;
    std::string m_lineEnd = "\r\n";
    std::int32_t m_lineLimit = 65536;
    Linger m_linger = Linger::On;
    std::int32_t m_lingerTimeout = 0; // seconds
    KeepAlive m_keepAlive = KeepAlive::System;
    std::int32_t m_keepAliveTime = 30000; // milliseconds
    std::int32_t m_keepAliveInterval = 1000;
    Event m_onConnected;
    DataEvent m_onData;
    Event m_onClosed;
    std::function<void(LineSocket& sender)> m_onLineLimitExceeded;
    LookupEvent m_onLookupDone;
    HostLookup m_lookup; // while Resolving
    SocketState m_state = SocketState::Closed;
    std::uint32_t m_readCount = 0;

    int m_fd = -1;
    std::uint64_t m_serial = 0;   // one per connect attempt; stale deferred work checks it
    bool m_closeEventDue = false; // the closed event not yet raised for this connection
    QSocketNotifier* m_readNotifier = nullptr; // children of this socket
    QSocketNotifier* m_writeNotifier = nullptr;
    int m_connectTimeoutMs = 0;
    QTimer* m_connectTimer = nullptr; // child; runs while Connecting

    LineCutter m_rx;

    std::string m_sendBuf;
    std::size_t m_sendOffset = 0;
};

} // namespace korvex
