#pragma once
// What the server browser needs from its UDP socket. The real socket adapts to it; tests
// use a fake that records what was sent and delivers datagrams by hand.

#include <QtGlobal>

#include <functional>
#include <string_view>

namespace korvex {

class DatagramTransport {
public:
    // The sender's IPv4 address in host byte order: replies come from whoever sends them, and
    // the browser tells the metaserver's apart from the rest.
    using DatagramHandler = std::function<void(std::string_view bytes, quint32 senderIpv4)>;

    virtual ~DatagramTransport() = default;

    // Binds the local port on all addresses. Throws on failure, with the message to show
    // ("winsock.bind failed, error #10048" when the port is taken).
    virtual void open(quint16 localPort) = 0;
    virtual void close() = 0;
    // Sends one datagram to an IPv4 address (host byte order, 127.0.0.1 is 0x7F000001).
    // Returns the bytes accepted, or -1 on failure (also while closed).
    virtual qint64 send(quint32 ipv4, quint16 port, std::string_view bytes) = 0;
    // Called once per received datagram (at most 5024 bytes; an empty one too).
    virtual void setDatagramHandler(DatagramHandler handler) = 0;
};

} // namespace korvex
