#pragma once
// Asynchronous TCP socket in line mode on POSIX non-blocking sockets. Readiness comes
// through the Qt event loop of the thread that created it (QSocketNotifier), so every
// event runs on the GUI thread and nothing blocks except the host-name lookup in Connect.

#include <QObject>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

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

enum TSocketState { wsInvalidState, wsOpened, wsBound, wsConnecting, wsConnected,
                    wsAccepting, wsListening, wsClosed };
enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };
enum TSocketKeepAliveOnOff { wsKeepAliveOff, wsKeepAliveOnCustom, wsKeepAliveOnSystem };

// Text of a socket error code in the classic numbering (10061 "Connection refused", ...).
std::string WSocketErrorDesc(int code);
// Maps a POSIX errno value onto that numbering.
int WSocketErrorFromErrno(int err);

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
    std::function<void(TWSocket& sender)> OnLineLimitExceeded; // default: discard the buffer

    TSocketState State() const { return m_state; }
    std::int32_t ReadCount() const { return m_readCount; }

    void Connect();                              // throws ESocketException
    std::string ReceiveLine();                   // inside OnDataAvailable: the line, end included
    int SendLine(std::string_view text);         // queues text + LineEnd; returns length + 2
    void CloseLater();
    void Close();
    void ReleaseLater();

private:
    // Implementation detail of the net layer.
    std::string m_proto, m_port, m_addr;
    TSocketState m_state = wsClosed;
    std::int32_t m_readCount = 0;
};

} // namespace korvex
