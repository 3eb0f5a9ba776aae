#pragma once
// Whether a chat line speaks to the user: the nick appears as a word of its own, compared
// without regard to ASCII case. "bob" is mentioned in "hi Bob!" and "@bob:", not in "bobby".

#include <string_view>

namespace korvex {

// Characters that may be part of a nick; any other byte ends a word.
bool isNickCharacter(char c);

// True when `nick` (not empty) occurs in `text` with no nick character right before or after.
bool mentionsNick(std::string_view text, std::string_view nick);

// True for a channel log line "[time] <sender> text" whose text mentions `nick`, sent by
// someone other than `nick`. Notices ("[time] ** Joins: bob") and the user's own lines speak
// to nobody.
bool logLineMentionsNick(std::string_view logLine, std::string_view nick);

} // namespace korvex
