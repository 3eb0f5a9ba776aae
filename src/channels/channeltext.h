#pragma once
// Splitting of the channel commands' argument text: "<id> <rest>".

#include <cstddef>
#include <cstdint>
#include <optional>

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

constexpr std::size_t kMaxRestLength = 500;
constexpr std::size_t kMaxNickLength = 100;

inline bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return sameTextIgnoringCase(a, b);
}

} // namespace korvex::channeltext
