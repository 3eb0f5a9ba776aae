/*
 * Checks DatagramSocket over the loopback: opening on port 0 for a free port, refusing a port
 * another socket holds, one handler call per received datagram, the size above which a datagram is
 * not delivered, a burst that must fit the receive buffer, and handlers that throw, close or
 * destroy the socket. Receiver holds an open socket whose handler stores payloads and sender
 * ports. messageOf turns a thrown SocketError into its text and code. Delivery is asynchronous, so
 * each check sends first and then waits on a predicate over what the receiver has stored.
 */
#include "net/datagramsocket.h"

#include "net/socketerrors.h"

#include "loopbackpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvex {
namespace {

using test::waitFor;

// Loopback address in network byte order, the form sendDatagram takes and the datagram handler
// reports as the sender IP.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A socket on a free port that keeps what it receives.
struct Receiver {
    DatagramSocket socket;
    std::vector<std::string> datagrams;
    std::vector<std::uint16_t> senderPorts;

    // Port 0 lets the system pick a free port. The handler captures this, so it writes into this
    // object's vectors, and it checks that every datagram came from the loopback.
    Receiver() {
        socket.open(0);
        socket.setDatagramHandler(
            [this](std::string_view bytes, std::uint32_t ip, std::uint16_t port) {
                EXPECT_EQ(ip, kLoopback);
                // Builds a std::string from the bytes, keeping embedded NULs, so the stored
                // payload does not depend on the socket's buffer after the handler returns.
                datagrams.emplace_back(bytes);
                senderPorts.push_back(port);
            });
    }
    // The port the system assigned on open; senders need it as their destination.
    std::uint16_t port() const { return socket.localPort(); }
};

// Returns the SocketError text and stores its code when code is non-null. Other exception types
// pass through. A normal return gives a marker text, so a comparison against an expected message
// fails visibly.
std::string messageOf(const std::function<void()>& action, int* code = nullptr) {
    try {
        action();
    } catch (const SocketError& e) {
        if (code != nullptr)
            *code = e.code();
        return e.what();
    }
    return "<no exception>";
}

TEST(DatagramSocket, OpensOnAFreePortAndCloses) {
    DatagramSocket socket;
    EXPECT_FALSE(socket.isOpen());
    EXPECT_EQ(socket.localPort(), 0);
    socket.open(0);
    EXPECT_TRUE(socket.isOpen());
    EXPECT_NE(socket.localPort(), 0);
    socket.close();
    EXPECT_FALSE(socket.isOpen());
    // After close, sendDatagram reports failure by returning -1 instead of throwing.
    EXPECT_EQ(socket.sendDatagram(kLoopback, 9, "x"), -1);
}

TEST(DatagramSocket, TakenPortIsRefusedWithTheClassicCode) {
    DatagramSocket first;
    first.open(0);
    DatagramSocket second;
    int code = 0;
    // Binding a port another open socket holds throws with code 10048 in both the text and code().
    // The failed open leaves the socket closed, and it can still open on a free port.
    EXPECT_EQ(messageOf([&] { second.open(first.localPort()); }, &code),
              "winsock.bind failed, error #10048");
    EXPECT_EQ(code, 10048);
    EXPECT_FALSE(second.isOpen());
    // The refused socket stays usable.
    second.open(0);
    EXPECT_TRUE(second.isOpen());
}

TEST(DatagramSocket, SendsAndReceivesOverLoopbackOneCallPerDatagram) {
    Receiver receiver;
    DatagramSocket sender;
    sender.open(0);
    EXPECT_EQ(sender.sendDatagram(kLoopback, receiver.port(), "first"), 5);
    // The (pointer, length) constructor keeps the NUL, so three bytes are sent and the return
    // value is 3, just as "first" returns 5.
    EXPECT_EQ(sender.sendDatagram(kLoopback, receiver.port(), std::string("a\0b", 3)), 3);
    ASSERT_TRUE(waitFor([&] { return receiver.datagrams.size() == 2; }));
    EXPECT_EQ(receiver.datagrams[0], "first");
    EXPECT_EQ(receiver.datagrams[1], std::string("a\0b", 3));
    // The port seen by the receiver is the sending socket's own bound port.
    EXPECT_EQ(receiver.senderPorts[0], sender.localPort());
}

TEST(DatagramSocket, SizeLimitAndEmptyDatagrams) {
    struct Case {
        std::size_t size;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {0, true}, {1, true}, {5024, true}, {5025, false}, {9000, false}};
    Receiver receiver;
    DatagramSocket sender;
    sender.open(0);
    for (const Case& c : cases) {
        receiver.datagrams.clear();
        const std::string payload(c.size, 'z');
        ASSERT_EQ(sender.sendDatagram(kLoopback, receiver.port(), payload),
                  static_cast<int>(c.size));
        // A marker behind it shows that the datagram under test has been handled.
        sender.sendDatagram(kLoopback, receiver.port(), "end");
        ASSERT_TRUE(waitFor([&] {
            return !receiver.datagrams.empty() && receiver.datagrams.back() == "end";
        })) << c.size;
        // For a dropped size only the marker is expected, so a wrongly delivered payload shows up
        // as an extra first element rather than as a timeout.
        const std::vector<std::string> expected = c.delivered
                                                      ? std::vector<std::string>{payload, "end"}
                                                      : std::vector<std::string>{"end"};
        EXPECT_EQ(receiver.datagrams, expected) << "size " << c.size;
    }
}

TEST(DatagramSocket, BurstOfAThousandDatagramsArrivesWhole) {
    Receiver receiver;
    DatagramSocket sender;
    sender.open(0);
    // 1000 datagrams of 1000 bytes each, about 1,000,000 bytes, each starting with its index and a
    // colon.
    constexpr int kCount = 1000;
    // All sent before the receiver's loop runs once: the receive buffer must hold them.
    for (int i = 0; i < kCount; ++i) {
        std::string payload = std::to_string(i) + ":";
        payload.resize(1000, '.');
        ASSERT_EQ(sender.sendDatagram(kLoopback, receiver.port(), payload), 1000);
    }
    ASSERT_TRUE(waitFor([&] { return receiver.datagrams.size() == kCount; }))
        << receiver.datagrams.size() << " of " << kCount;
    // Datagram i must start with "i:", so a loss or reordering is pinned to its index.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(receiver.datagrams[i].starts_with(std::to_string(i) + ":")) << i;
}

// The socket catches the exception thrown by the datagram handler, passes its what() text to the
// error handler, and keeps reading, so "good" still arrives.
TEST(DatagramSocket, HandlerExceptionIsReportedAndTheSocketGoesOn) {
    Receiver receiver;
    std::vector<std::string> errors;
    receiver.socket.setErrorHandler([&](const std::string& message) { errors.push_back(message); });
    // Replaces the Receiver's handler. This one stores only payloads that do not throw.
    receiver.socket.setDatagramHandler([&](std::string_view bytes, std::uint32_t, std::uint16_t) {
        if (bytes == "bad")
            throw std::runtime_error("cannot decode");
        receiver.datagrams.emplace_back(bytes);
    });
    DatagramSocket sender;
    sender.open(0);
    sender.sendDatagram(kLoopback, receiver.port(), "bad");
    sender.sendDatagram(kLoopback, receiver.port(), "good");
    ASSERT_TRUE(waitFor([&] { return receiver.datagrams.size() == 1; }));
    EXPECT_EQ(receiver.datagrams[0], "good");
    EXPECT_EQ(errors, std::vector<std::string>{"cannot decode"});
    EXPECT_TRUE(receiver.socket.isOpen());
}

TEST(DatagramSocket, HandlerMayCloseOrDestroyTheSocket) {
    // Five datagrams are queued, yet the handler runs only once, whether it closes the socket or
    // destroys the whole Receiver with the running socket.
    for (const bool destroy : {false, true}) {
        auto receiver = std::make_unique<Receiver>();
        const std::uint16_t port = receiver->port();
        int calls = 0;
        receiver->socket.setDatagramHandler([&](std::string_view, std::uint32_t, std::uint16_t) {
            ++calls;
            if (destroy)
                receiver.reset();
            else
                receiver->socket.close();
        });
        DatagramSocket sender;
        sender.open(0);
        for (int i = 0; i < 5; ++i)
            sender.sendDatagram(kLoopback, port, "x");
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
        // Lets any further delivery happen before the call count is checked.
        test::drainEvents();
        EXPECT_EQ(calls, 1) << (destroy ? "destroyed" : "closed");
        // The Receiver is gone only in the destroy pass. In the close pass it stays alive with a
        // closed socket.
        EXPECT_EQ(receiver == nullptr, destroy);
        if (!destroy) {
            EXPECT_FALSE(receiver->socket.isOpen());
        }
    }
}

} // namespace
} // namespace korvex
