/*
 * Checks LineSocket, a TCP client socket with an optional line mode, against a LoopbackPeer that
 * accepts, sends, resets, closes and reads on the loopback. Recorder attaches to every handler and
 * logs lines, states, connected and closed codes, and lookup outcomes in order. connectTo and the
 * Connected fixture provide a line-mode socket that is already connected. The suites cover
 * parameter and resolver errors thrown by connectToHost, refused, timed-out and stopped connects,
 * line delivery and limits, raw mode, and each way of closing or destroying the socket, including
 * from inside its own handlers. They also cover the outgoing queue and host names looked up on
 * another thread before the connect starts.
 */
#include "net/linesocket.h"

#include "net/socketerrors.h"

#include "fakenameserver.h"
#include "loopbackpeer.h"
#include "unansweredport.h"

#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvex {
namespace {

using test::closedPort;
using test::drainEvents;
using test::LoopbackPeer;
using test::waitFor;

// Everything a socket reported, in order.
struct Recorder {
    std::vector<std::string> lines;
    // The socket state seen during each line event, which shows whether a line came before or
    // after the socket turned Closed.
    std::vector<SocketState> lineStates;
    std::vector<int> connected;
    std::vector<int> closed;
    std::vector<SocketState> closedStates;
    std::vector<std::string> lookups; // "" when the connect started, else the error
    std::function<void(LineSocket&, const std::string&)> onLine; // extra action per line
    // Extra action run after each closed event has been recorded.
    std::function<void(LineSocket&)> onClosed;

    void attach(LineSocket& s) {
        // The connected handler gets an error code, which is 0 on success.
        s.setConnectedHandler([this](LineSocket&, std::uint16_t e) { connected.push_back(e); });
        s.setDataHandler([this](LineSocket& sock, std::string_view line) {
            lines.emplace_back(line);
            lineStates.push_back(sock.state());
            if (onLine)
                onLine(sock, lines.back());
        });
        s.setClosedHandler([this](LineSocket& sock, std::uint16_t e) {
            closed.push_back(e);
            closedStates.push_back(sock.state());
            if (onClosed)
                onClosed(sock);
        });
        // A null exception_ptr means the name was found and the connect started, recorded as an
        // empty string. Otherwise the SocketError text is recorded.
        s.setLookupDoneHandler([this](LineSocket&, std::exception_ptr error) {
            try {
                if (error)
                    std::rethrow_exception(error);
                lookups.emplace_back();
            } catch (const SocketError& e) {
                lookups.emplace_back(e.what());
            }
        });
    }
};

// Sets all three connect parameters. The address defaults to the loopback.
void setTarget(LineSocket& s, const std::string& port, const std::string& addr = "127.0.0.1") {
    s.setProtocol("tcp");
    s.setPort(port);
    s.setAddress(addr);
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SocketError& e) {
        return e.what();
    }
    return "(no exception)";
}

// A line-mode socket connected to `peer`, reporting into `rec`; null when that failed.
std::unique_ptr<LineSocket> connectTo(LoopbackPeer& peer, Recorder& rec) {
    auto s = std::make_unique<LineSocket>();
    s->setLineMode(true);
    setTarget(*s, peer.port());
    rec.attach(*s);
    s->connectToHost();
    // Null when the peer never accepts, no connected event arrives, or the state is not Connected.
    // SetUp then fails on the null.
    if (!peer.accept() || !waitFor([&] { return !rec.connected.empty(); }) ||
        s->state() != SocketState::Connected)
        return nullptr;
    return s;
}

// A line-mode socket connected to a peer on the loopback.
class Connected : public ::testing::Test {
protected:
    void SetUp() override {
        socket = connectTo(peer, rec);
        ASSERT_TRUE(socket);
        // Exactly one connected event, carrying 0.
        ASSERT_EQ(rec.connected, std::vector<int>{0});
    }

    // Waits on readCount, the running total of received bytes, for reads that complete no line and
    // so raise no event to wait for.
    void waitForRead(std::int32_t total) {
        ASSERT_TRUE(waitFor([&] { return socket->readCount() == total; }))
            << "read " << socket->readCount() << " of " << total;
    }

    LoopbackPeer peer;
    Recorder rec;
    std::unique_ptr<LineSocket> socket;
};

// ---------------------------------------------------------------- error texts

// ---------------------------------------------------------------- Connect refusals

TEST(LineSocketConnect, SettersTrimBlanksAndControls) {
    LineSocket s;
    // The setters strip leading and trailing spaces, tabs, CR and LF.
    s.setProtocol(" tcp ");
    s.setPort("\t27097 \r\n");
    s.setAddress("  chat.example  ");
    EXPECT_EQ(s.protocol(), "tcp");
    EXPECT_EQ(s.port(), "27097");
    EXPECT_EQ(s.address(), "chat.example");
}

