/*
 * Builds the chat text for a server. Every cell goes through printableServerText, which swaps each
 * control byte for '?' one for one, so lengths never change. describe lays the cells out in a
 * fixed frame. appendServerDescription fits that text behind what is already typed, cutting only
 * the name, and noRoomForServerText words the refusal.
 */
#include "game/serverrows/serverdescription.h"

namespace korvex {
namespace {

bool isControlByte(unsigned char byte) {
    return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
}

constexpr std::string_view kEllipsis = "...";

std::string describe(std::string_view name, const ServerCells& cells) {
    std::string text;
    // The fixed labels come to 33 characters, so 64 plus the cell sizes is enough for a single
    // allocation.
    text.reserve(64 + name.size() + cells.players.size() + cells.mode.size() + cells.status.size() +
                 cells.address.size());
    text += "Server:[";
    text += name;
    text += ", pl:";
    text += printableServerText(cells.players);
    text += ", gm:";
    text += printableServerText(cells.mode);
    text += ", state:";
    text += printableServerText(cells.status);
    text += ", ip:";
    text += printableServerText(cells.address);
    text += "] ";
    return text;
}

} // namespace

std::string printableServerText(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text) {
        if (isControlByte(static_cast<unsigned char>(c)))
            c = '?';
    }
    return text;
}

std::string describeServer(const ServerCells& cells) {
    return describe(printableServerText(cells.name), cells);
}

ChatLineWithServer appendServerDescription(std::string_view line, const ServerCells& cells,
                                           std::size_t maxLength) {
    const std::string name = printableServerText(cells.name);
    const std::string whole = describe(name, cells);
    // The first test keeps maxLength - line.size() from wrapping below zero when the typed line is
    // already over the limit.
    if (line.size() <= maxLength && whole.size() <= maxLength - line.size())
        return {ChatLineWithServer::Outcome::Appended, std::string(line) + whole};

    // Room for the name once everything else is in place.
    const std::size_t rest = whole.size() - name.size();
    const std::size_t used = line.size() + rest + kEllipsis.size();
    if (used >= maxLength) // not even one character of the name
        return {ChatLineWithServer::Outcome::NoRoom, std::string(line)};
    const std::size_t keep = maxLength - used;
    std::string shortName = name.substr(0, keep);
    shortName += kEllipsis;
    return {ChatLineWithServer::Outcome::NameShortened,
            std::string(line) + describe(shortName, cells)};
}

std::string noRoomForServerText(std::size_t maxLength) {
    return "No room for the server in the chat line: it holds at most " +
           std::to_string(maxLength) + " characters.";
}

} // namespace korvex
