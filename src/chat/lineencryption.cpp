/*
 * Derives the chat-line key from the session key and a granted length, and keeps only decrypted
 * lines that are commands. lineKey is the one place the length is bounded, so encryptLine and
 * decryptLineTo always agree on the key. decryptLine is decryptLineTo into a fresh string. The
 * file also checks nicks against the alphabet, overwrites the session key from the server's text
 * and words the strength notice.
 */
#include "chat/lineencryption.h"

#include "crypto/encryptedtext.h"

#include <algorithm>

namespace korvex {

std::string_view lineKey(std::int32_t keyLength, const SessionKeyBytes& key) {
    // The sign test comes before the cast to size_t, so a negative length gives 0 instead of
    // wrapping to a huge count.
    const std::size_t length =
        keyLength <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(keyLength), key.size());
    // The view points into key's own storage, so it stays valid only while key lives and is not
    // changed.
    return {reinterpret_cast<const char*>(key.data()), length};
}

std::string encryptLine(std::string_view line, std::int32_t keyLength, const SessionKeyBytes& key) {
    return encryptToText(line, lineKey(keyLength, key));
}

std::string decryptLine(std::string_view line, std::int32_t keyLength, const SessionKeyBytes& key) {
    std::string text;
    decryptLineTo(line, keyLength, key, text);
    return text;
}

void decryptLineTo(std::string_view line, std::int32_t keyLength, const SessionKeyBytes& key,
                   std::string& out) {
    decryptFromTextTo(line, lineKey(keyLength, key), out);
    // A decrypted text that does not begin with '/' is thrown away, so only command lines come
    // out.
    if (!out.empty() && out.front() != '/')
        out.clear();
}

bool isValidNick(std::string_view nick) {
    return std::all_of(nick.begin(), nick.end(),
                       [](char c) { return kValidNickChars.find(c) != std::string_view::npos; });
}

void applyKeyText(SessionKeyBytes& key, std::string_view keyText) {
    const std::size_t n = std::min(keyText.size(), key.size());
    for (std::size_t i = 0; i < n; ++i)
        key[i] = static_cast<std::uint8_t>(keyText[i]);
}

std::string encryptionNotice(std::int32_t level) {
    if (level < 1)
        return "** Encryption: off";
    // The strength in use: the line key never holds more than the session key's bytes.
    const auto bytes =
        std::min<std::int64_t>(level, static_cast<std::int64_t>(SessionKeyBytes{}.size()));
    return "** Encryption: " + std::to_string(bytes * 8) + " bit";
}

} // namespace korvex