TEST(LineSocketConnect, MissingParametersAreRefusedInOrder) {
    struct Row {
        const char* proto;
        const char* port;
        const char* addr;
        const char* message;
    };
    // Checks run in order: port first, then address, then protocol. An all-empty row therefore
    // reports the port, and a missing protocol is reported only once port and address are set. A
    // port of blanks counts as missing after trimming. Each refusal throws and raises no event.
    const std::vector<Row> rows = {
        {"tcp", "", "127.0.0.1", "Connect: No Port Specified"},
        {"tcp", "   ", "127.0.0.1", "Connect: No Port Specified"},
        {"", "", "", "Connect: No Port Specified"},
        {"tcp", "1", "", "Connect: No IP Address Specified"},
        {"", "1", "", "Connect: No IP Address Specified"},
        {"", "1", "127.0.0.1", "Connect: No Protocol Specified"},
    };
    for (const Row& r : rows) {
        LineSocket s;
        Recorder rec;
        rec.attach(s);
        s.setProtocol(r.proto);
        s.setPort(r.port);
        s.setAddress(r.addr);
        EXPECT_EQ(messageOf([&] { s.connectToHost(); }), r.message);
        EXPECT_EQ(s.state(), SocketState::Closed);
        drainEvents();
        EXPECT_TRUE(rec.connected.empty() && rec.closed.empty());
    }
}

TEST(LineSocketConnect, ResolverFailuresComeFromConnectWithPrefix) {
    const std::string longHost(300, 'h');
    struct Row {
        std::string proto, port, addr, message;
    };
    // Address, port and protocol errors are thrown by connectToHost with "connect: " in front of
    // the resolver text. Malformed dotted addresses fail at once. A port above 65535 gives 10022,
    // an unknown service name 11004, and udp is refused.
    const std::vector<Row> rows = {
        {"tcp", "1", "1.2.3.999", "connect: WSocketResolveHost: '1.2.3.999' Invalid IP address."},
        {"tcp", "1", "1.2.3", "connect: WSocketResolveHost: '1.2.3' Invalid IP address."},
        {"tcp", "1", "1..2.3", "connect: WSocketResolveHost: '1..2.3' Invalid IP address."},
        {"tcp", "1", longHost, "connect: WSocketResolveHost: '" + longHost + "' Invalid Hostname."},
        {"tcp", "70000", "127.0.0.1",
         "connect: WSocketResolvePort: Cannot convert port '70000', Error #10022"},
        {"tcp", "no-such-service-name", "127.0.0.1",
         "connect: WSocketResolvePort: Cannot convert port 'no-such-service-name', Error #11004"},
        {"udp", "1", "127.0.0.1",
         "connect: WSocketResolveProto: Protocol 'udp' is not supported by this socket"},
    };
    for (const Row& r : rows) {
        LineSocket s;
        Recorder rec;
        rec.attach(s);
        s.setProtocol(r.proto);
        s.setPort(r.port);
        s.setAddress(r.addr);
        EXPECT_EQ(messageOf([&] { s.connectToHost(); }), r.message);
        EXPECT_EQ(s.state(), SocketState::Closed);
        drainEvents();
        EXPECT_TRUE(rec.connected.empty() && rec.closed.empty()) << r.addr;
    }
}

TEST(LineSocketConnect, UnknownHostGivesResolverCode) {
    LineSocket s;
    Recorder rec;
    rec.attach(s);
    setTarget(s, "27097", "nosuchhost.invalid");
    s.connectToHost(); // the name is looked up in the background
    EXPECT_EQ(s.state(), SocketState::Resolving);
    // The real system resolver may take long to fail, hence the longer wait.
    ASSERT_TRUE(waitFor([&] { return !rec.lookups.empty(); }, 60000));
    const std::string prefix =
        "connect: WSocketResolveHost: Cannot convert host address 'nosuchhost.invalid', "
        "Error #";
    const std::string message = rec.lookups.at(0);
    ASSERT_EQ(message.substr(0, prefix.size()), prefix);
    const int code = std::stoi(message.substr(prefix.size()));
    // The code comes from the system resolver, so any value from 11001 to 11004 is accepted.
    EXPECT_GE(code, 11001);
    EXPECT_LE(code, 11004);
    EXPECT_EQ(s.state(), SocketState::Closed);
    drainEvents();
    // A failed lookup raises only the lookup event, never connected or closed.
    EXPECT_TRUE(rec.connected.empty() && rec.closed.empty());
}

