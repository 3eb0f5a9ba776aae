#pragma once
// Text helpers shared by the protocol, the channels and the settings: byte strings, where
// to trim is to drop leading and trailing bytes with a code of 32 or less.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

std::string_view TrimView(std::string_view text);
inline std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

// Signed 32-bit decimal ("-12", "+7"); anything else, including out of range, is no number.
std::optional<std::int32_t> ParseInt32(std::string_view text);
inline std::int32_t StrToIntDef(std::string_view text, std::int32_t def)
{
    return ParseInt32(text).value_or(def);
}

// ASCII letters compared without regard to case (names in the protocol and the INI file).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

} // namespace korvex
