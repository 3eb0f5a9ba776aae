#include "net/hostlookup.h"

#include "net/socketerrors.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>

namespace korvex {

namespace {

constexpr std::size_t kMaxHostLength = 256;

bool allOf(std::string_view s, std::string_view allowed) {
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

// Strict dotted quad: four decimal parts of 1..3 digits, each at most 255.
bool parseDottedQuad(std::string_view s, std::uint32_t& hostOrder) {
    std::uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (s.empty() || s.front() != '.')
                return false;
            s.remove_prefix(1);
        }
        const std::size_t digits = std::min(s.find('.'), s.size());
        if (digits == 0 || digits > 3)
            return false;
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + digits, value);
        if (ec != std::errc() || ptr != s.data() + digits || value > 255)
            return false;
        result = (result << 8) | value;
        s.remove_prefix(digits);
    }
    if (!s.empty())
        return false;
    hostOrder = result;
    return true;
}

int resolverError(int gaiError) {
    switch (gaiError) {
    case EAI_NONAME:
        return kHostNotFound;
    case EAI_AGAIN:
        return kTryAgain;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return kNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return kNoData;
#endif
    default:
        return kNoRecovery;
    }
}

} // namespace

std::uint32_t resolveHost(std::string_view host) {
    const std::string text(host);
    if (host.empty() || host.size() > kMaxHostLength || host.find('\0') != std::string_view::npos)
        throw SocketError("WSocketResolveHost: '" + text + "' Invalid Hostname.");
    if (allOf(host, "0123456789.") && host.find('.') != std::string_view::npos) {
        std::uint32_t address = 0;
        if (!parseDottedQuad(host, address))
            throw SocketError("WSocketResolveHost: '" + text + "' Invalid IP address.");
        return htonl(address);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(text.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        const int code = rc != 0 ? resolverError(rc) : kNoData;
        throw SocketError("WSocketResolveHost: Cannot convert host address '" + text +
                              "', Error #" + std::to_string(code),
                          code);
    }
    std::uint32_t address = 0;
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            address = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

std::uint16_t resolvePort(std::string_view port, std::string_view proto) {
    const std::string text(port);
    if (allOf(port, "0123456789")) {
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec == std::errc() && ptr == port.data() + port.size() && value <= 65535)
            return static_cast<std::uint16_t>(value);
        throw SocketError("WSocketResolvePort: Cannot convert port '" + text + "', Error #10022",
                          10022);
    }
    const std::string protoName(proto);
    const servent* service = port.find('\0') == std::string_view::npos
                                 ? ::getservbyname(text.c_str(), protoName.c_str())
                                 : nullptr;
    if (service == nullptr)
        throw SocketError("WSocketResolvePort: Cannot convert port '" + text + "', Error #" +
                              std::to_string(kNoData),
                          kNoData);
    return ntohs(static_cast<std::uint16_t>(service->s_port));
}

std::string resolveLocalAddress() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw SocketError("gethostname: Cannot get the local host name",
                          socketErrorFromErrno(errno));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name, nullptr, &hints, &found);
    // Many Linux machines have a host name that no resolver knows; the chat does not need the
    // address, so a missing one must not stop the connect or the start-up.
    if (rc != 0 || found == nullptr)
        return "127.0.0.1";
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    return text;
}

} // namespace korvex