TEST(LineSocketConnect, RefusedPeerGivesConnectedWithErrorThenClosedOnce) {
    LineSocket s;
    Recorder rec;
    rec.attach(s);
    s.setLineMode(true);
    setTarget(s, closedPort());
    s.connectToHost();
    EXPECT_EQ(s.state(), SocketState::Connecting);
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    // A refused connect raises connected with 10061, then exactly one closed with the same code,
    // and no lines.
    EXPECT_EQ(rec.connected, std::vector<int>{10061});
    EXPECT_EQ(rec.closed, std::vector<int>{10061});
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(s.state(), SocketState::Closed);
    // The component can be pointed elsewhere and used again.
    EXPECT_NO_THROW(s.setPort("1"));
}

// A peer that never answers the connect: the attempt ends by itself once the timeout is up,
// as a refused one does, with the timed-out code.
TEST(LineSocketConnect, UnansweredConnectTimesOut) {
    test::UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    LineSocket s;
    Recorder rec;
    rec.attach(s);
    s.setLineMode(true);
    // A 200 ms connect timeout, so the attempt ends with 10060 long before the system's own
    // timeout.
    s.setConnectTimeout(200);
    setTarget(s, silent.portText());
    s.connectToHost();
    EXPECT_EQ(s.state(), SocketState::Connecting);
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    EXPECT_EQ(rec.connected, std::vector<int>{10060});
    EXPECT_EQ(rec.closed, std::vector<int>{10060});
    EXPECT_EQ(s.state(), SocketState::Closed);
    // Reusable afterwards, and a later connect that succeeds is not cut by the old timer.
    LoopbackPeer peer;
    s.setPort(peer.port());
    s.setConnectTimeout(50);
    s.connectToHost();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitFor([&] { return rec.connected.size() == 2; }));
    EXPECT_EQ(rec.connected.back(), 0);
    // The predicate never holds, so the full 150 ms passes, well beyond the 50 ms timeout. The
    // socket stays Connected with a single closed event.
    test::waitFor([] { return false; }, 150);
    EXPECT_EQ(s.state(), SocketState::Connected);
    EXPECT_EQ(rec.closed.size(), 1u);
}

// Without a timeout the system's own (minutes) applies; every way of stopping ends the
// attempt at once, and nothing is reported afterwards.
TEST(LineSocketConnect, UnansweredConnectCanBeStopped) {
    test::UnansweredPort silent;
    ASSERT_NE(silent.port(), 0);
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later);
        LineSocket s;
        Recorder rec;
        rec.attach(s);
        setTarget(s, silent.portText());
        s.connectToHost();
        // 100 ms with no answer. The connect is still pending and nothing has been reported.
        test::waitFor([] { return false; }, 100);
        ASSERT_EQ(s.state(), SocketState::Connecting);
        ASSERT_TRUE(rec.connected.empty());
        if (later) {
            s.closeLater();
            drainEvents();
        } else {
            s.close();
        }
        // Stopping an unanswered connect raises one closed with 0 and no connected event.
        // closeLater acts only once events are drained.
        EXPECT_EQ(rec.closed, std::vector<int>{0});
        EXPECT_TRUE(rec.connected.empty());
        EXPECT_EQ(s.state(), SocketState::Closed);
    }
}

TEST_F(Connected, PropertiesAreRefusedUnlessClosed) {
    // While connected, each setter throws, and so does a second connectToHost. The port stays
    // unchanged.
    EXPECT_EQ(messageOf([&] { socket->setPort("1"); }), "Cannot change Port if not closed");
    EXPECT_EQ(messageOf([&] { socket->setAddress("x"); }), "Cannot change Addr if not closed");
    EXPECT_EQ(messageOf([&] { socket->setProtocol("udp"); }), "Cannot change Proto if not closed");
    EXPECT_EQ(messageOf([&] { socket->connectToHost(); }), "Connect: Socket already in use");
    EXPECT_EQ(socket->port(), peer.port());
    EXPECT_EQ(socket->state(), SocketState::Connected);
}

TEST(LineSocketConnect, SecondConnectWhileConnectingIsRefused) {
    LoopbackPeer peer;
    LineSocket s;
    setTarget(s, peer.port());
    s.connectToHost();
    // Refused while still Connecting, before the peer has accepted.
    EXPECT_EQ(messageOf([&] { s.connectToHost(); }), "Connect: Socket already in use");
}

// ---------------------------------------------------------------- receiving lines

