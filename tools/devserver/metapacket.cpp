/*
 * Builds and parses the binary directory packets laid out in metapacket.h. PacketWriter appends a
 * start mark, the name and a placeholder count byte; each add call then writes one field and
 * rewrites that count byte in place, and finish appends the end mark and hands over the bytes.
 * readMetaRequest goes the other way through ByteCursor, which refuses any read past the datagram,
 * and keeps only the fields a request needs. Both directions use the four-digit radix-255 integers
 * of encodeWireInteger and decodeWireInteger.
 */
#include "metapacket.h"

#include <algorithm>

namespace korvex::devserver {

namespace {

// Digit i weighs 255^i. With every digit at 255 the sum is 255 * (1 + 255 + 65025 + 16581375) =
// 4244897280, which is kLargestWireInteger.
constexpr std::uint64_t kDigitWeights[4] = {1, 255, 255 * 255, 255ull * 255 * 255};
constexpr std::size_t kMaxText = 255;
constexpr int kMaxFields = 255;

// Keys made only of digits are the keys of embedded packets; an empty key is not decimal.
bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Forward reader that checks the remaining length before every read.
class ByteCursor final {
public:
    explicit ByteCursor(std::string_view bytes) : m_bytes(bytes) {}

    // m_pos only moves when the bytes are there, so it never passes m_bytes.size() and the
    // subtraction in take cannot wrap.
    std::optional<std::uint8_t> byte() {
        if (m_pos >= m_bytes.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(m_bytes[m_pos++]);
    }
    std::optional<std::string_view> take(std::size_t count) {
        if (m_bytes.size() - m_pos < count)
            return std::nullopt;
        const std::string_view part = m_bytes.substr(m_pos, count);
        m_pos += count;
        return part;
    }
    // A length byte of 0 stands for the one-character text of code 0.
    std::optional<std::string> text() {
        const std::optional<std::uint8_t> length = byte();
        if (!length)
            return std::nullopt;
        if (*length == 0)
            return std::string(1, '\0');
        const std::optional<std::string_view> bytes = take(*length);
        return bytes ? std::optional<std::string>(std::string(*bytes)) : std::nullopt;
    }
    // A value of the given type as decimal or raw text; types without a value give "".
    std::optional<std::string> value(std::uint8_t type) {
        switch (type) {
        case 0x00:
        case 0x03: {
            const std::optional<std::uint8_t> b = byte();
            return b ? std::optional<std::string>(std::to_string(*b)) : std::nullopt;
        }
        case 0x01:
        case 0x06: {
            const std::optional<std::string_view> digits = take(4);
            if (!digits)
                return std::nullopt;
            return std::to_string(
                decodeWireInteger(reinterpret_cast<const std::uint8_t*>(digits->data())));
        }
        case 0x04: {
            const std::optional<std::uint8_t> length = byte();
            if (!length)
                return std::nullopt;
            const std::optional<std::string_view> bytes = take(*length);
            return bytes ? std::optional<std::string>(std::string(*bytes)) : std::nullopt;
        }
        case 0x3E: {
            const std::optional<std::string_view> one = take(1);
            return one ? std::optional<std::string>(std::string(*one)) : std::nullopt;
        }
        default:
            return std::string();
        }
    }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

// Example: 300 gives 0 for the two high digits, then min(255, 300 / 255) = 1 leaving 45, so the
// digits are 45, 1, 0, 0. Any value above kLargestWireInteger encodes as 255, 255, 255, 255.
std::array<std::uint8_t, 4> encodeWireInteger(std::uint64_t value) {
    value = std::min(value, kLargestWireInteger);
    std::array<std::uint8_t, 4> digits{};
    // Highest digit first, each at most 255: below 255^4 this is plain radix 255.
    for (int i = 3; i >= 0; --i) {
        const std::uint64_t digit = std::min<std::uint64_t>(255, value / kDigitWeights[i]);
        digits[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(digit);
        value -= digit * kDigitWeights[i];
    }
    return digits;
}

// Reads exactly four bytes; the caller must have checked they exist, as ByteCursor::value does
// with take(4).
std::uint64_t decodeWireInteger(const std::uint8_t* digits) {
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i)
        value += digits[i] * kDigitWeights[i];
    return value;
}

std::uint64_t scoreOnWire(std::int32_t score) {
    if (score >= 0)
        return static_cast<std::uint64_t>(score);
    // 4244897281 is kLargestWireInteger + 1, so -1 becomes 4244897280, the all-255 digits.
    return static_cast<std::uint64_t>(4244897281ll + score);
}

// Starts at index 1 so a pair whose 00 is the first byte is never seen; an empty or one-byte input
// gives false.
bool holdsEndPairAfterFirstByte(std::string_view bytes) {
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        if (bytes[i] == '\x3E' && bytes[i - 1] == '\0')
            return true;
    }
    return false;
}

// Start mark, name, then a count byte at m_countOffset that countField rewrites after every field.
PacketWriter::PacketWriter(std::string_view name) {
    m_bytes.push_back('\x3C');
    putText(name);
    m_countOffset = m_bytes.size();
    m_bytes.push_back('\0');
}

void PacketWriter::putText(std::string_view text) {
    // An empty text still writes a length byte of 0, which ByteCursor::text would read back as a
    // single NUL.
    text = text.substr(0, kMaxText);
    m_bytes.push_back(static_cast<char>(text.size()));
    m_bytes.append(text);
}

void PacketWriter::countField() {
    // The count stays at 255 even when more fields are appended after it.
    m_fields = std::min(m_fields + 1, kMaxFields);
    m_bytes[m_countOffset] = static_cast<char>(m_fields);
}

void PacketWriter::addText(std::string_view key, std::string_view value) {
    putText(key);
    m_bytes.push_back(static_cast<char>(FieldType::Text));
    putText(value);
    countField();
}

void PacketWriter::addInteger(std::string_view key, std::uint64_t value, FieldType type) {
    putText(key);
    m_bytes.push_back(static_cast<char>(type));
    for (const std::uint8_t digit : encodeWireInteger(value))
        m_bytes.push_back(static_cast<char>(digit));
    countField();
}

void PacketWriter::addByte(std::string_view key, std::uint8_t value, FieldType type) {
    putText(key);
    m_bytes.push_back(static_cast<char>(type));
    m_bytes.push_back(static_cast<char>(value));
    countField();
}

// Byte types fall back to a plain Integer field when the value exceeds 255: addNumber("x", 300,
// FieldType::Byte) writes type 01 with digits 45, 1, 0, 0.
void PacketWriter::addNumber(std::string_view key, std::uint64_t value, FieldType type) {
    switch (type) {
    case FieldType::Byte:
    case FieldType::OtherByte:
        if (value <= 255) {
            addByte(key, static_cast<std::uint8_t>(value), type);
            return;
        }
        break;
    case FieldType::Text:
        addText(key, std::to_string(value));
        return;
    case FieldType::Integer:
    case FieldType::OtherInteger:
        addInteger(key, value, type);
        return;
    }
    addInteger(key, value);
}

// The elements are appended raw, so each must already be a finished packet; the whole list counts
// as one field.
void PacketWriter::addList(std::string_view listName, const std::vector<std::string>& elements) {
    putText("<");
    putText(listName);
    if (elements.size() <= 255) {
        m_bytes.push_back(static_cast<char>(FieldType::Byte));
        m_bytes.push_back(static_cast<char>(elements.size()));
    } else {
        m_bytes.push_back(static_cast<char>(FieldType::Integer));
        for (const std::uint8_t digit : encodeWireInteger(elements.size()))
            m_bytes.push_back(static_cast<char>(digit));
    }
    for (const std::string& element : elements)
        m_bytes.append(element);
    m_bytes.append("\0\x3E\0", 3);
    countField();
}

// Key length byte, decimal key, type byte, four integer digits, then the packet; for the tenth
// packet (index 9) that is 1 + 1 + 1 + 4 + length.
std::size_t PacketWriter::embeddedCost(std::size_t packetLength) const {
    return 1 + std::to_string(m_embedded).size() + 1 + 4 + packetLength;
}

void PacketWriter::addEmbedded(std::string_view packet) {
    // The index advances even if the count byte has already stopped at 255.
    addInteger(std::to_string(m_embedded++), packet.size());
    m_bytes.append(packet);
}

// The bytes are moved out, not copied; finishedSize counts these three end-mark bytes in advance.
std::string PacketWriter::finish() {
    m_bytes.append("\0\x3E\0", 3);
    return std::move(m_bytes);
}

std::optional<MetaRequest> readMetaRequest(std::string_view datagram) {
    ByteCursor in(datagram);
    // A missing byte or name compares unequal, so a truncated datagram fails here too.
    if (in.byte() != std::optional<std::uint8_t>(0x3C) || in.text() != "m")
        return std::nullopt;
    const std::optional<std::uint8_t> count = in.byte();
    if (!count)
        return std::nullopt;
    MetaRequest request;
    // Fields are read strictly in order, so one bad field rejects the whole datagram; unknown keys
    // are read and skipped, and a repeated key keeps its last value.
    for (int i = 0; i < *count; ++i) {
        const std::optional<std::string> key = in.text();
        const std::optional<std::uint8_t> type = key ? in.byte() : std::nullopt;
        // "<" marks a list and decimal keys mark embedded packets, neither of which a request may
        // hold.
        if (!type || *key == "<" || isDecimal(*key))
            return std::nullopt;
        const std::optional<std::string> value = in.value(*type);
        if (!value)
            return std::nullopt;
        if (*key == "c" || *key == "CMD")
            request.command = *value;
        else if (*key == "dh")
            request.game = *value;
        else if (*key == "di")
            request.version = *value;
        else if (*key == "da")
            request.address = *value;
        else if (*key == "db")
            request.port = *value;
    }
    return request;
}

} // namespace korvex::devserver
