/*
 * Checks that BrowserStartup resolves the metaserver host given to start() and then the local
 * host. It must answer only through the Qt event loop, with exactly one callback. On success the
 * resolved address goes into the ServerBrowser; on failure an error text is reported and the
 * stored address is left alone. Each case builds a fresh transport, browser and startup, and
 * presets both addresses to kUnset so that any overwrite shows. It then pumps events until a
 * callback fires or ten seconds pass.
 */
#include "browser/browserstartup.h"

#include "browser/serverbrowser.h"
#include "fakedatagramtransport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::FakeDatagramTransport;

// Preset into both browser addresses, so a later comparison shows whether start() replaced them.
constexpr quint32 kUnset = 0x01020304;

struct Case {
    const char* metaServerHost;
    std::optional<quint32> metaServerIp; // host order; nothing: the lookup fails
    const char* errorPart;
};

TEST(BrowserStartupTest, LooksUpTheMetaServerThenTheLocalHost) {
    const std::vector<Case> cases = {
        {"10.0.0.5", 0x0A000005, ""},
        {"", std::nullopt, "Invalid Hostname."},
        {"10.0.0.300", std::nullopt, "Invalid IP address."},
    };
    for (const Case& c : cases) {
        FakeDatagramTransport transport;
        ServerBrowser browser(transport);
        browser.setMetaServerAddress(kUnset);
        browser.setLocalAddress(kUnset);
        QObject context;
        BrowserStartup startup(browser, &context);
        int found = 0;
        std::vector<std::string> errors;
        startup.start(
            c.metaServerHost, [&] { ++found; },
            [&](const std::string& error) { errors.push_back(error); });
        // Answers come through the event loop, never inside start().
        EXPECT_EQ(found + static_cast<int>(errors.size()), 0) << c.metaServerHost;
        const QDeadlineTimer deadline(10000);
        // found plus errors.size() stays zero until either callback has run. The deadline keeps a
        // lookup that never answers from hanging the test.
        while (found + errors.size() == 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        if (c.metaServerIp) {
            EXPECT_EQ(found, 1) << c.metaServerHost;
            EXPECT_TRUE(errors.empty()) << c.metaServerHost;
            EXPECT_TRUE(browser.isMetaServer(*c.metaServerIp)) << c.metaServerHost;
            // The local address, where requests go while the metaserver is loopback.
            browser.setMetaServerAddress(ServerBrowser::kLoopbackIpv4);
            // With the metaserver on loopback, destination() gives the local address. So differing
            // from kUnset proves that start() also stored the local host.
            EXPECT_NE(browser.destination().ipv4, kUnset) << "the local address was set too";
        } else {
            EXPECT_EQ(found, 0) << c.metaServerHost;
            ASSERT_EQ(errors.size(), 1u) << c.metaServerHost;
            EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << errors[0];
            EXPECT_TRUE(browser.isMetaServer(kUnset)) << "the metaserver address stays as it was";
        }
        EXPECT_FALSE(startup.isPending()) << c.metaServerHost;
    }
}

TEST(BrowserStartupTest, CancelledLookupsCallNothing) {
    FakeDatagramTransport transport;
    ServerBrowser browser(transport);
    QObject context;
    BrowserStartup startup(browser, &context);
    bool called = false;
    startup.start(
        "10.0.0.5", [&] { called = true; }, [&](const std::string&) { called = true; });
    startup.cancel();
    // The loop runs the full 200 ms rather than stopping early, so any answer still queued after
    // cancel() gets its chance to call back.
    const QDeadlineTimer deadline(200);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace korvex
