/*
 * Wraps the text encryption helpers so that settings code can pass its key as a byte pointer and a
 * length. Both directions first turn the key bytes into a character view and then hand the work to
 * encryptToText or decryptFromText.
 */
#include "settings/storedvalue.h"

#include "crypto/encryptedtext.h"

namespace korvex {
namespace {

std::string_view keyText(const std::uint8_t* key, std::size_t keyLength) {
    // A null key becomes an empty view, and keyLength is then ignored.
    if (key == nullptr)
        return {};
    return {reinterpret_cast<const char*>(key), keyLength};
}

} // namespace

std::string encryptStoredValue(std::string_view plain, const std::uint8_t* key,
                               std::size_t keyLength) {
    return encryptToText(plain, keyText(key, keyLength));
}

std::string decryptStoredValue(std::string_view stored, const std::uint8_t* key,
                               std::size_t keyLength) {
    return decryptFromText(stored, keyText(key, keyLength));
}

} // namespace korvex
