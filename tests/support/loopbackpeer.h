#pragma once
// The far end of a test connection: listens on 127.0.0.1 (ephemeral port), accepts one
// connection and sends, reads, closes or resets it when the test says so.

#include <functional>
#include <string>
#include <string_view>

namespace korvex::test {

class LoopbackPeer final {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::string port() const { return std::to_string(m_port); }
    bool accept();                     // waits at most a few seconds
    void send(std::string_view bytes); // all of it
    std::string readAvailable();       // what has arrived, without waiting
    bool sawEnd();                     // the other side closed or reset, nothing unread
    void close();                      // orderly close
    void reset();                      // abortive close: the other side sees a reset

private:
    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens.
std::string closedPort();

// Runs the event loop until `done` holds; the timeout only keeps a broken test from hanging.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs what is already queued in the event loop (posted calls, deferred deletes).
void drainEvents();

} // namespace korvex::test
