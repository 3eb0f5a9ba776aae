/*
 * Adapts DatagramSocket to DatagramTransport. It converts IPv4 addresses from the browser's host
 * order to the socket's network order on sending, and back again on receiving.
 */
#include "browser/sockettransport.h"

#include <arpa/inet.h>

#include <utility>

namespace korvex {

qint64 SocketTransport::send(quint32 ipv4, quint16 port, std::string_view bytes) {
    return m_socket.sendDatagram(htonl(ipv4), port, bytes);
}

void SocketTransport::setDatagramHandler(DatagramHandler handler) {
    if (!handler) {
        m_socket.setDatagramHandler({});
        return;
    }
    // The sender's port is dropped. An empty handler clears the socket's handler rather than being
    // wrapped.
    m_socket.setDatagramHandler(
        [handler = std::move(handler)](std::string_view bytes, std::uint32_t senderIpv4,
                                       std::uint16_t) { handler(bytes, ntohl(senderIpv4)); });
}

} // namespace korvex
