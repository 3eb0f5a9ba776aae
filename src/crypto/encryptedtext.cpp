/*
 * Joins Blowfish padding and Base64 into the "#"-prefixed text form. Decryption checks the prefix
 * and the key, decodes into out, then decrypts in place there.
 */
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
    std::string plain;
    decryptFromTextTo(text, key, plain);
    return plain;
}

void decryptFromTextTo(std::string_view text, std::string_view key, std::string& out) {
    out.clear();
    if (text.empty() || text.front() != '#' || key.empty())
        return;
    // On a decode failure out is already empty, so nothing is decrypted.
    if (base64DecodeTo(text.substr(1), out))
        blowfishDecryptString(out, key);
}

} // namespace korvex
