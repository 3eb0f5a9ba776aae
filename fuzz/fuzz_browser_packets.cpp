// Metaserver datagrams through the packet decoder and the server field rule, plus a round trip
// through the request encoders.
//
// 1. The whole input is decoded as a received datagram; the decoded fields and servers are
//    checked against the decoder's bounds, and a second decode must give the same result.
// 2. The input is read again as fields for the encoder, each
//      type (1 byte: even text, odd integer), key length, key, value length, value
//    and the packet built from them must decode to exactly those fields, and to the server that
//    the field rule makes of them. A player-list request built from the first two values must
//    decode to its five fields.

#include "browser/packetcodec.h"
#include "browser/serverrecord.h"
#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace korvex;

struct Field {
    int depth;
    std::string key;
    std::string value;
    bool operator==(const Field&) const = default;
};
using Trace = std::vector<Field>;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Decoded {
    Trace trace;
    DecodedDatagram result;
};

Decoded decodeTraced(std::string_view bytes) {
    Decoded d;
    d.result = decodeDatagram(bytes, [&](const DecodedField& f) {
        d.trace.push_back({f.depth, std::string(f.key), std::string(f.value)});
    });
    return d;
}

const Field kEndMarkField{0, std::string(1, '\0'), std::string(1, '\0')};

void checkReceived(std::string_view bytes) {
    const DecodeLimits limits;
    const Decoded d = decodeTraced(bytes);
    if (bytes.size() > limits.maxBytes && (!d.trace.empty() || !d.result.servers.empty()))
        fail("an oversize datagram was decoded");
    for (const Field& f : d.trace) {
        if (f.depth < 0 || f.depth > limits.maxDepth)
            fail("field outside the nesting bound");
        if (f.key.size() > 255 || f.value.size() > 255)
            fail("key or value longer than a length byte allows");
    }
    if (d.result.servers.size() > static_cast<std::size_t>(limits.maxRecords))
        fail("more servers than the record bound");
    for (const ServerRecord& r : d.result.servers) {
        if (!r.isServerEntry())
            fail("a record that is no server entry was kept");
    }
    const DecodedDatagram again = decodeDatagram(bytes);
    if (again.servers != d.result.servers || again.stoppedEarly != d.result.stoppedEarly)
        fail("decoding the same bytes twice differed");
}

// The decimal text the decoder gives back for an integer field built from `text`.
std::string decodedInteger(std::string_view text) {
    return std::to_string(std::max<std::int32_t>(toInt32Or(text, 0), 0));
}

// Keys that would make the decoder read nested packets, and the empty key, which reads back as
// one byte 0, do not round-trip as plain fields.
bool isPlainKey(std::string_view key) {
    if (key.empty() || key == "<")
        return false;
    const auto number = parseInt32(key);
    return !(number && *number >= 0);
}

struct Cursor {
    std::string_view bytes;
    std::size_t pos = 0;
    bool take(std::size_t n, std::string_view& out) {
        if (n > bytes.size() - pos)
            return false;
        out = bytes.substr(pos, n);
        pos += n;
        return true;
    }
    bool takeByte(std::uint8_t& out) {
        std::string_view b;
        if (!take(1, b))
            return false;
        out = static_cast<std::uint8_t>(b[0]);
        return true;
    }
};

std::vector<OutgoingField> fieldsFrom(std::string_view bytes) {
    std::vector<OutgoingField> fields;
    Cursor in{bytes};
    std::size_t encodedSize = 4 + 3; // start mark, name "m", count, end mark
    while (fields.size() < 255) {
        std::uint8_t type = 0, keyLength = 0, valueLength = 0;
        std::string_view key, value;
        if (!in.takeByte(type) || !in.takeByte(keyLength) || !in.take(keyLength, key) ||
            !in.takeByte(valueLength) || !in.take(valueLength, value))
            break;
        if (!isPlainKey(key))
            continue;
        const bool integer = (type & 1) != 0;
        const std::size_t size = 1 + key.size() + 1 + (integer ? 4 : 1 + value.size());
        if (encodedSize + size > kMaxDatagramSize)
            break;
        encodedSize += size;
        fields.push_back({std::string(key),
                          integer ? OutgoingFieldType::Integer : OutgoingFieldType::Text,
                          std::string(value)});
    }
    return fields;
}

void checkRoundTrip(std::string_view bytes) {
    const std::vector<OutgoingField> fields = fieldsFrom(bytes);
    const std::string packet = encodeDirectoryPacket("m", fields);
    if (packet.size() > kMaxDatagramSize)
        fail("the encoder outgrew the size the fields were chosen for");

    // What the decoder must report, and the record the field rule makes of the same fields.
    Trace expected;
    ServerRecord record;
    bool refused = false;
    for (const OutgoingField& f : fields) {
        const std::string value =
            f.type == OutgoingFieldType::Integer ? decodedInteger(f.value) : f.value;
        expected.push_back({0, f.key, value});
        if (!applyServerField(record, f.key, value)) {
            refused = true;
            break;
        }
    }
    if (!refused)
        expected.push_back(kEndMarkField);

    const Decoded d = decodeTraced(packet);
    if (d.trace != expected)
        fail("encoded fields did not decode to themselves");
    if (d.result.stoppedEarly != refused)
        fail("stoppedEarly does not match the field rule's refusal");
    const bool kept = !refused && record.isServerEntry();
    if (d.result.servers.size() != (kept ? 1u : 0u) || (kept && d.result.servers[0] != record))
        fail("the decoded server differs from the field rule's record");

    const std::string ip = fields.size() > 0 ? fields[0].value.substr(0, 255) : std::string();
    const std::string port = fields.size() > 1 ? fields[1].value : std::string();
    const Trace request = {{0, "dh", "Trevane"},
                           {0, "di", "1.1"},
                           {0, "c", "mh"},
                           {0, "da", ip},
                           {0, "db", decodedInteger(port)},
                           kEndMarkField};
    const Decoded r = decodeTraced(encodePlayerListRequest(ip, port));
    if (r.trace != request || !r.result.servers.empty() || r.result.stoppedEarly)
        fail("the player-list request did not decode to its fields");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkReceived(bytes);
    checkRoundTrip(bytes);
    return 0;
}
