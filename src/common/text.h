#pragma once
// Text helpers shared by the protocol, the channels and the settings: byte strings, where
// to trim is to drop leading and trailing bytes with a code of 32 or less.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

std::string_view trimView(std::string_view text);
inline std::string trimmed(std::string_view text) {
    return std::string(trimView(text));
}

// Signed decimal ("-12", "+7"): an optional sign and at least one digit, nothing else; out of
// range is no number either.
std::optional<std::int32_t> parseInt32(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);
inline std::int32_t toInt32Or(std::string_view text, std::int32_t def) {
    return parseInt32(text).value_or(def);
}

// ASCII letters compared without regard to case (names in the protocol and the INI file).
bool sameTextIgnoringCase(std::string_view a, std::string_view b);

} // namespace korvex
