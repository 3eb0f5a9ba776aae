#include "crypto/encryptedtext.h"

#include "crypto/base64.h"
#include "crypto/blowfish.h"

namespace korvex {

std::string EncryptToText(std::string_view plain, std::string_view key)
{
    if (key.empty())
        return {};
    std::string cipher(plain);
    BlowfishEncryptString(cipher, key);
    return "#" + Base64Encode(cipher);
}

std::string DecryptFromText(std::string_view text, std::string_view key)
{
    if (text.empty() || text.front() != '#' || key.empty())
        return {};
    std::string plain = Base64Decode(text.substr(1));
    BlowfishDecryptString(plain, key);
    return plain;
}

} // namespace korvex
