#pragma once
// Directory packets as the metaserver writes and reads them. Pure functions over bytes, so the
// tests can check them without a socket.
//
//   packet  = 3C text(name) count:1 field* 00 3E 00
//   text    = length:1 byte*length            (1..255 bytes)
//   field   = text(key) type:1 value
//   value   = 00|03: one byte  01|06: four radix-255 digits, lowest first
//             04: text (length 0 allowed)     3E: one byte     other: nothing
//   list    = text("<") text(list name) type value(E) packet*E 00 3E 00   (one field)
//   embed   = text(decimal index) type value(B) then B bytes of a packet  (one field)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::devserver {

inline constexpr std::size_t kMaxDatagramSize = 5024;            // the client drops anything longer
inline constexpr std::uint64_t kLargestWireInteger = 4244897280; // FF FF FF FF

enum class FieldType : std::uint8_t {
    Byte = 0x00,
    Integer = 0x01,
    OtherByte = 0x03,
    Text = 0x04,
    OtherInteger = 0x06,
};

// Radix 255, lowest digit first. Values up to 255^4 - 1 use the digits 0..254 only; larger
// ones (up to kLargestWireInteger, above it clamped) need the digit 255, as negative scores do.
std::array<std::uint8_t, 4> encodeWireInteger(std::uint64_t value);
std::uint64_t decodeWireInteger(const std::uint8_t* digits);

// A score as the game puts it on the wire: a negative score s as 4244897281 + s, which the
// client's score rule turns back into s.
std::uint64_t scoreOnWire(std::int32_t score);

// True when the bytes hold 00 3E anywhere after their first byte. A list element is cut at
// the first such pair, so an element may hold it only in its own end mark.
bool holdsEndPairAfterFirstByte(std::string_view bytes);

class PacketWriter final {
public:
    explicit PacketWriter(std::string_view name);

    // Keys, names and text values are cut to 255 bytes; the field count stops at 255.
    void addText(std::string_view key, std::string_view value);
    void addInteger(std::string_view key, std::uint64_t value, FieldType type = FieldType::Integer);
    void addByte(std::string_view key, std::uint8_t value, FieldType type = FieldType::Byte);
    // Number in the chosen type: bytes and texts for small values, integers for the rest.
    void addNumber(std::string_view key, std::uint64_t value, FieldType type);
    // A "<" field: the element count, the finished element packets, a closing end mark.
    void addList(std::string_view listName, const std::vector<std::string>& elements);
    // An embedded packet under the next decimal key ("0", "1", ...), its length an integer.
    void addEmbedded(std::string_view packet);

    // Bytes of the finished packet if it were finished now.
    std::size_t finishedSize() const { return m_bytes.size() + 3; }
    // Bytes one more embedded packet of this length would add.
    std::size_t embeddedCost(std::size_t packetLength) const;
    std::string finish();

private:
    void putText(std::string_view text);
    void countField();

    std::string m_bytes;
    std::size_t m_countOffset = 0;
    int m_fields = 0;
    int m_embedded = 0;
};

// A request as the client sends it: a flat packet named "m".
struct MetaRequest final {
    std::string command; // "c" or "CMD": "mb" server list, "mh" player list
    std::string game;    // "dh"
    std::string version; // "di"
    std::string address; // "da"
    std::string port;    // "db", as decimal text whatever its wire type
};

// Nothing when the bytes are not a well-formed flat packet named "m": the start mark, the
// name, then as many fields as the count says, every one inside the datagram. Lists and
// embedded packets have no place in a request. Bytes after the last counted field are ignored.
std::optional<MetaRequest> readMetaRequest(std::string_view datagram);

} // namespace korvex::devserver
