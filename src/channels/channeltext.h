#pragma once
// Splitting of the channel commands' argument text: "<id> <rest>".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/text.h"
#include <string_view>

namespace korvex::channeltext {

using korvex::parseInt32;

struct IdAndRest {
    std::int32_t id = -1; // -1 when the id text is not a number: the caller ignores the call
    std::string_view rest;
};

// The id text is everything before the first blank (empty when there is none); the rest is
// what follows that blank, cut to maxRest bytes.
IdAndRest splitIdAndRest(std::string_view text, std::size_t maxRest);

// Appends text with every control character but TAB (bytes 0-31 and 127) in caret notation:
// CR as "^M", LF as "^J", ESC as "^[", NUL as "^@", DEL as "^?". A log line then never holds
// a line break or a terminal sequence, on screen or in its file.
void appendVisible(std::string& out, std::string_view text);

constexpr std::size_t kMaxRestLength = 500;
constexpr std::size_t kMaxNickLength = 100;

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return sameTextIgnoringCase(a, b);
}
// ASCII letters in lower case: texts that equalIgnoringCase holds equal fold to the same.
std::string foldedCase(std::string_view text);

} // namespace korvex::channeltext
