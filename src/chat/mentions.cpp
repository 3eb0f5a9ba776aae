/*
 * Decides whether a channel line names the user. It tries each start position for the nick and
 * needs a non-nick byte, or the edge of the line, on both sides. MentionCheck first lets the
 * sent-line echoes claim the line. It then tries the primary nick, and the nick in use only when
 * that nick differs ignoring case.
 */
#include "chat/mentions.h"

#include "common/text.h"

namespace korvex {

bool isNickCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (c) {
    case '_':
    case '-':
    case '[':
    case ']':
    case '{':
    case '}':
    case '\\':
    case '|':
    case '^':
    case '`':
        return true;
    default:
        // Every byte from 0x80 up counts as part of a word, so "bob" followed by a Latin-1 letter
        // is not a mention.
        return u >= 0x80; // Latin-1 letters
    }
}

bool mentionsNick(std::string_view text, std::string_view nick) {
    if (nick.empty() || text.size() < nick.size())
        return false;
    for (std::size_t at = 0; at + nick.size() <= text.size(); ++at) {
        // Example: for nick "bob" in "hi Bob!", at 3 the byte before is ' ' and the byte after is
        // '!', so the case-blind compare runs and matches. In "bobby" the byte after is 'b', so
        // that start is skipped.
        if (at > 0 && isNickCharacter(text[at - 1]))
            continue;
        const std::size_t end = at + nick.size();
        if (end < text.size() && isNickCharacter(text[end]))
            continue;
        if (sameTextIgnoringCase(text.substr(at, nick.size()), nick))
            return true;
    }
    return false;
}

bool MentionCheck::isMention(std::int32_t channelId, std::string_view message,
                             std::string_view primaryNick, std::string_view nickInUse,
                             std::int64_t nowMs) {
    // The echo is taken first, whether or not it names the user, so that each sent text
    // answers for its own echo only.
    if (m_echoes.pendingCount() > 0 && m_echoes.takeEcho(channelId, message, nowMs))
        return false;
    if (mentionsNick(message, primaryNick))
        return true;
    // An empty nickInUse fails inside mentionsNick, and one equal to the primary nick ignoring
    // case is not scanned twice.
    return !sameTextIgnoringCase(primaryNick, nickInUse) && mentionsNick(message, nickInUse);
}

} // namespace korvex
