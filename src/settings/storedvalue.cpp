#include "settings/storedvalue.h"

#include "crypto/encryptedtext.h"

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
    return EncryptToText(plain, KeyText(key, keyLength));
}

std::string DecryptStoredValue(std::string_view stored, const std::uint8_t* key,
                               std::size_t keyLength) {
    return DecryptFromText(stored, KeyText(key, keyLength));
}

} // namespace korvex
