#pragma once
// The metaserver's directory packets: decoding a received datagram into server records, and
// building the two requests the client sends.

#include "browser/serverrecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Larger datagrams are dropped unread by the receiving socket.
inline constexpr std::size_t kMaxDatagramSize = 5024;

struct DecodedDatagram final {
    // Completed server entries (command "mc"), in the order they were finished.
    std::vector<ServerRecord> servers;
    // Decoding stopped early (an unreadable score, or input cut short); what was finished
    // before that point is still in `servers`.
    bool stoppedEarly = false;
};

// Decodes one received datagram. Pure: no state is kept between calls.
DecodedDatagram decodeDatagram(std::string_view bytes);

// Radix-255 integer of the wire, low digit first; text that is not a number encodes 0.
std::array<std::uint8_t, 4> encodePacketInteger(std::string_view decimal);

// The server-list request (33 bytes) and the player-list request of one server.
std::string encodeServerListRequest();
std::string encodePlayerListRequest(std::string_view ip, std::string_view portText);

} // namespace korvex
