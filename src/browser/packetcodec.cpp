#include "browser/packetcodec.h"

#include "browser/bytereader.h"
#include "common/text.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace korvex {

namespace {

constexpr char kStartMark = 0x3C;
constexpr char kEndMarkByte = 0x3E;
constexpr std::string_view kListKey = "<";
constexpr std::string_view kRecordPacketName = "m";
// A length byte of 0 stands for a one-byte text holding that 0.
constexpr std::string_view kZeroLengthText("\0", 1);

constexpr std::int64_t kRadix = 255;
constexpr std::size_t kMaxText = 255;
constexpr std::size_t kMaxFields = 255;

constexpr std::string_view kGameName = "Trevane";
constexpr std::string_view kGameVersion = "1.1";

std::optional<std::string_view> readPacketText(ByteReader& in) {
    const auto length = in.readByte();
    if (!length)
        return std::nullopt;
    if (*length == 0)
        return kZeroLengthText;
    return in.readBytes(*length);
}

// The value of one field, whose type code has been read. Every value is delivered as text.
std::optional<std::string> readFieldValue(ByteReader& in, std::uint8_t type) {
    switch (type) {
    case 0x00:
    case 0x03: {
        const auto b = in.readByte();
        return b ? std::optional(std::to_string(*b)) : std::nullopt;
    }
    case 0x01:
    case 0x06: {
        const auto digits = in.readBytes(4);
        if (!digits)
            return std::nullopt;
        std::int64_t value = 0;
        for (std::size_t i = 4; i-- > 0;)
            value = value * kRadix + static_cast<std::uint8_t>((*digits)[i]);
        return std::to_string(value);
    }
    case 0x04: {
        const auto length = in.readByte(); // unlike a key, length 0 is the empty text
        const auto text = length ? in.readBytes(*length) : std::nullopt;
        return text ? std::optional(std::string(*text)) : std::nullopt;
    }
    case 0x3E: {
        const auto b = in.readBytes(1);
        return b ? std::optional(std::string(*b)) : std::nullopt;
    }
    default:
        return std::string(); // unknown type: nothing after the code belongs to it
    }
}

// A non-negative decimal key introduces a packet embedded right after its field.
bool isEmbeddedPacketKey(std::string_view key) {
    const auto number = parseInt32(key);
    return number && *number >= 0;
}

// Directory packet on the wire (counts and lengths are one unsigned byte):
//
//   packet   = %x3C name count 1*field [end]
//   name     = text
//   count    = byte            ; honoured only for a packet nested into a record (list element);
//                              ; other packets read fields until their bytes are used up
//   end      = %x00 %x3E %x00  ; where fields are read to the end, this is one more field:
//                              ; key 00, type 3E, value 00, matching no key
//   text     = %x00            ; read as the one-byte text 00
//            / len len(byte)   ; len 1..255
//   field    = list type value
//            / key type value [embedded]
//   key      = text
//   value    = byte            ; types 00, 03: the byte in decimal; type 3E: the byte itself
//            / 4byte           ; types 01, 06: b0 + 255*b1 + 255^2*b2 + 255^3*b3 in decimal
//            / len len(byte)   ; type 04, len 0..255
//            / ""              ; any other type: nothing after the code is consumed
//   list     = %x01 "<" text type value *element byte
//            ; the text is the list's name (unused), the value the number of elements;
//            ; the field's own type and value follow the skipped byte, under an empty key
//   element  = packet, ending at the first 00 3E after its first byte (and a 00 right after),
//              decoded into the record of the packet that holds the list
//   embedded = packet of exactly as many bytes as the field's value says, when the key is a
//              non-negative decimal; decoded as a packet of its own
//
// A packet that does not start with 3C, or that stands on its own and is not named "m", is
// skipped. Every read is checked against the bytes of the packet being read; running out of
// them, like an unreadable player score, ends the datagram: records already finished stay,
// unfinished ones are dropped.
class PacketDecoder final {
public:
    PacketDecoder(const DecodedFieldSink& onField, const DecodeLimits& limits)
        : m_onField(onField), m_limits(limits) {}

    DecodedDatagram decode(std::string_view bytes) {
        if (bytes.size() <= m_limits.maxBytes)
            decodePacket(bytes, nullptr, 0);
        return std::move(m_result);
    }

private:
    enum class Flow { Go, Stop };

    Flow stop() {
        m_result.stoppedEarly = true;
        return Flow::Stop;
    }

    // `into` is the record a list element adds to; a packet without one makes its own.
    Flow decodePacket(std::string_view bytes, ServerRecord* into, int depth) {
        ByteReader in(bytes);
        const auto start = in.readByte();
        if (!start || static_cast<char>(*start) != kStartMark)
            return Flow::Go;
        const auto name = readPacketText(in);
        if (!name)
            return stop();
        if (!into && *name != kRecordPacketName)
            return Flow::Go;

        ServerRecord made;
        ServerRecord& record = into ? *into : made;
        if (!into && m_recordsMade++ >= m_limits.maxRecords)
            return stop();

        const auto count = in.readByte();
        if (!count)
            return stop();
        int fieldsRead = 0;
        do {
            if (readField(in, record, depth) == Flow::Stop)
                return Flow::Stop;
            ++fieldsRead;
        } while (!in.atEnd() && (!into || fieldsRead < *count));

        if (!into && made.isServerEntry())
            m_result.servers.push_back(std::move(made));
        return Flow::Go;
    }