TEST_F(Connected, TwoLinesInOneReadGiveTwoEvents) {
    peer.send("A\r\nB\r\n");
    ASSERT_TRUE(waitFor([&] { return rec.lines.size() == 2; }));
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"A\r\n", "B\r\n"}));
    // readCount counts raw bytes: six for the two lines.
    EXPECT_EQ(socket->readCount(), 6);
}

TEST_F(Connected, LineEndSplitAcrossReadsIsFound) {
    // "A\r" alone completes no line. The "\n" of the next read finishes "A\r\n", and "B" waits
    // until the "\r\n" of the third read, keeping the bare "\n" inside.
    peer.send("A\r");
    waitForRead(2);
    EXPECT_TRUE(rec.lines.empty());
    peer.send("\nB");
    waitForRead(4);
    EXPECT_EQ(rec.lines, std::vector<std::string>{"A\r\n"});
    peer.send("\nC\r\n");
    waitForRead(8);
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"A\r\n", "B\nC\r\n"}));
}

TEST_F(Connected, HandlerThatIgnoresItsLineStillAdvances) {
    std::vector<std::string> fetched;
    int calls = 0;
    // Replaces the Recorder's handler. Each line is handed over whatever the handler does with it,
    // so the call after an ignored line still gets the next one.
    socket->setDataHandler([&](LineSocket& s, std::string_view line) {
        if (++calls % 2 == 0)
            fetched.emplace_back(line);
        else
            EXPECT_EQ(s.state(), SocketState::Connected);
    });
    peer.send("1\r\n2\r\n3\r\n4\r\n");
    ASSERT_TRUE(waitFor([&] { return calls == 4; }));
    EXPECT_EQ(fetched, (std::vector<std::string>{"2\r\n", "4\r\n"}));
}

TEST_F(Connected, ReadCountAddsUpEveryByte) {
    std::int32_t expected = 0;
    for (const std::string& chunk :
         std::vector<std::string>{"x", "hello\r\n", std::string(100000, 'y') + "\r\n"}) {
        peer.send(chunk);
        expected += static_cast<std::int32_t>(chunk.size());
        waitForRead(expected);
    }
    // Two line ends arrived over the three chunks, so there are two line events.
    EXPECT_EQ(rec.lines.size(), 2u);
}

TEST_F(Connected, PeerCloseDeliversTailWhileConnectedThenClosesOnce) {
    // When the peer closes, the unfinished tail is delivered as a last line while the socket is
    // still Connected. Then closed with 0 comes once, also seen as Connected. A later close adds
    // nothing.
    peer.send("L1\r\nTAIL");
    peer.close();
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"L1\r\n", "TAIL"}));
    EXPECT_EQ(rec.lineStates,
              (std::vector<SocketState>{SocketState::Connected, SocketState::Connected}));
    EXPECT_EQ(rec.closed, std::vector<int>{0});
    EXPECT_EQ(rec.closedStates, std::vector<SocketState>{SocketState::Connected});
    EXPECT_EQ(socket->state(), SocketState::Closed);
    socket->close();
    drainEvents();
    EXPECT_EQ(rec.closed.size(), 1u);
}

TEST_F(Connected, ClosingInsideThePeersLastLineStillClosesOnce) {
    // Closes from inside the tail line, which is itself being delivered during the peer's close.
    rec.onLine = [](LineSocket& s, const std::string& line) {
        if (line == "tail")
            s.close();
    };
    peer.send("a\r\ntail");
    peer.close();
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"a\r\n", "tail"}));
    EXPECT_EQ(rec.closed, std::vector<int>{0});
    EXPECT_EQ(socket->state(), SocketState::Closed);
}

