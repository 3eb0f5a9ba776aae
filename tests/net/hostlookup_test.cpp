/*
 * Checks host and port resolution: the blocking helpers resolveHost, resolvePort, ipv4Text and
 * resolveLocalAddress, and the asynchronous HostLookup, whose callback is tied to a QObject
 * context and runs later on the caller's thread. FakeNameServer supplies scripted answers. It
 * records which names reached the resolver and on which thread, and it can hold a lookup until
 * released. Delivery records each callback result and the thread it ran on. The tests start a
 * lookup, wait for its result, and then drain events so that a second delivery would be seen. They
 * also check that cancelling, dropping the handle or destroying the context silences a late
 * answer.
 */
#include "net/hostlookup.h"

#include "net/socketerrors.h"

#include "fakenameserver.h"
#include "loopbackpeer.h"

#include <QObject>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvex {
namespace {

using test::drainEvents;
using test::FakeNameServer;
using test::waitFor;

// Returns the SocketError text thrown by action, or a marker text when nothing is thrown; other
// exception types pass through.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SocketError& e) {
        return e.what();
    }
    return "(no exception)";
}

// What the callback of one lookup saw.
struct Delivery {
    std::vector<HostLookupResult> results;
    std::vector<std::thread::id> threads;

    // The returned callback captures this, so the Delivery must outlive the lookup that holds it.
    // Each call records the result and the id of the thread running it.
    HostLookup::Callback callback() {
        return [this](const HostLookupResult& r) {
            results.push_back(r);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

TEST(HostLookup, DottedAddressesAndPortsNeedNoResolver) {
    EXPECT_EQ(resolveHost("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(resolveHost("127.0.0.1"), htonl(0x7F000001u));
    EXPECT_EQ(resolveHost("10.1.200.3"), htonl(0x0A01C803u));
    // Empty text throws "Invalid Hostname". For a name of 256 'a' plus ".x", only the message
    // prefix is checked.
    EXPECT_EQ(messageOf([] { resolveHost(""); }), "WSocketResolveHost: '' Invalid Hostname.");
    EXPECT_EQ(messageOf([] { resolveHost(std::string(256, 'a') + ".x"); }).substr(0, 21),
              "WSocketResolveHost: '");
    // resolvePort takes numeric text, including 0, and returns it as a number.
    EXPECT_EQ(resolvePort("27097", "tcp"), 27097);
    EXPECT_EQ(resolvePort("0", "tcp"), 0);
    EXPECT_EQ(ipv4Text(htonl(0x0A01C803u)), "10.1.200.3");
}

struct LookupCase {
    const char* host;
    // Besides the existing notes: errorCode is 0 for text rejected before any resolver call, and
    // asksResolver says whether the host text reaches FakeNameServer.
    std::optional<std::string> address; // dotted; none when the lookup fails
    std::string error;                  // the message when it fails
    int errorCode;
    bool asksResolver;
};

// One body over the ways a host text is answered: each answer comes later, from the event
// loop on the caller's thread, and only names reach the resolver, on another thread.
TEST(HostLookup, AnswersThroughTheEventLoop) {
    const std::vector<LookupCase> cases = {
        {"10.1.200.3", "10.1.200.3", "", 0, false},
        {"255.255.255.255", "255.255.255.255", "", 0, false},
        {"1.2.3", std::nullopt, "WSocketResolveHost: '1.2.3' Invalid IP address.", 0, false},
        {"256.1.1.1", std::nullopt, "WSocketResolveHost: '256.1.1.1' Invalid IP address.", 0,
         false},
        {"", std::nullopt, "WSocketResolveHost: '' Invalid Hostname.", 0, false},
        {"known.test", "192.0.2.7", "", 0, true},
        {"unknown.test", std::nullopt,
         "WSocketResolveHost: Cannot convert host address 'unknown.test', Error #11001", 11001,
         true},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.host);
        // A fresh fake for each case, so asked() lists only that case's names.
        FakeNameServer names;
        names.answer("known.test", "192.0.2.7");
        QObject context;
        Delivery got;
        HostLookup lookup = HostLookup::lookup(c.host, &context, got.callback());
        // Even dotted text, which needs no resolver, is answered later through the event loop, so
        // the lookup stays pending right after the call.
        EXPECT_TRUE(got.results.empty()); // never from inside lookup()
        EXPECT_TRUE(lookup.isPending());
        ASSERT_TRUE(waitFor([&] { return !got.results.empty(); }));
        // Drains after the first result so that a duplicate delivery would fail the size check.
        drainEvents();
        ASSERT_EQ(got.results.size(), 1u);
        EXPECT_FALSE(lookup.isPending());
        EXPECT_EQ(got.threads.at(0), std::this_thread::get_id());
        const HostLookupResult& r = got.results.at(0);
        if (c.address) {
            ASSERT_TRUE(r.ok()) << r.error->what();
            EXPECT_EQ(ipv4Text(r.address), *c.address);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error->what(), c.error);
            EXPECT_EQ(r.error->code(), c.errorCode);
            // A failed result carries address 0.
            EXPECT_EQ(r.address, 0u);
        }
        if (c.asksResolver) {
            EXPECT_EQ(names.asked(), std::vector<std::string>{c.host});
            // The resolver ran off the test's thread, while the callback ran on it.
            EXPECT_NE(names.threads().at(0), std::this_thread::get_id());
        } else {
            EXPECT_TRUE(names.asked().empty());
        }
    }
}

TEST(HostLookup, SystemResolverFindsLocalhost) {
    EXPECT_EQ(resolveHost("localhost"), htonl(INADDR_LOOPBACK));
    QObject context;
    Delivery got;
    HostLookup lookup = HostLookup::lookup("localhost", &context, got.callback());
    ASSERT_TRUE(waitFor([&] { return !got.results.empty(); }));
    ASSERT_TRUE(got.results.at(0).ok());
    EXPECT_EQ(ipv4Text(got.results.at(0).address), "127.0.0.1");
}

TEST(HostLookup, SystemResolverReportsAnUnknownName) {
    QObject context;
    Delivery got;
    HostLookup lookup = HostLookup::lookup("no-such-host.invalid", &context, got.callback());
    // The system resolver may take long to give up on an unknown name, hence the longer wait.
    ASSERT_TRUE(waitFor([&] { return !got.results.empty(); }, 60000));
    const HostLookupResult& r = got.results.at(0);
    ASSERT_FALSE(r.ok());
    // Not found, or "try again" on a machine without a name server.
    EXPECT_TRUE(r.error->code() == kHostNotFound || r.error->code() == kTryAgain)
        << r.error->code();
    // The message ends with the same code that code() returns, whichever of the two it is.
    EXPECT_EQ(r.error->what(),
              "WSocketResolveHost: Cannot convert host address 'no-such-host.invalid', Error #" +
                  std::to_string(r.error->code()));
}

TEST(HostLookup, LocalAddressFallsBackToLoopback) {
    const std::string name = localHostName();
    ASSERT_FALSE(name.empty());
    // With an answer for the machine's own name, that answer is used. Without one, the result
    // falls back to 127.0.0.1. The blocking call and lookupLocalAddress each ask once, so the name
    // appears twice in asked().
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        FakeNameServer names;
        if (known)
            names.answer(name, "192.0.2.9");
        const std::string expected = known ? "192.0.2.9" : "127.0.0.1";
        EXPECT_EQ(resolveLocalAddress(), expected);
        QObject context;
        Delivery got;
        HostLookup lookup = HostLookup::lookupLocalAddress(&context, got.callback());
        ASSERT_TRUE(waitFor([&] { return !got.results.empty(); }));
        ASSERT_TRUE(got.results.at(0).ok());
        EXPECT_EQ(ipv4Text(got.results.at(0).address), expected);
        EXPECT_EQ(names.asked(), (std::vector<std::string>{name, name}));
    }
}

// The three ways a caller can give up on a lookup.
enum class Ending { Cancel, DropHandle, DestroyContext };

// A name server that never answers: each way of giving up returns at once, without waiting
// for the blocked thread, and its late answer reaches nobody.
TEST(HostLookup, GivingUpOnAHangingLookupDropsItsAnswer) {
    for (const Ending ending : {Ending::Cancel, Ending::DropHandle, Ending::DestroyContext}) {
        SCOPED_TRACE(static_cast<int>(ending));
        FakeNameServer names;
        names.answer("slow.test", "192.0.2.1");
        // The answer is set, but hang keeps the lookup blocked inside the fake until release.
        names.hang("slow.test");
        auto context = std::make_unique<QObject>();
        Delivery got;
        HostLookup lookup = HostLookup::lookup("slow.test", context.get(), got.callback());
        // Gives up only once the worker is really blocked in the resolver.
        ASSERT_TRUE(names.waitUntilHanging(1));
        // Drains before giving up, so that nothing already queued can account for a missing
        // result.
        drainEvents();
        EXPECT_TRUE(lookup.isPending());
        switch (ending) {
        case Ending::Cancel:
            lookup.cancel();
            break;
        case Ending::DropHandle:
            // Assigning an empty handle destroys the old one, which must drop its lookup.
            lookup = HostLookup();
            break;
        case Ending::DestroyContext:
            // Destroying the context object ends the lookup tied to it.
            context.reset();
            break;
        }
        // In every case the handle stops reporting pending at once, without waiting for the
        // blocked worker.
        EXPECT_FALSE(lookup.isPending());
        // Lets the worker finish and send its answer, which must reach no callback.
        names.release();
        ASSERT_TRUE(names.waitUntilAnswered(1));
        // The answer leaves the worker after the resolver returned; give it every chance.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            drainEvents();
        }
        EXPECT_TRUE(got.results.empty());
    }
}

// The callback may start the next lookup on the same handle, as the start-up does.
TEST(HostLookup, CallbackCanReplaceItsOwnHandle) {
    FakeNameServer names;
    names.answer("first.test", "192.0.2.1");
    names.answer("second.test", "192.0.2.2");
    QObject context;
    std::vector<std::string> seen;
    HostLookup lookup;
    // The outer callback assigns a new lookup to the very handle whose delivery is running. The
    // second lookup must still start and report.
    lookup = HostLookup::lookup("first.test", &context, [&](const HostLookupResult& first) {
        seen.push_back(ipv4Text(first.address));
        lookup = HostLookup::lookup("second.test", &context, [&](const HostLookupResult& second) {
            seen.push_back(ipv4Text(second.address));
        });
    });
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    drainEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"192.0.2.1", "192.0.2.2"}));
    // Once both callbacks have run, the handle holds the finished second lookup and reports
    // nothing pending.
    EXPECT_FALSE(lookup.isPending());
}

} // namespace
} // namespace korvex
