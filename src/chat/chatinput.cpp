#include "chat/chatinput.h"

#include "chat/lineencryption.h"
#include "common/text.h"

namespace korvex {

namespace {
constexpr std::string_view kNickCommand = "/nick ";
constexpr std::size_t kMaxNickLength = 255;
} // namespace

ChatInputAction composeChatInput(std::string_view input, std::int32_t currentChannelId) {
    const std::string_view text = trimView(input);
    if (text.size() >= kNickCommand.size() &&
        sameTextIgnoringCase(text.substr(0, kNickCommand.size()), kNickCommand)) {
        const std::string nick = trimmed(text.substr(kNickCommand.size(), kMaxNickLength));
        if (!isValidNick(nick))
            return {ChatInputAction::Kind::IllegalNick,
                    "Illegal nick: " + nick + ", cannot change to it."};
        return {ChatInputAction::Kind::Send, std::string(text)};
    }
    if (text.empty() || text.front() != '/')
        return {ChatInputAction::Kind::Send,
                "/msg:" + std::to_string(currentChannelId) + " " + std::string(text)};
    return {ChatInputAction::Kind::Send, std::string(text)};
}

} // namespace korvex
