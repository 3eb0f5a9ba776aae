#pragma once
// What the Send action makes of the user's input: plain text becomes a message to the shown
// channel, a "/" text goes to the server as typed, and a nick change is checked first.
// "/part" alone leaves the shown channel and "/part NAME" the open channel of that name: the
// server knows channels by id, so those go out as "/part ID". Text is never sent to the
// system channel "#Korvex", which no server knows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

struct ChatInputAction {
    enum class Kind {
        Send,        // text: the line to send
        IllegalNick, // text: the notice for the current channel; nothing is sent
        Refused,     // text: a notice for the user; nothing is sent and the input keeps its text
    };
    Kind kind = Kind::Send;
    std::string text;

    friend bool operator==(const ChatInputAction&, const ChatInputAction&) = default;
};

// The id of the open channel of that name, letter case ignored; nullopt when none.
using ChannelIdByName = std::function<std::optional<std::int32_t>(std::string_view name)>;

constexpr std::int32_t kSystemChannelId = 0;

// input: the input's text as typed (trimmed here).
ChatInputAction composeChatInput(std::string_view input, std::int32_t currentChannelId,
                                 const ChannelIdByName& channelIdByName = {});

} // namespace korvex