    Flow decodeNested(std::string_view bytes, ServerRecord* into, int depth) {
        if (depth >= m_limits.maxDepth)
            return Flow::Go; // too deep to be anything a metaserver sends: skipped
        return decodePacket(bytes, into, depth + 1);
    }

    Flow readField(ByteReader& in, ServerRecord& record, int depth) {
        const auto key = readPacketText(in);
        if (!key)
            return stop();
        std::string_view fieldKey = *key;

        if (fieldKey == kListKey) {
            if (!readPacketText(in)) // the list's name, unused
                return stop();
            const auto countType = in.readByte();
            if (!countType)
                return stop();
            const auto countText = readFieldValue(in, *countType);
            if (!countText)
                return stop();
            const std::int32_t elements = toInt32Or(*countText, -1);
            for (std::int32_t i = 0; i < elements; ++i) {
                const std::string_view rest = in.rest();
                const std::size_t length = findListElementLength(rest, 0);
                if (length == 0)
                    break; // nothing left: every further element would be empty
                if (decodeNested(rest.substr(0, length), &record, depth) == Flow::Stop)
                    return Flow::Stop;
                in.skip(length);
            }
            if (!in.skip(1))
                return stop();
            record.hasPlayerData = true;
            fieldKey = {};
        }

        const auto type = in.readByte();
        if (!type)
            return stop();
        const auto value = readFieldValue(in, *type);
        if (!value)
            return stop();
        if (m_onField)
            m_onField(DecodedField{depth, fieldKey, *value});
        if (!applyServerField(record, fieldKey, *value))
            return stop();

        if (isEmbeddedPacketKey(fieldKey)) {
            // A length that is not a positive number embeds nothing and skips nothing.
            const std::int32_t length = toInt32Or(*value, 0);
            if (length > 0) {
                const auto nested = in.readBytes(static_cast<std::size_t>(length));
                if (!nested)
                    return stop();
                return decodeNested(*nested, nullptr, depth);
            }
        }
        return Flow::Go;
    }

    const DecodedFieldSink& m_onField;
    const DecodeLimits m_limits;
    int m_recordsMade = 0;
    DecodedDatagram m_result;
};

void appendPacketText(std::string& out, std::string_view text) {
    const std::size_t length = std::min(text.size(), kMaxText);
    out.push_back(static_cast<char>(length));
    out.append(text.substr(0, length));
}

} // namespace

DecodedDatagram decodeDatagram(std::string_view bytes) {
    return decodeDatagram(bytes, DecodedFieldSink());
}

DecodedDatagram decodeDatagram(std::string_view bytes, const DecodedFieldSink& onField,
                               const DecodeLimits& limits) {
    return PacketDecoder(onField, limits).decode(bytes);
}

std::size_t findListElementLength(std::string_view bytes, std::size_t start) {
    if (start >= bytes.size())
        return 0;
    for (std::size_t i = start + 1; i < bytes.size(); ++i) {
        if (bytes[i] == kEndMarkByte && bytes[i - 1] == '\0') {
            const bool closingZero = i + 1 < bytes.size() && bytes[i + 1] == '\0';
            return i - start + 1 + (closingZero ? 1 : 0);
        }
    }
    return bytes.size() - start;
}

std::array<std::uint8_t, 4> encodePacketInteger(std::string_view decimal) {
    // Negative numbers have no radix-255 form; like text that is no number they send 0.
    std::int64_t value = std::max<std::int64_t>(toInt32Or(decimal, 0), 0);
    std::array<std::uint8_t, 4> digits{};
    for (std::uint8_t& digit : digits) {
        digit = static_cast<std::uint8_t>(value % kRadix);
        value /= kRadix;
    }
    return digits;
}

std::string encodeDirectoryPacket(std::string_view name, const std::vector<OutgoingField>& fields) {
    const std::size_t count = std::min(fields.size(), kMaxFields);
    std::string out;
    out.push_back(kStartMark);
    appendPacketText(out, name);
    out.push_back(static_cast<char>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const OutgoingField& field = fields[i];
        appendPacketText(out, field.key);
        if (field.type == OutgoingFieldType::Integer) {
            out.push_back(0x01);
            for (const std::uint8_t digit : encodePacketInteger(field.value))
                out.push_back(static_cast<char>(digit));
        } else {
            out.push_back(0x04);
            appendPacketText(out, field.value);
        }
    }
    out.append({'\0', kEndMarkByte, '\0'});
    return out;
}

std::string encodeServerListRequest() {
    return encodeDirectoryPacket(kRecordPacketName,
                                 {
                                     {"dh", OutgoingFieldType::Text, std::string(kGameName)},
                                     {"di", OutgoingFieldType::Text, std::string(kGameVersion)},
                                     {"c", OutgoingFieldType::Text, "mb"},
                                 });
}

std::string encodePlayerListRequest(std::string_view ip, std::string_view portText) {
    return encodeDirectoryPacket(kRecordPacketName,
                                 {
                                     {"dh", OutgoingFieldType::Text, std::string(kGameName)},
                                     {"di", OutgoingFieldType::Text, std::string(kGameVersion)},
                                     {"c", OutgoingFieldType::Text, "mh"},
                                     {"da", OutgoingFieldType::Text, std::string(ip)},
                                     {"db", OutgoingFieldType::Integer, std::string(portText)},
                                 });
}

} // namespace korvex
