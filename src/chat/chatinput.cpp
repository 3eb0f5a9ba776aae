/*
 * Turns one typed input line into a ChatInputAction: a line to send, a refusal with a notice, or
 * an illegal-nick notice. A "/nick " line is checked first, then the "/part" forms, then plain
 * text, which becomes "/msg:ID text" for the shown channel. Any other "/" text goes out trimmed
 * but otherwise as typed.
 */
#include "chat/chatinput.h"

#include "chat/lineencryption.h"
#include "common/text.h"

namespace korvex {

namespace {
constexpr std::string_view kNickCommand = "/nick ";
constexpr std::string_view kPartCommand = "/part";
constexpr std::size_t kMaxNickLength = 255;

constexpr std::string_view kSystemChannelNotice =
    "** #Korvex is the system channel: text typed here is not sent. Choose the tab of a "
    "channel to talk there; commands beginning with \"/\" work anywhere.";
constexpr std::string_view kPartSystemNotice =
    "** #Korvex is the system channel and cannot be left.";

// The argument of "/part", "/part ARG" or "/part:ARG" (the separator is a blank or a colon,
// as in every command line); nullopt when the text is another command.
std::optional<std::string_view> partArgument(std::string_view text) {
    // The prefix match ignores case, so "/PART" counts.
    if (text.size() < kPartCommand.size() ||
        !sameTextIgnoringCase(text.substr(0, kPartCommand.size()), kPartCommand))
        return std::nullopt;
    const std::string_view rest = text.substr(kPartCommand.size());
    if (rest.empty())
        return rest;
    // A longer word such as "/party" is not "/part" and falls through as an ordinary command.
    if (rest.front() != ' ' && rest.front() != ':')
        return std::nullopt; // "/party", say
    return trimView(rest.substr(1));
}

ChatInputAction composePart(std::string_view text, std::string_view argument,
                            std::int32_t currentChannelId, const ChannelIdByName& channelIdByName) {
    using Kind = ChatInputAction::Kind;
    // A numeric argument, as in "/part 12", is taken as an id and sent unchanged.
    if (parseInt32(argument))
        return {Kind::Send, std::string(text)}; // an id already
    std::optional<std::int32_t> id = currentChannelId;
    if (!argument.empty()) {
        // Without a lookup function every name is refused.
        id = channelIdByName ? channelIdByName(argument) : std::nullopt;
        if (!id)
            return {Kind::Refused, "** You are not in a channel named " + std::string(argument) +
                                       "; \"/part\" alone leaves the channel shown."};
    }
    // Both the shown channel and a looked-up name reach this check, so the system channel cannot
    // be left either way.
    if (*id == kSystemChannelId)
        return {Kind::Refused, std::string(kPartSystemNotice)};
    return {Kind::Send, "/part " + std::to_string(*id)};
}

} // namespace

ChatInputAction composeChatInput(std::string_view input, std::int32_t currentChannelId,
                                 const ChannelIdByName& channelIdByName) {
    const std::string_view text = trimView(input);
    // The trailing blank is part of the match, so a bare "/nick" skips the check and is sent as
    // typed at the end.
    if (text.size() >= kNickCommand.size() &&
        sameTextIgnoringCase(text.substr(0, kNickCommand.size()), kNickCommand)) {
        // Only the first 255 characters after the command are checked; the line sent is the whole
        // trimmed text.
        const std::string nick = trimmed(text.substr(kNickCommand.size(), kMaxNickLength));
        if (!isValidNick(nick))
            return {ChatInputAction::Kind::IllegalNick,
                    "Illegal nick: " + nick + ", cannot change to it."};
        return {ChatInputAction::Kind::Send, std::string(text)};
    }
    if (const std::optional<std::string_view> argument = partArgument(text))
        return composePart(text, *argument, currentChannelId, channelIdByName);
    // Empty input counts as plain text: it is refused on the system channel, and elsewhere it is
    // sent as "/msg:ID " with nothing after.
    if (text.empty() || text.front() != '/') {
        if (currentChannelId == kSystemChannelId)
            return {ChatInputAction::Kind::Refused, std::string(kSystemChannelNotice)};
        return {ChatInputAction::Kind::Send,
                "/msg:" + std::to_string(currentChannelId) + " " + std::string(text)};
    }
    return {ChatInputAction::Kind::Send, std::string(text)};
}

} // namespace korvex