// The close inside the handler delivers the rest and empties the buffer, yet the handler's own
// line must still read as it was handed over.
TEST_F(Connected, LineStaysValidWhenItsHandlerCloses) {
    std::vector<std::string> seen;
    std::string afterClose;
    socket->setDataHandler([&](LineSocket& s, std::string_view line) {
        seen.emplace_back(line);
        if (seen.size() == 1) {
            s.close();
            // Reads line after close has delivered the rest and emptied the buffer. It must still
            // hold the first line.
            afterClose.assign(line);
        }
    });
    peer.send("first line\r\nsecond\r\ntail"); // one read on the loopback
    ASSERT_TRUE(waitFor([&] { return !afterClose.empty(); }));
    drainEvents();
    EXPECT_EQ(afterClose, "first line\r\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"first line\r\n", "second\r\n", "tail"}));
    EXPECT_EQ(socket->state(), SocketState::Closed);
}

TEST_F(Connected, PeerResetClosesWithResetCode) {
    peer.send("ok\r\n");
    ASSERT_TRUE(waitFor([&] { return rec.lines.size() == 1; }));
    peer.reset();
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    // A reset peer ends the connection with closed 10054.
    EXPECT_EQ(rec.closed, std::vector<int>{10054});
    EXPECT_EQ(socket->state(), SocketState::Closed);
}

TEST(LineSocketLines, OverLongLineIsDiscarded) {
    struct Row {
        const char* name;
        bool handler;
        bool raiseLimit;
        std::size_t firstLineLength;
    };
    // 70000 bytes without a line end exceed the default limit. Without a handler, or when the
    // handler keeps the limit, those bytes are dropped and "yz\r\n" arrives as a 4-byte line.
    // Raising the limit to 1 << 20 (1048576) keeps them, giving a 70004-byte line. The handler
    // runs once.
    const std::vector<Row> rows = {
        {"default action", false, false, 4},
        {"handler keeps the default", true, false, 4},
        {"handler raises the limit", true, true, 70004},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LoopbackPeer peer;
        Recorder rec;
        auto s = connectTo(peer, rec);
        ASSERT_TRUE(s);
        int exceeded = 0;
        if (r.handler) {
            s->setLineLimitHandler([&](LineSocket& sock) {
                ++exceeded;
                if (r.raiseLimit)
                    sock.setLineLimit(1 << 20);
            });
        }
        peer.send(std::string(70000, 'x'));
        ASSERT_TRUE(waitFor([&] { return s->readCount() == 70000; }));
        EXPECT_TRUE(rec.lines.empty());
        peer.send("yz\r\nok\r\n");
        ASSERT_TRUE(waitFor([&] { return rec.lines.size() == 2; }));
        EXPECT_EQ(rec.lines[0].size(), r.firstLineLength);
        EXPECT_EQ(rec.lines[0].substr(rec.lines[0].size() - 4), "yz\r\n");
        EXPECT_EQ(rec.lines[1], "ok\r\n");
        EXPECT_EQ(exceeded, r.handler ? 1 : 0);
        EXPECT_EQ(s->state(), SocketState::Connected);
    }
}

// Without line mode each read is one data event with its raw bytes: "hello\r\n" (7 bytes), then
// "wo" (2 bytes).
TEST(LineSocketRaw, WithoutLineModeEachReadIsOneEvent) {
    LoopbackPeer peer;
    LineSocket s;
    setTarget(s, peer.port());
    std::string got;
    int events = 0;
    s.setDataHandler([&](LineSocket&, std::string_view bytes) {
        ++events;
        got.append(bytes);
    });
    s.connectToHost();
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitFor([&] { return s.state() == SocketState::Connected; }));
    peer.send("hello\r\n");
    ASSERT_TRUE(waitFor([&] { return got.size() == 7; }));
    peer.send("wo");
    ASSERT_TRUE(waitFor([&] { return got.size() == 9; }));
    EXPECT_EQ(got, "hello\r\nwo");
    EXPECT_EQ(events, 2);
    EXPECT_EQ(s.readCount(), 9);
}

// ---------------------------------------------------------------- closing and destruction

TEST_F(Connected, LocalCloseDeliversTailThenClosedOnce) {
    peer.send("x\r\npart");
    // Seven bytes: "x\r\n" is delivered as a line, and "part" is held.
    waitForRead(7);
    // close hands over the held tail immediately, seen in state Closed, then raises closed with 0.
    // Calling close and closeLater again adds no event.
    socket->close();
    EXPECT_EQ(socket->state(), SocketState::Closed);
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"x\r\n", "part"}));
    EXPECT_EQ(rec.lineStates,
              (std::vector<SocketState>{SocketState::Connected, SocketState::Closed}));
    EXPECT_EQ(rec.closed, std::vector<int>{0});
    socket->close();
    socket->closeLater();
    drainEvents();
    EXPECT_EQ(rec.closed.size(), 1u);
}

TEST(LineSocketClose, ClosingFromInsideTheLineEventStopsSafely) {
    struct Row {
        const char* name;
        bool later;
    };
    // Closing from inside the first line, now or later, still delivers "b\r\n" and the tail "c",
    // the last one in state Closed, followed by one closed event.
    for (const Row r : {Row{"Close", false}, Row{"CloseLater", true}}) {
        SCOPED_TRACE(r.name);
        LoopbackPeer fresh;
        Recorder local;
        auto s = connectTo(fresh, local);
        ASSERT_TRUE(s);
        local.onLine = [&](LineSocket& sock, const std::string& line) {
            if (line == "a\r\n") {
                if (r.later)
                    sock.closeLater();
                else
                    sock.close();
            }
        };
        fresh.send("a\r\nb\r\nc");
        ASSERT_TRUE(waitFor([&] { return !local.closed.empty(); }));
        drainEvents();
        EXPECT_EQ(local.lines, (std::vector<std::string>{"a\r\n", "b\r\n", "c"}));
        EXPECT_EQ(local.lineStates.back(), SocketState::Closed);
        EXPECT_EQ(local.closed, std::vector<int>{0});
        EXPECT_EQ(s->state(), SocketState::Closed);
    }
}

