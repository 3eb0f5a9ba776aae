#pragma once
// What the Send action makes of the user's input: plain text becomes a message to the shown
// channel, a "/" text goes to the server as typed, and a nick change is checked first.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

struct ChatInputAction {
    enum class Kind { Send, IllegalNick };
    Kind kind = Kind::Send;
    std::string text; // the line to send, or the notice for the current channel

    friend bool operator==(const ChatInputAction&, const ChatInputAction&) = default;
};

// input: the input's text as typed (trimmed here).
ChatInputAction composeChatInput(std::string_view input, std::int32_t currentChannelId);

} // namespace korvex
