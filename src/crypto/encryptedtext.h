#pragma once
// The encrypted text form used by chat lines and stored settings values:
// "#" + Base64(Blowfish-ECB(padded plain text)).

#include <string>
#include <string_view>

namespace korvex {

// Empty for an empty key; "#" for an empty plain text.
std::string encryptToText(std::string_view plain, std::string_view key);
// The plain text, or empty when the text lacks the "#", the key is empty or the Base64 is
// malformed. Padding that is not well formed stays (a wrong key shows up as garbage).
std::string decryptFromText(std::string_view text, std::string_view key);
// The same into a buffer the caller keeps; text must not point into out.
void decryptFromTextTo(std::string_view text, std::string_view key, std::string& out);

} // namespace korvex
