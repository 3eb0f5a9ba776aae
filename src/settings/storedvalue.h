#pragma once
// The stored form of secret settings values: "#" + Base64(Blowfish(padded plain text)).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

inline constexpr std::size_t kSettingsKeyLength = 56;
using SettingsKeyBytes = std::array<std::uint8_t, kSettingsKeyLength>;

// The fixed key of the stored values. Changing it makes every saved password unreadable.
inline constexpr SettingsKeyBytes kSettingsKey = {
    0xea, 0xc5, 0x52, 0xc6, 0x5d, 0x25, 0x15, 0x0b, 0x7a, 0x1b, 0xbc, 0xaf, 0x80, 0x82,
    0x20, 0x54, 0x36, 0x5e, 0xe1, 0xc9, 0x6d, 0xf2, 0xc6, 0x6c, 0x71, 0xf2, 0x93, 0x25,
    0x43, 0xdd, 0x78, 0xa7, 0x77, 0x8d, 0xe6, 0xd4, 0x28, 0xea, 0xb1, 0xe2, 0x15, 0xd5,
    0x4b, 0x08, 0xd6, 0xe6, 0xfa, 0x73, 0x0f, 0xe2, 0x89, 0x2b, 0x26, 0xf4, 0x90, 0xf1,
};

// "#" followed by the Base64 of the encrypted text; "#" alone for an empty text. An empty key
// (keyLength 0) gives the empty text. Only the first keyLength bytes of key are used.
std::string encryptStoredValue(std::string_view plain, const std::uint8_t* key,
                               std::size_t keyLength);

// The plain text of a stored form; the empty text for anything not starting with "#",
// for malformed Base64 and for an empty key.
std::string decryptStoredValue(std::string_view stored, const std::uint8_t* key,
                               std::size_t keyLength);

} // namespace korvex
