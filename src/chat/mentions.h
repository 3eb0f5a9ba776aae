#pragma once
// Whether a chat line speaks to the user: the nick appears as a word of its own, compared
// without regard to ASCII case. "bob" is mentioned in "hi Bob!" and "@bob:", not in "bobby".

#include "chat/sentechoes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// Characters that may be part of a nick; any other byte ends a word.
bool isNickCharacter(char c);

// True when `nick` (not empty) occurs in `text` with no nick character right before or after.
bool mentionsNick(std::string_view text, std::string_view nick);

// Decides once for each channel message from the server whether it mentions the user, whatever
// the server's format for a message ("<bob> alice, look", "bob: alice", "[bob] see you, Alice"):
// one of the user's nicks stands as a word of its own, and the line is not the echo of a text
// the user sent to that channel. The highlight, the tab marks, the game's summary and the
// notifications all take this one decision.
class MentionCheck final {
public:
    // A text the user sent to a channel ("/msg:<id> text").
    void noteSent(std::int32_t channelId, std::string_view text, std::int64_t nowMs) {
        m_echoes.noteSent(channelId, text, nowMs);
    }

    // nicks: the primary nick and the one in use (either may be empty or both the same).
    bool isMention(std::int32_t channelId, std::string_view message, std::string_view primaryNick,
                   std::string_view nickInUse, std::int64_t nowMs);

private:
    SentLineEchoes m_echoes;
};

} // namespace korvex