TEST_F(Connected, DestroyingFromInsideTheLineEventStopsDelivery) {
    // Destroying the socket inside the first line stops delivery of the rest and raises no closed
    // event.
    rec.onLine = [&](LineSocket&, const std::string&) { socket.reset(); };
    peer.send("a\r\nb\r\nc\r\ntail");
    ASSERT_TRUE(waitFor([&] { return socket == nullptr; }));
    drainEvents();
    EXPECT_EQ(rec.lines, std::vector<std::string>{"a\r\n"});
    EXPECT_TRUE(rec.closed.empty());
}

TEST_F(Connected, ReleaseLaterInsideClosedEventDestroysTheSocket) {
    QObject owner;
    // Takes the socket out of the fixture's unique_ptr so that owner alone holds it. releaseLater
    // then deletes it without a second delete from the fixture.
    auto* raw = socket.release();
    raw->setParent(&owner);
    QPointer<LineSocket> watched(raw);
    // releaseLater called inside the closed handler. QPointer turns null once the socket is
    // deleted.
    rec.onClosed = [](LineSocket& s) { s.releaseLater(); };
    peer.send("last");
    peer.close();
    ASSERT_TRUE(waitFor([&] { return watched.isNull(); }));
    EXPECT_EQ(rec.lines, std::vector<std::string>{"last"});
    EXPECT_EQ(rec.closed, std::vector<int>{0});
}

TEST(LineSocketClose, QuietEndsRaiseNoEvents) {
    // The destructor and closeSilently both end the connection without a closed event and without
    // delivering the held "tail". The peer still sees the end.
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destructor" : "CloseSilently");
        LoopbackPeer fresh;
        Recorder local;
        auto s = connectTo(fresh, local);
        ASSERT_TRUE(s);
        fresh.send("line\r\ntail");
        // "line\r\ntail" is 10 bytes: one line delivered, four bytes held.
        ASSERT_TRUE(waitFor([&] { return s->readCount() == 10; }));
        ASSERT_EQ(local.lines.size(), 1u);
        if (destroy)
            s.reset();
        else
            s->closeSilently();
        drainEvents();
        EXPECT_EQ(local.lines.size(), 1u);
        EXPECT_TRUE(local.closed.empty());
        if (!destroy) {
            EXPECT_EQ(s->state(), SocketState::Closed);
        }
        // The peer sees the connection end.
        EXPECT_TRUE(waitFor([&] { return fresh.sawEnd(); }));
    }
}

// ---------------------------------------------------------------- sending

TEST_F(Connected, SendLineQueuesTextAndLineEnd) {
    // sendLine returns the bytes queued, including "\r\n": "x" gives 3 and "/ping" gives 7. An
    // empty line queues nothing and returns 0, so the peer reads 10 bytes.
    EXPECT_EQ(socket->sendLine(""), 0);
    EXPECT_EQ(socket->sendLine("x"), 3);
    EXPECT_EQ(socket->sendLine("/ping"), 7);
    std::string got;
    ASSERT_TRUE(waitFor([&] {
        got += peer.readAvailable();
        return got.size() >= 10;
    }));
    EXPECT_EQ(got, "x\r\n/ping\r\n");
}

TEST(LineSocketSend, LinesSentWhileConnectingGoOutOnceConnected) {
    LoopbackPeer peer;
    LineSocket s;
    setTarget(s, peer.port());
    s.connectToHost();
    ASSERT_EQ(s.state(), SocketState::Connecting);
    // Queued while still connecting and sent once the connection is up, leaving nothing buffered.
    EXPECT_EQ(s.sendLine("early"), 7);
    ASSERT_TRUE(peer.accept());
    std::string got;
    ASSERT_TRUE(waitFor([&] {
        got += peer.readAvailable();
        return got.size() >= 7;
    }));
    EXPECT_EQ(got, "early\r\n");
    EXPECT_EQ(s.bufferedByteCount(), 0u);
}

