/*
 * Encodes Base64 by packing each three input bytes into a 24-bit group and emitting four six-bit
 * indices, with "=" padding after a final one or two bytes. Decoding maps characters through a
 * table built at compile time, where any value of 64 or more cannot be data. It writes three bytes
 * per group into a buffer sized once, then shrinks the buffer to the bytes that count.
 */
#include "crypto/base64.h"

#include <array>
#include <cstdint>

namespace korvex {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
// kPad differs from kInvalid so the decoder can tell "=" from other bytes outside the alphabet;
// both are 64 or more, so either fails the data check.
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(kAlphabet[i])] = i;
    table[static_cast<std::uint8_t>('=')] = kPad;
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

} // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                                    (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                                    std::uint32_t{static_cast<std::uint8_t>(bytes[i + 2])};
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += kAlphabet[(group >> 6) & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
        if (rest == 2)
            group |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
        out += kAlphabet[group >> 18];
        out += kAlphabet[(group >> 12) & 0x3F];
        // One leftover byte gives two characters and "==", two leftover bytes give three
        // characters and "=".
        out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

// Groups of four alphabet characters give three bytes each. Only the last group may end
// in "=" (two bytes) or "==" (one byte); anything else rejects the whole text.
bool base64DecodeTo(std::string_view text, std::string& out) {
    out.clear();
    if (text.empty() || text.size() % 4 != 0)
        return false;
    // Written through a pointer into a buffer sized once: a received line is decoded each time.
    out.resize(text.size() / 4 * 3);
    char* to = out.data();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint8_t v[4];
        for (std::size_t k = 0; k < 4; ++k)
            v[k] = kDecode[static_cast<std::uint8_t>(text[i + k])];

        const bool last = i + 4 == text.size();
        std::size_t bytes = 3;
        // Padding is honoured only in the last group and only when it closes the group. An "="
        // anywhere else keeps kPad, as in "A=B=", and fails the check below.
        if (last && v[3] == kPad) {
            bytes = v[2] == kPad ? 1 : 2;
            v[3] = 0;
            if (v[2] == kPad)
                v[2] = 0;
        }
        // Each valid index fits in six bits, so the OR is 64 or more exactly when some character
        // was not data.
        if ((v[0] | v[1] | v[2] | v[3]) >= 64) {
            out.clear();
            return false;
        }
        const std::uint32_t group = (std::uint32_t{v[0]} << 18) | (std::uint32_t{v[1]} << 12) |
                                    (std::uint32_t{v[2]} << 6) | std::uint32_t{v[3]};
        // All three bytes are written even for a padded group. The buffer was sized for full
        // groups, so they fit, and advancing by only bytes lets the final resize drop the extra
        // ones.
        to[0] = static_cast<char>(group >> 16);
        to[1] = static_cast<char>((group >> 8) & 0xFF);
        to[2] = static_cast<char>(group & 0xFF);
        to += bytes;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

std::string base64Decode(std::string_view text) {
    std::string out;
    // The result needs no check: on failure base64DecodeTo has already left out empty.
    base64DecodeTo(text, out);
    return out;
}

} // namespace korvex
