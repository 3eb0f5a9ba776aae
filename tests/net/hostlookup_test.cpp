#include "net/hostlookup.h"

#include "net/socketerrors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <string>

namespace korvex {
namespace {

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const SocketError& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(HostLookup, DottedAddressesAndPortsNeedNoResolver) {
    EXPECT_EQ(resolveHost("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(resolveHost("127.0.0.1"), htonl(0x7F000001u));
    EXPECT_EQ(resolveHost("10.1.200.3"), htonl(0x0A01C803u));
    EXPECT_EQ(messageOf([] { resolveHost(""); }), "WSocketResolveHost: '' Invalid Hostname.");
    EXPECT_EQ(messageOf([] { resolveHost(std::string(256, 'a') + ".x"); }).substr(0, 21),
              "WSocketResolveHost: '");
    EXPECT_EQ(resolvePort("27097", "tcp"), 27097);
    EXPECT_EQ(resolvePort("0", "tcp"), 0);
}

} // namespace
} // namespace korvex
