#pragma once

#include <string>
#include <string_view>

namespace korvex {

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict: an empty result for any malformed text (length not a multiple of 4, a character
// outside the alphabet, "=" anywhere but the last one or two places).
std::string base64Decode(std::string_view text);
// The same into a buffer the caller keeps (its capacity is reused); false and out empty when
// the text is malformed.
bool base64DecodeTo(std::string_view text, std::string& out);

} // namespace korvex
