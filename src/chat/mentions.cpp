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
        return u >= 0x80; // Latin-1 letters
    }
}

bool mentionsNick(std::string_view text, std::string_view nick) {
    if (nick.empty() || text.size() < nick.size())
        return false;
    for (std::size_t at = 0; at + nick.size() <= text.size(); ++at) {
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

bool logLineMentionsNick(std::string_view logLine, std::string_view nick) {
    if (nick.empty() || logLine.empty() || logLine.front() != '[')
        return false;
    const std::size_t timeEnd = logLine.find("] ");
    if (timeEnd == std::string_view::npos)
        return false;
    const std::string_view message = logLine.substr(timeEnd + 2);
    if (message.empty() || message.front() != '<')
        return false;
    const std::size_t senderEnd = message.find('>');
    if (senderEnd == std::string_view::npos)
        return false;
    if (sameTextIgnoringCase(message.substr(1, senderEnd - 1), nick))
        return false;
    return mentionsNick(message.substr(senderEnd + 1), nick);
}

} // namespace korvex
