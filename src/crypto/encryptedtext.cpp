#include "crypto/encryptedtext.h"

#include "crypto/base64.h"
#include "crypto/blowfish.h"

namespace korvex {

std::string encryptToText(std::string_view plain, std::string_view key) {
    if (key.empty())
        return {};
    std::string cipher(plain);
    blowfishEncryptString(cipher, key);
    return "#" + base64Encode(cipher);
}

std::string decryptFromText(std::string_view text, std::string_view key) {
    if (text.empty() || text.front() != '#' || key.empty())
        return {};
    std::string plain = base64Decode(text.substr(1));
    blowfishDecryptString(plain, key);
    return plain;
}

} // namespace korvex
