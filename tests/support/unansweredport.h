#pragma once
// A port on 127.0.0.1 whose connects never finish, like a server behind a firewall that drops
// packets: a listener that never accepts and whose accept queue is full. Linux then drops
// every further SYN, and the connecting side keeps waiting. No traffic leaves the machine.

#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvex::test {

class UnansweredPort final {
public:
    UnansweredPort() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 ||
            ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 0) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        // Fill the queue: connects go through until one hangs; that one proves the point.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                ::close(fd);
                m_port = ntohs(addr.sin_port);
                return;
            }
            m_fillers.push_back(fd);
        }
    }
    ~UnansweredPort() {
        for (const int fd : m_fillers)
            ::close(fd);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    // 0 when the trick did not work on this system.
    int port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }

private:
    int m_listen = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace korvex::test
