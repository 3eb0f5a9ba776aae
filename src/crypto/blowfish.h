#pragma once
// Blowfish (16 rounds, standard constants) in ECB mode over byte strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

enum class BlowfishDirection { Encrypt, Decrypt };

// Keyed cipher state. Building it runs the full key schedule (521 block encryptions),
// so callers that reuse a key should reuse the state.
class BlowfishKey final {
public:
    // An empty key gives an unusable state whose block functions leave the data as it is.
    explicit BlowfishKey(std::string_view key); // 1 to 56 bytes; longer keys use the first 56
    void encryptBlocks(std::uint8_t* data, std::size_t length) const; // whole 8-byte blocks only
    void decryptBlocks(std::uint8_t* data, std::size_t length) const;

private:
    void encryptPair(std::uint32_t& left, std::uint32_t& right) const;
    void decryptPair(std::uint32_t& left, std::uint32_t& right) const;

    std::uint32_t m_p[18];
    std::uint32_t m_s[4][256];
    bool m_valid = false;
};

// Transforms the whole 8-byte blocks of buf in place; a trailing partial block stays as it is.
// The keyed state is cached per key, so repeated calls with one key cost no key schedule.
// With an empty key this and the two string functions below leave their data untouched.
void blowfishCrypt(std::uint8_t* buf, std::size_t length, BlowfishDirection direction,
                   std::string_view key);

// Pads with 1..8 bytes of the pad count, then encrypts. Empty stays empty.
void blowfishEncryptString(std::string& text, std::string_view key);
// Decrypts, then removes the padding only when it is well formed.
void blowfishDecryptString(std::string& text, std::string_view key);

} // namespace korvex
