#pragma once
// Asynchronous TCP socket in line mode on POSIX non-blocking sockets. Readiness comes
// through the Qt event loop of the thread that created it (QSocketNotifier), so every
// event runs on the GUI thread and nothing blocks except the host-name lookup in Connect.

#include "net/linecutter.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace korvex {

class ESocketException : public std::runtime_error {
public:
    explicit ESocketException(const std::string& message, int code = 0)
        : std::runtime_error(message), m_code(code) {}
    int code() const { return m_code; }
    static constexpr const char* className() { return "ESocketException"; }

private:
    int m_code;
};

enum TSocketState {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed
};
enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };
enum TSocketKeepAliveOnOff { wsKeepAliveOff, wsKeepAliveOnCustom, wsKeepAliveOnSystem };

// Text of a socket error code in the classic numbering (10061 "Connection refused", ...).
std::string WSocketErrorDesc(int code);
// Maps a POSIX errno value onto that numbering.
int WSocketErrorFromErrno(int err);

// IPv4 address of a dotted address or host name, in network byte order. Host names are
// looked up blocking. Throws ESocketException with the resolver's message.
std::uint32_t WSocketResolveHost(std::string_view host);
// Port number (host byte order) of a decimal port or a service name of `proto`.
// Throws ESocketException.
std::uint16_t WSocketResolvePort(std::string_view port, std::string_view proto);

class TWSocket final : public QObject {
    Q_OBJECT
public:
    using Event = std::function<void(TWSocket& sender, std::uint16_t error)>;

    explicit TWSocket(QObject* owner = nullptr);
    ~TWSocket() override; // closes without raising events

    // Refused with ESocketException unless State() is wsClosed. Values are trimmed.
    void setProto(std::string_view proto);
    void setPort(std::string_view port);
    void setAddr(std::string_view addr);
    const std::string& Proto() const { return m_proto; }
    const std::string& Port() const { return m_port; }
    const std::string& Addr() const { return m_addr; }

    bool LineMode = false;
    std::string LineEnd = "\r\n";
    std::int32_t LineLimit = 65536;
    TSocketLingerOnOff LingerOnOff = wsLingerOn;
    std::int32_t LingerTimeout = 0;
    TSocketKeepAliveOnOff KeepAliveOnOff = wsKeepAliveOnSystem;
    std::int32_t KeepAliveTime = 30000;
    std::int32_t KeepAliveInterval = 1000;

    Event OnSessionConnected;
    Event OnDataAvailable;
    Event OnSessionClosed;
    // Raised when more than LineLimit bytes wait without a line end. The buffer is discarded
    // afterwards unless the handler raised LineLimit above what is buffered.
    std::function<void(TWSocket& sender)> OnLineLimitExceeded;

    TSocketState State() const { return m_state; }
    // Bytes received since creation. Counts modulo 2^32 and wraps like a 32-bit counter.
    std::int32_t ReadCount() const { return static_cast<std::int32_t>(m_readCount); }
    // Bytes queued for sending that the network has not accepted yet.
    std::size_t BufferedByteCount() const { return m_sendBuf.size() - m_sendOffset; }

    void Connect();            // throws ESocketException
    std::string ReceiveLine(); // inside OnDataAvailable: the line, end included
    // Without LineMode: the bytes of the read being delivered (ReceiveLine in line mode).
    std::string ReceiveStr();
    // Copies up to `size` bytes of the read being delivered; returns the count.
    int Receive(void* buffer, int size);
    int SendLine(std::string_view text); // queues text + LineEnd; returns length + 2
    void CloseLater();
    void Close();
    // Closes at once without raising any event; for owners that are being destroyed.
    void CloseSilently();
    void ReleaseLater();

private:
    void onReadable();
    void onWritable();
    void connectFinished(int code);
    bool deliverLines(std::uint64_t serial);
    bool deliverRemainder();
    bool deliver(std::string line);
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
    TSocketState m_state = wsClosed;
    std::uint32_t m_readCount = 0;

    int m_fd = -1;
    std::uint64_t m_serial = 0;                // one per connection; stale deferred work checks it
    bool m_closeEventDue = false;              // OnSessionClosed not yet raised for this connection
    QSocketNotifier* m_readNotifier = nullptr; // children of this socket
    QSocketNotifier* m_writeNotifier = nullptr;

    LineCutter m_rx;
    std::string m_delivered; // the line or read handed to the running OnDataAvailable
    bool m_deliveredValid = false;

    std::string m_sendBuf;
    std::size_t m_sendOffset = 0;
};

} // namespace korvex
