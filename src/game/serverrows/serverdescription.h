#pragma once
// The one-line description of a server that goes into the chat line, dropped from a server
// list or copied from a row's context menu:
//   "Server:[" Name ", pl:" Players ", gm:" Mode ", state:" Status ", ip:" Address "] "
// with the cells as the list shows them (pending markers in the name included).

#include "browser/servercells.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// The most the chat line takes, as for typing.
inline constexpr std::size_t kChatLineMaxLength = 250;

// Server names and versions come from the network. A control byte (C0, DEL, C1) in a chat
// line would end the protocol line early or garble the display, so each becomes '?'.
std::string printableServerText(std::string_view bytes);

std::string describeServer(const ServerCells& cells);

// Appending a description to what is typed never makes the line longer than the chat line
// takes: when the whole description does not fit, the name is cut and ends in "..." (the
// address, which is what players need to join, always stays); when not even one character
// of the name fits, nothing is appended and the line stays as it was.
struct ChatLineWithServer final {
    enum class Outcome { Appended, NameShortened, NoRoom };
    Outcome outcome = Outcome::Appended;
    std::string line;

    bool operator==(const ChatLineWithServer&) const = default;
};
ChatLineWithServer appendServerDescription(std::string_view line, const ServerCells& cells,
                                           std::size_t maxLength = kChatLineMaxLength);

// Why a description was not appended, for the user.
std::string noRoomForServerText(std::size_t maxLength = kChatLineMaxLength);

} // namespace korvex
