#pragma once
// Web addresses in a log line: "http://", "https://" or "www." (any letter case) at the start
// of a word, up to the next blank, quote or angle bracket. Trailing punctuation that ends a
// sentence (".,;:!?") and a closing bracket without an opening one in the address are left out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct TextSpan {
    std::size_t start = 0;
    std::size_t length = 0;

    std::size_t end() const { return start + length; }
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Replaces spans with the addresses in line, left to right, never overlapping.
void findUrls(std::string_view line, std::vector<TextSpan>& spans);

// What to open for an address found in a line: "www." ones get "http://" in front.
std::string urlTarget(std::string_view url);

} // namespace korvex
