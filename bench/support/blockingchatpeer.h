#pragma once
// The chat server's side for the chat benchmarks, on blocking sockets in a thread of its own,
// so the peer never waits on the client's event loop.

#include "chat/defaultsessionkey.h"
#include "chat/lineencryption.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace korvex::bench {

class BlockingChatPeer final {
public:
    BlockingChatPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("chat peer");
            std::exit(2);
        }
        m_port = ntohs(addr.sin_port);
    }
    ~BlockingChatPeer() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        ::close(m_listen);
    }
    BlockingChatPeer(const BlockingChatPeer&) = delete;
    BlockingChatPeer& operator=(const BlockingChatPeer&) = delete;

    std::uint16_t port() const { return m_port; }
    // Runs the script on the peer's thread.
    void start(std::function<void(BlockingChatPeer&)> script) {
        m_thread = std::thread([this, script = std::move(script)] { script(*this); });
    }

    // Takes the client's connection and logs it in at 56 key bytes with `keyText` as the new
    // key, as a client with the nicks "flood"/"flood2", account "flood" and password "pw"
    // does. Returns the session key in use afterwards.
    SessionKeyBytes acceptAndLogIn(const std::string& keyText) {
        SessionKeyBytes key = kDefaultSessionKey;
        applyKeyText(key, keyText);
        const std::string keyLine = encryptLine("/Key " + keyText, 56, kDefaultSessionKey) + "\r\n";
        m_fd = ::accept(m_listen, nullptr, nullptr);
        if (m_fd < 0) {
            failed = true;
            return key;
        }
        sendAll("/Protocol\r\n");
        expect("/protocol KX.011", nullptr);
        sendAll("/EncryptionLevelRequested\r\n");
        expect("/encryptionLevel 56", nullptr);
        sendAll("/EncryptionLevelSet 56\r\n" + keyLine);
        expect("/setnick flood flood2", &key);
        expect("/accountname flood", &key);
        expect("/password pw", &key);
        return key;
    }

    void sendAll(const std::string& bytes) {
        std::size_t done = 0;
        while (!failed && done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                failed = true;
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // Holds the connection until the client hangs up.
    void waitForHangUp() {
        char sink[256];
        while (m_fd >= 0 && ::recv(m_fd, sink, sizeof sink, 0) > 0) {
        }
    }

    std::atomic<bool> failed{false};

private:
    std::string readLine() {
        std::string line;
        char c = 0;
        while (::recv(m_fd, &c, 1, 0) == 1) {
            line += c;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
                line.resize(line.size() - 2);
                return line;
            }
        }
        failed = true;
        return line;
    }
    void expect(const std::string& wanted, const SessionKeyBytes* key) {
        const std::string wire = readLine();
        const std::string line = key != nullptr ? decryptLine(wire, 56, *key) : wire;
        if (line != wanted) {
            std::fprintf(stderr, "peer: expected \"%s\", got \"%s\"\n", wanted.c_str(),
                         line.c_str());
            failed = true;
        }
    }

    int m_listen = -1;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace korvex::bench
