#include "settings/storedvalue.h"

#include "crypto/base64.h"
#include "crypto/blowfish.h"

namespace korvex {
namespace {

std::string_view KeyText(const std::uint8_t* key, std::size_t keyLength) {
    if (key == nullptr)
        return {};
    return {reinterpret_cast<const char*>(key), keyLength};
}

} // namespace

std::string EncryptStoredValue(std::string_view plain, const std::uint8_t* key,
                               std::size_t keyLength) {
    const std::string_view keyText = KeyText(key, keyLength);
    if (keyText.empty())
        return {};
    std::string cipher(plain);
    BlowfishEncryptString(cipher, keyText);
    return "#" + Base64Encode(cipher);
}

std::string DecryptStoredValue(std::string_view stored, const std::uint8_t* key,
                               std::size_t keyLength) {
    if (stored.empty() || stored.front() != '#')
        return {};
    const std::string_view keyText = KeyText(key, keyLength);
    if (keyText.empty())
        return {};
    std::string plain = Base64Decode(stored.substr(1));
    BlowfishDecryptString(plain, keyText);
    return plain;
}

} // namespace korvex
