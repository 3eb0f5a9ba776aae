#pragma once
// The metaserver's directory packets: decoding a received datagram into server records, and
// building the two requests the client sends.

#include "browser/serverrecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Larger datagrams are dropped unread by the receiving socket.
inline constexpr std::size_t kMaxDatagramSize = 5024;

struct DecodedDatagram final {
    // Completed server entries (command "mc"), in the order they were finished.
    std::vector<ServerRecord> servers;
    // Decoding stopped early (an unreadable score, input cut short, or more records than the
    // limit); what was finished before that point is still in `servers`.
    bool stoppedEarly = false;
};

// Bounds on what one datagram may cost; the defaults are far above anything a metaserver
// sends. Input longer than `maxBytes` is not decoded at all.
struct DecodeLimits final {
    std::size_t maxBytes = kMaxDatagramSize;
    // Nesting levels below the datagram's own packet; deeper packets are skipped unread.
    int maxDepth = 16;
    // Records made (server entries or not); decoding stops early when one more is needed.
    int maxRecords = 512;
};

// One decoded field as the field rule receives it. `depth` is 0 for the datagram's own packet
// and grows by one per nested packet. The views are valid only during the call.
struct DecodedField final {
    int depth = 0;
    std::string_view key;
    std::string_view value;
};
using DecodedFieldSink = std::function<void(const DecodedField&)>;

// Decodes one received datagram. Pure: no state is kept between calls.
DecodedDatagram decodeDatagram(std::string_view bytes);
// The same, reporting every decoded field to `onField` (may be empty) before it is applied.
DecodedDatagram decodeDatagram(std::string_view bytes, const DecodedFieldSink& onField,
                               const DecodeLimits& limits = {});

// Length of the list element that starts at `start`: up to and including the first 00 3E after
// its first byte, plus a following 00; the rest of `bytes` when there is no such pair.
std::size_t findListElementLength(std::string_view bytes, std::size_t start);

// Radix-255 integer of the wire, low digit first; text that is not a number encodes 0.
std::array<std::uint8_t, 4> encodePacketInteger(std::string_view decimal);

// A field of a packet the client builds. Text values travel as they are, integer values are
// decimal text sent as a radix-255 integer.
enum class OutgoingFieldType { Text, Integer };
struct OutgoingField final {
    std::string key;
    OutgoingFieldType type = OutgoingFieldType::Text;
    std::string value;
};

// One directory packet of plain fields. Names, keys and text values longer than 255 bytes are
// cut to 255, and only the first 255 fields are written; an empty name or key is written as
// length 0, which the decoder reads back as one byte 0.
std::string encodeDirectoryPacket(std::string_view name, const std::vector<OutgoingField>& fields);

// The server-list request (33 bytes) and the player-list request of one server.
std::string encodeServerListRequest();
std::string encodePlayerListRequest(std::string_view ip, std::string_view portText);

} // namespace korvex
