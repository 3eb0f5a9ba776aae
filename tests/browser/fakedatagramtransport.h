/*
 * Stands in for the network under the browser. open() and close() only flip a flag, and send()
 * records each datagram it accepts. deliver() feeds bytes to the handler that the code under test
 * installed with setDatagramHandler, as if they had arrived. failOpenWith, refuseSends and onSend
 * inject failures or observe send attempts, and tests read back what happened through sent(),
 * isOpen() and localPort().
 */
#pragma once
// A datagram transport that records what is sent and delivers datagrams on demand.

#include "browser/datagramtransport.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvex::testing {

class FakeDatagramTransport final : public DatagramTransport {
public:
    struct Sent {
        quint32 ipv4 = 0;
        quint16 port = 0;
        std::string bytes;
    };

    void open(quint16 localPort) override {
        if (!m_openError.empty())
            throw std::runtime_error(m_openError);
        // A second open() without close() throws, so a test notices code that opens twice.
        if (m_open)
            throw std::runtime_error("already open");
        m_open = true;
        m_localPort = localPort;
    }
    void close() override { m_open = false; }
    qint64 send(quint32 ipv4, quint16 port, std::string_view bytes) override {
        // The observer runs before the open and refusal checks, so it also sees sends that are
        // refused and not recorded.
        if (m_beforeSend)
            m_beforeSend();
        if (!m_open || m_refuseSends)
            return -1;
        m_sent.push_back({ipv4, port, std::string(bytes)});
        return static_cast<qint64>(bytes.size());
    }
    void setDatagramHandler(DatagramHandler handler) override { m_handler = std::move(handler); }

    // From 127.0.0.1 unless said otherwise: the metaserver in the browser's defaults.
    void deliver(std::string_view bytes, quint32 senderIpv4 = 0x7F000001) {
        // With no handler installed the datagram is silently dropped.
        if (m_handler)
            m_handler(bytes, senderIpv4);
    }
    void failOpenWith(std::string message) { m_openError = std::move(message); }
    void refuseSends(bool refuse) { m_refuseSends = refuse; }
    void onSend(std::function<void()> observer) { m_beforeSend = std::move(observer); }

    bool isOpen() const { return m_open; }
    quint16 localPort() const { return m_localPort; }
    const std::vector<Sent>& sent() const { return m_sent; }
    bool hasHandler() const { return static_cast<bool>(m_handler); }

private:
    bool m_open = false;
    bool m_refuseSends = false;
    quint16 m_localPort = 0;
    std::string m_openError;
    std::vector<Sent> m_sent;
    DatagramHandler m_handler;
    std::function<void()> m_beforeSend;
};

} // namespace korvex::testing
