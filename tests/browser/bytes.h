#pragma once
// Byte strings for the codec tests, written the way packets are read in a hex dump.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvex::testbytes {

// "3C 01 6D" -> the three bytes; blanks are ignored.
inline std::string hex(std::string_view text) {
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    std::string out;
    int high = -1;
    for (const char c : text) {
        if (c == ' ')
            continue;
        if (high < 0) {
            high = nibble(c);
        } else {
            out.push_back(static_cast<char>(high * 16 + nibble(c)));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string byte(int value) {
    return std::string(1, static_cast<char>(value));
}

// A length-prefixed text as used for names, keys and text values.
inline std::string lp(std::string_view text) {
    return byte(static_cast<int>(text.size())) + std::string(text);
}

inline std::string textField(std::string_view key, std::string_view value) {
    return lp(key) + hex("04") + lp(value);
}

// `digits` are the four radix-255 bytes in hex, low digit first.
inline std::string intField(std::string_view key, std::string_view digits) {
    return lp(key) + hex("01") + hex(digits);
}

inline const std::string kEndMark = hex("00 3E 00");

// A whole packet: start mark, name, field count, the fields' bytes and the end mark.
inline std::string packet(std::string_view name, int count, const std::string& fields) {
    return hex("3C") + lp(name) + byte(count) + fields + kEndMark;
}

// An embedded packet field: the key, the packet's length as a one-byte value, the packet.
inline std::string embedded(std::string_view key, const std::string& inner) {
    return lp(key) + hex("00") + byte(static_cast<int>(inner.size())) + inner;
}

} // namespace korvex::testbytes
