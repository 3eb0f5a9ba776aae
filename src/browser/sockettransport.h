#pragma once
// The browser's transport over the real UDP socket: addresses in host order on the browser's
// side, network order on the socket's.

#include "browser/datagramtransport.h"
#include "net/datagramsocket.h"

namespace korvex {

class SocketTransport final : public DatagramTransport {
public:
    SocketTransport() = default;

    void open(quint16 localPort) override { m_socket.open(localPort); }
    void close() override { m_socket.close(); }
    qint64 send(quint32 ipv4, quint16 port, std::string_view bytes) override;
    void setDatagramHandler(DatagramHandler handler) override;

    DatagramSocket& socket() { return m_socket; }

private:
    DatagramSocket m_socket;
};

} // namespace korvex
