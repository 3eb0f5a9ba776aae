#pragma once
// Encrypted chat lines ("#" + Base64 of the Blowfish-ECB encryption of the padded line, keyed
// with the first sessionKeyLength() bytes of the session key), the session key update and the
// nickname alphabet.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

using SessionKeyBytes = std::array<std::uint8_t, 56>;

// Line key: the first keyLength bytes; all 56 for 56 or more; empty for 0 or less.
std::string_view lineKey(std::int32_t keyLength, const SessionKeyBytes& key);

// "#" + Base64(Blowfish(line)); empty when the line key is empty; an empty line gives "#".
std::string encryptLine(std::string_view line, std::int32_t keyLength, const SessionKeyBytes& key);
// The decrypted command line, or empty unless the line is "#"-marked, the key is not empty
// and the plain text begins with "/".
std::string decryptLine(std::string_view line, std::int32_t keyLength, const SessionKeyBytes& key);
// The same into a buffer the caller keeps (no allocation per line once it has grown); line
// must not point into out.
void decryptLineTo(std::string_view line, std::int32_t keyLength, const SessionKeyBytes& key,
                   std::string& out);

inline constexpr std::string_view kValidNickChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_^";
bool isValidNick(std::string_view nick); // the empty nick is valid

// The server's key text overwrites the first min(length, 56) bytes; the rest keep their value.
void applyKeyText(SessionKeyBytes& key, std::string_view keyText);

// The notice written when the server grants a strength (in key bytes): the bits in use, so a
// grant above 56 bytes shows 448.
std::string encryptionNotice(std::int32_t level);

} // namespace korvex