TEST_F(Connected, LargeOutputArrivesCompleteAndInOrder) {
    // More than the kernel buffers hold, so most of it waits in the queue.
    std::string expected;
    const std::string padding(1000, 'p');
    // 12 * 1024 = 12288 lines of about 1000 bytes each, roughly 12 MB, so part is still queued
    // right after the loop.
    for (int i = 0; i < 12 * 1024; ++i) {
        std::string line = std::to_string(i) + padding;
        EXPECT_EQ(socket->sendLine(line), static_cast<int>(line.size()) + 2);
        expected += line + "\r\n";
    }
    EXPECT_GT(socket->bufferedByteCount(), 0u);
    std::string got;
    ASSERT_TRUE(waitFor(
        [&] {
            got += peer.readAvailable();
            return got.size() >= expected.size();
        },
        60000));
    EXPECT_TRUE(got == expected) << "got " << got.size() << " of " << expected.size();
    EXPECT_EQ(socket->bufferedByteCount(), 0u);
    EXPECT_EQ(socket->state(), SocketState::Connected);
}

TEST_F(Connected, PeerThatTakesNothingEndsTheConnectionWhenTheQueueIsFull) {
    const std::string block(1024 * 1024, 'q');
    int refusedAt = -1;
    for (int i = 0; i < 40 && refusedAt < 0; ++i) {
        // Sends 1 MiB lines to a peer that reads nothing until sendLine returns 0. The queue must
        // take at least 16 before refusing. The refusal closes the socket at once, but closed
        // 10055 is posted to the loop, and any later send throws with 10057.
        if (socket->sendLine(block) == 0)
            refusedAt = i;
    }
    ASSERT_GE(refusedAt, 16);
    EXPECT_EQ(socket->state(), SocketState::Closed);
    EXPECT_TRUE(rec.closed.empty()); // reported from the loop, not from inside SendLine
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    EXPECT_EQ(rec.closed, std::vector<int>{10055});
    EXPECT_EQ(messageOf([&] { socket->sendLine("more"); }),
              "Error 10057 in function Send\r\nSocket is not connected");
    drainEvents();
    EXPECT_EQ(rec.closed.size(), 1u);
}

TEST_F(Connected, WriteToAVanishedPeerClosesOnce) {
    peer.reset();
    // No event processing here: the failure must come from the write itself.
    for (int i = 0; i < 100 && socket->state() == SocketState::Connected; ++i)
        socket->sendLine("hello");
    EXPECT_EQ(socket->state(), SocketState::Closed);
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    ASSERT_EQ(rec.closed.size(), 1u);
    // Which of the two codes appears depends on how the write to the reset peer fails.
    EXPECT_TRUE(rec.closed[0] == 10054 || rec.closed[0] == 10058) << rec.closed[0];
}

// --- Host names: looked up off the event loop's thread ---

// A name is looked up first; the connect starts once the answer is in, and the socket's
// address stays the name.
TEST(LineSocketLookup, ConnectsToAHostNameOnceItIsFound) {
    test::FakeNameServer names;
    names.answer("peer.test", "127.0.0.1");
    LoopbackPeer peer;
    LineSocket s;
    Recorder rec;
    rec.attach(s);
    s.setLineMode(true);
    setTarget(s, peer.port(), "peer.test");
    s.connectToHost();
    // While the name is being resolved the socket is Resolving, and both a second connect and an
    // address change are refused.
    EXPECT_EQ(s.state(), SocketState::Resolving);
    EXPECT_TRUE(rec.lookups.empty());
    EXPECT_EQ(messageOf([&] { s.connectToHost(); }), "Connect: Socket already in use");
    EXPECT_EQ(messageOf([&] { s.setAddress("x"); }), "Cannot change Addr if not closed");
    ASSERT_TRUE(waitFor([&] { return !rec.lookups.empty(); }));
    // An empty entry means the lookup succeeded and the connect began.
    EXPECT_EQ(rec.lookups, std::vector<std::string>{""});
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(waitFor([&] { return !rec.connected.empty(); }));
    EXPECT_EQ(rec.connected, std::vector<int>{0});
    EXPECT_EQ(s.state(), SocketState::Connected);
    // The address property keeps the name, not the resolved IP.
    EXPECT_EQ(s.address(), "peer.test");
    EXPECT_EQ(names.asked(), std::vector<std::string>{"peer.test"});
    peer.send("hi\r\n");
    ASSERT_TRUE(waitFor([&] { return !rec.lines.empty(); }));
    EXPECT_EQ(rec.lines, std::vector<std::string>{"hi\r\n"});
}

