#pragma once
// Name resolution for the sockets. Every lookup here blocks the calling thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// IPv4 address of a dotted address or host name, in network byte order. Host names are
// looked up blocking. Throws SocketError with the resolver's message.
std::uint32_t resolveHost(std::string_view host);
// Port number (host byte order) of a decimal port or a service name of `proto`.
// Throws SocketError.
std::uint16_t resolvePort(std::string_view port, std::string_view proto);

// The address of the local host name (gethostname, then an IPv4 lookup) as dotted text. A
// name without an IPv4 address gives the loopback address; throws SocketError only when the
// host name itself cannot be read.
std::string resolveLocalAddress();

} // namespace korvex
