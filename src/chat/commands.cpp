/*
 * Turns a server line that starts with "/" into one call on a CommandTable handler:
 * splitCommandName cuts out the name, findHandler looks it up in a table sorted once by
 * case-insensitive name, and splitCommandArgs gives the handler the rest of the line. Each handler
 * forwards to the ChatCommandTarget, either to its channels or to the session's own state and send
 * path, and keeps no state of its own.
 */
#include "chat/commands.h"

#include "channels/channels.h"
#include "common/text.h"

#include <algorithm>
#include <array>

namespace korvex {

namespace {

// Only A to Z are folded, without consulting the locale, so the table's order cannot shift with
// the environment.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive ordering so the table can be searched in O(log n) without allocating.
int compareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // A name that is a prefix of the other sorts first, so "Join" comes before "JoinDone" and the
    // search can tell the two apart.
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// The names are views of string literals, so the entries can sit in a constexpr array.
struct CommandEntry {
    std::string_view name;
    CommandTable::Handler handler;
};

// In declaration order; sorted once below.
constexpr std::array kCommands = {
    CommandEntry{"Protocol", &CommandTable::protocol},
    CommandEntry{"Nick", &CommandTable::nick},
    CommandEntry{"SecurityID", &CommandTable::securityId},
    CommandEntry{"Error", &CommandTable::error},
    CommandEntry{"Info", &CommandTable::info},
    CommandEntry{"Msg", &CommandTable::msg},
    CommandEntry{"Join", &CommandTable::join},
    CommandEntry{"Part", &CommandTable::part},
    CommandEntry{"JoinDone", &CommandTable::joinDone},
    CommandEntry{"ChanName", &CommandTable::chanName},
    CommandEntry{"ChanFlags", &CommandTable::chanFlags},
    CommandEntry{"ChanTopic", &CommandTable::chanTopic},
    CommandEntry{"PartDone", &CommandTable::partDone},
    CommandEntry{"EncryptionLevelSet", &CommandTable::encryptionLevelSet},
    CommandEntry{"EncryptionLevelRequested", &CommandTable::encryptionLevelRequested},
    CommandEntry{"Key", &CommandTable::key},
    CommandEntry{"TrevaneON", &CommandTable::trevaneOn},
    CommandEntry{"TrevaneOFF", &CommandTable::trevaneOff},
};

const std::array<CommandEntry, kCommands.size()>& sortedCommands() {
    // The table is copied and sorted on the first call only; a static local is initialised once,
    // even when two threads arrive together.
    static const auto sorted = [] {
        auto table = kCommands;
        std::sort(table.begin(), table.end(), [](const CommandEntry& a, const CommandEntry& b) {
            return compareIgnoringCase(a.name, b.name) < 0;
        });
        return table;
    }();
    return sorted;
}

} // namespace

std::string_view splitCommandName(std::string_view line) {
    if (line.size() < 2)
        return {};
    // For "/Nick old new" the scan stops at the blank at index 5, so the name is "Nick". Because
    // the scan starts at index 2, a blank or colon right after "/" becomes part of the name: "/ x"
    // gives " x".
    std::size_t end = 2; // the byte after "/" always belongs to the name
    while (end < line.size() && line[end] != ' ' && line[end] != ':')
        ++end;
    return line.substr(1, end - 1);
}

std::string_view splitCommandArgs(std::string_view line, std::string_view name) {
    // Continuing the example, start is 4 + 2 = 6, which gives "old new". This uses the full length
    // of the name, not the 255-byte cut that findHandler applies.
    const std::size_t start = name.size() + 2; // "/", the name, one separator byte
    if (start >= line.size())
        return {};
    return trimView(line.substr(start, kMaxCommandArgsLength));
}

NickChange splitNickArgs(std::string_view args) {
    // For "alice bob" the first blank is at 5, so oldNick is "alice" and newNick is read from byte
    // 6, giving "bob".
    const std::size_t blank = args.find(' ');
    const std::string_view before =
        blank == std::string_view::npos ? std::string_view{} : args.substr(0, blank);
    NickChange change;
    change.oldNick = trimmed(before);
    const std::size_t start = change.oldNick.size() + 1;
    if (start < args.size())
        change.newNick = trimmed(args.substr(start, kMaxCommandArgsLength));
    return change;
}

CommandTable::Handler CommandTable::findHandler(std::string_view name) {
    name = name.substr(0, kMaxCommandNameLength);
    const auto& table = sortedCommands();
    // "nick" and "NICK" both land on the Nick entry. The equality test after the search rejects
    // the nearest entry when nothing matches, for example the empty name of "/" alone.
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const CommandEntry& e, std::string_view n) {
                                         return compareIgnoringCase(e.name, n) < 0;
                                     });
    if (it == table.end() || compareIgnoringCase(it->name, name) != 0)
        return nullptr;
    return it->handler;
}

bool CommandTable::dispatchCommand(std::string_view line) {
    // A line that does not start with "/", or whose name is unknown, returns false and nothing is
    // called, so the caller keeps the line.
    if (line.empty() || line.front() != '/')
        return false;
    const std::string_view name = splitCommandName(line);
    const Handler handler = findHandler(name);
    if (handler == nullptr)
        return false;
    (this->*handler)(splitCommandArgs(line, name));
    return true;
}

void CommandTable::protocol(std::string_view) {
    m_target.sendEncryptLine("/protocol KX.011");
}

void CommandTable::nick(std::string_view args) {
    const NickChange change = splitNickArgs(args);
    // The channels are renamed before the session hears of the change, the order that
    // ChatCommandTarget documents for nickChanged.
    m_target.channels().renameUserInChannels(change.oldNick, change.newNick);
    m_target.nickChanged(change.oldNick, change.newNick);
}

void CommandTable::securityId(std::string_view args) {
    m_target.setServerSecurityId(toInt32Or(args, 0));
}

void CommandTable::error(std::string_view args) {
    ChatChannels& channels = m_target.channels();
    // Errors and info lines go to whichever channel is current when they arrive.
    channels.addToLogFormatted(channels.currentChannelId(), "** Error: " + std::string(args));
}

void CommandTable::info(std::string_view args) {
    ChatChannels& channels = m_target.channels();
    channels.addToLogFormatted(channels.currentChannelId(), args);
}

void CommandTable::msg(std::string_view args) {
    m_target.channels().addToLog(args);
}
void CommandTable::join(std::string_view args) {
    m_target.channels().addUserToChannel(args);
}
void CommandTable::part(std::string_view args) {
    m_target.channels().removeUserFromChannel(args);
}
void CommandTable::joinDone(std::string_view args) {
    m_target.channels().addChannel(toInt32Or(args, -1));
}
void CommandTable::chanName(std::string_view args) {
    m_target.channels().setChannelName(args);
}
void CommandTable::chanFlags(std::string_view) {}
void CommandTable::chanTopic(std::string_view args) {
    m_target.channels().setChannelTopic(args);
}
void CommandTable::partDone(std::string_view args) {
    m_target.channels().removeChannel(toInt32Or(args, -1));
}
void CommandTable::encryptionLevelSet(std::string_view args) {
    m_target.encryptionLevelSet(toInt32Or(args, 0));
}
void CommandTable::encryptionLevelRequested(std::string_view) {
    m_target.encryptionLevelRequested();
}
void CommandTable::key(std::string_view args) {
    m_target.key(args);
}
void CommandTable::trevaneOn(std::string_view args) {
    m_target.channels().setGameStatusUserInChannels(args, true);
}
void CommandTable::trevaneOff(std::string_view args) {
    m_target.channels().setGameStatusUserInChannels(args, false);
}

} // namespace korvex