TEST(LineSocketLookup, AnUnknownNameEndsTheAttemptWithTheResolverMessage) {
    test::FakeNameServer names;
    LineSocket s;
    Recorder rec;
    rec.attach(s);
    setTarget(s, "27097", "nowhere.test");
    s.connectToHost();
    ASSERT_TRUE(waitFor([&] { return !rec.lookups.empty(); }));
    drainEvents();
    // The fake has no answers, so the name fails with 11001, reported only through the lookup
    // event.
    EXPECT_EQ(rec.lookups,
              std::vector<std::string>{"connect: WSocketResolveHost: Cannot convert host "
                                       "address 'nowhere.test', Error #11001"});
    EXPECT_TRUE(rec.connected.empty() && rec.closed.empty());
    EXPECT_EQ(s.state(), SocketState::Closed);
    EXPECT_NO_THROW(s.setAddress("127.0.0.1")); // usable again
}

// The four ways to stop a socket whose lookup is still running.
enum class StopDuringLookup { Close, CloseLater, CloseSilently, Destroy };

// A name server that never answers: every way of stopping returns at once; a close ends the
// attempt with one closed event, a silent close or destruction with none, and the late
// answer is dropped.
TEST(LineSocketLookup, StoppingDuringAHangingLookup) {
    for (const StopDuringLookup stop :
         {StopDuringLookup::Close, StopDuringLookup::CloseLater, StopDuringLookup::CloseSilently,
          StopDuringLookup::Destroy}) {
        SCOPED_TRACE(static_cast<int>(stop));
        test::FakeNameServer names;
        names.answer("slow.test", "127.0.0.1");
        names.hang("slow.test");
        auto s = std::make_unique<LineSocket>();
        Recorder rec;
        rec.attach(*s);
        setTarget(*s, closedPort(), "slow.test");
        s->connectToHost();
        ASSERT_TRUE(names.waitUntilHanging(1));
        switch (stop) {
        case StopDuringLookup::Close:
            s->close();
            break;
        case StopDuringLookup::CloseLater:
            s->closeLater();
            // closeLater raises nothing until events are processed.
            EXPECT_TRUE(rec.closed.empty());
            drainEvents();
            break;
        case StopDuringLookup::CloseSilently:
            s->closeSilently();
            break;
        case StopDuringLookup::Destroy:
            s.reset();
            break;
        }
        // Close and closeLater raise one closed with 0, seen in state Closed. closeSilently and
        // destruction raise none.
        const bool raisesClosed =
            stop == StopDuringLookup::Close || stop == StopDuringLookup::CloseLater;
        EXPECT_EQ(rec.closed, raisesClosed ? std::vector<int>{0} : std::vector<int>{});
        if (s) {
            EXPECT_EQ(s->state(), SocketState::Closed);
            EXPECT_EQ(rec.closedStates, raisesClosed ? std::vector<SocketState>{SocketState::Closed}
                                                     : std::vector<SocketState>{});
        }
        // Lets the blocked lookup answer. The answer must start no connect and raise no lookup
        // event.
        names.release();
        ASSERT_TRUE(names.waitUntilAnswered(1));
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            drainEvents();
        }
        EXPECT_TRUE(rec.lookups.empty());
        EXPECT_TRUE(rec.connected.empty());
        EXPECT_EQ(rec.closed.size(), raisesClosed ? 1u : 0u);
        if (s) {
            EXPECT_EQ(s->state(), SocketState::Closed);
        }
    }
}

// Disconnect pressed while the answer is already on its way: the close still ends the attempt,
// whichever of the two the loop takes first.
TEST(LineSocketLookup, CloseLaterOutlivesTheLookupItInterrupts) {
    test::FakeNameServer names;
    names.answer("peer.test", "127.0.0.1");
    names.hang("peer.test");
    LoopbackPeer peer;
    LineSocket s;
    Recorder rec;
    rec.attach(s);
    setTarget(s, peer.port(), "peer.test");
    s.connectToHost();
    ASSERT_TRUE(names.waitUntilHanging(1));
    names.release();
    ASSERT_TRUE(names.waitUntilAnswered(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the answer is queued by now
    // Queued after the lookup's answer. Whichever event runs first, there is one closed event and
    // no connected event, and the lookup event may or may not have run.
    s.closeLater();
    ASSERT_TRUE(waitFor([&] { return !rec.closed.empty(); }));
    drainEvents();
    EXPECT_EQ(rec.closed.size(), 1u);
    EXPECT_TRUE(rec.connected.empty());
    EXPECT_LE(rec.lookups.size(), 1u);
    EXPECT_EQ(s.state(), SocketState::Closed);
}

} // namespace
} // namespace korvex
