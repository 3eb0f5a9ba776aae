#pragma once
// UDP endpoint on a POSIX non-blocking socket. Readiness comes through the Qt event loop of
// the thread that created it (QSocketNotifier), so every datagram is delivered on that thread.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace korvex {

class DatagramSocket final : public QObject {
    Q_OBJECT
public:
    // One call per datagram; the bytes are valid only during the call. Sender in network order.
    using DatagramHandler = std::function<void(std::string_view bytes, std::uint32_t senderIpv4,
                                               std::uint16_t senderPort)>;
    using ErrorHandler = std::function<void(const std::string& message)>;

    static constexpr std::uint16_t kDefaultLocalPort = 5009;
    // Longer datagrams are dropped without being delivered.
    static constexpr std::size_t kMaxDatagramSize = 5024;
    // Datagrams taken per wake-up, so one busy sender cannot starve the event loop.
    static constexpr int kDatagramsPerWakeup = 64;
    // Room for a burst of a thousand full replies.
    static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

    explicit DatagramSocket(QObject* parent = nullptr);
    ~DatagramSocket() override;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // Binds to localPort on all local IPv4 addresses (0 picks a free port). Throws
    // SocketError: "winsock.bind failed, error #%d" (10048 when the port is taken),
    // "winsock.getsockname failed, error #%d", or "Error ... in function ..." for the rest.
    void open(std::uint16_t localPort = kDefaultLocalPort);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The bound port, 0 while closed.
    std::uint16_t localPort() const { return m_localPort; }

    // Sends one datagram; returns the bytes the network accepted, or -1 (also while closed).
    int sendDatagram(std::uint32_t ipv4NetworkOrder, std::uint16_t port, std::string_view bytes);

    void setDatagramHandler(DatagramHandler handler) { m_onDatagram = std::move(handler); }
    // An exception escaping the datagram handler is caught, its message handed here (to
    // qWarning when no handler is set), and delivery goes on: a consumer's fault must not
    // silence the socket.
    void setErrorHandler(ErrorHandler handler) { m_onError = std::move(handler); }

private:
    void receivePending();
    void reportError(const std::string& message);

    int m_fd = -1;
    std::uint16_t m_localPort = 0;
    std::uint64_t m_serial = 0; // one per open; a handler that reopens ends the old drain
    QSocketNotifier* m_readNotifier = nullptr; // child of this socket
    DatagramHandler m_onDatagram;
    ErrorHandler m_onError;
};

} // namespace korvex
