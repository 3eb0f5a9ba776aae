#include "channels/channeltext.h"

namespace korvex::channeltext {

IdAndRest splitIdAndRest(std::string_view text, std::size_t maxRest) {
    IdAndRest result;
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return result; // empty id text: not a number
    result.id = parseInt32(text.substr(0, blank)).value_or(-1);
    result.rest = text.substr(blank + 1, maxRest);
    return result;
}

} // namespace korvex::channeltext
