#pragma once
// A read cursor over bytes that checks the remaining length before every read, so a parser
// built on it cannot step outside the bytes it was given. A failed read moves nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

class ByteReader final {
public:
    explicit ByteReader(std::string_view bytes) : m_bytes(bytes) {}

    std::size_t position() const { return m_pos; }
    std::size_t size() const { return m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    bool atEnd() const { return m_pos >= m_bytes.size(); }

    std::optional<std::uint8_t> readByte() {
        if (atEnd())
            return std::nullopt;
        return static_cast<std::uint8_t>(m_bytes[m_pos++]);
    }

    // The next `count` bytes as a view into the input.
    std::optional<std::string_view> readBytes(std::size_t count) {
        if (count > remaining())
            return std::nullopt;
        const std::string_view part = m_bytes.substr(m_pos, count);
        m_pos += count;
        return part;
    }

    bool skip(std::size_t count) { return readBytes(count).has_value(); }

    // Everything from the cursor on, without moving it.
    std::string_view rest() const { return m_bytes.substr(m_pos); }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

} // namespace korvex
