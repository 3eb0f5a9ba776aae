#include "chat/commands.h"

#include "channels/channels.h"
#include "common/text.h"

#include <algorithm>
#include <array>

namespace korvex {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive ordering so the table can be searched in O(log n) without allocating.
int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

struct CommandEntry {
    std::string_view name;
    TCommandClass::Handler handler;
};

// In declaration order; sorted once below.
constexpr std::array kCommands = {
    CommandEntry{"Protocol", &TCommandClass::Protocol},
    CommandEntry{"Nick", &TCommandClass::Nick},
    CommandEntry{"SecurityID", &TCommandClass::SecurityID},
    CommandEntry{"Error", &TCommandClass::Error},
    CommandEntry{"Info", &TCommandClass::Info},
    CommandEntry{"Msg", &TCommandClass::Msg},
    CommandEntry{"Join", &TCommandClass::Join},
    CommandEntry{"Part", &TCommandClass::Part},
    CommandEntry{"JoinDone", &TCommandClass::JoinDone},
    CommandEntry{"ChanName", &TCommandClass::ChanName},
    CommandEntry{"ChanFlags", &TCommandClass::ChanFlags},
    CommandEntry{"ChanTopic", &TCommandClass::ChanTopic},
    CommandEntry{"PartDone", &TCommandClass::PartDone},
    CommandEntry{"EncryptionLevelSet", &TCommandClass::EncryptionLevelSet},
    CommandEntry{"EncryptionLevelRequested", &TCommandClass::EncryptionLevelRequested},
    CommandEntry{"Key", &TCommandClass::Key},
    CommandEntry{"TrevaneON", &TCommandClass::TrevaneON},
    CommandEntry{"TrevaneOFF", &TCommandClass::TrevaneOFF},
};

const std::array<CommandEntry, kCommands.size()>& SortedCommands() {
    static const auto sorted = [] {
        auto table = kCommands;
        std::sort(table.begin(), table.end(), [](const CommandEntry& a, const CommandEntry& b) {
            return CompareIgnoringCase(a.name, b.name) < 0;
        });
        return table;
    }();
    return sorted;
}

} // namespace

std::string_view SplitCommandName(std::string_view line) {
    if (line.size() < 2)
        return {};
    std::size_t end = 2; // the byte after "/" always belongs to the name
    while (end < line.size() && line[end] != ' ' && line[end] != ':')
        ++end;
    return line.substr(1, end - 1);
}

std::string_view SplitCommandArgs(std::string_view line, std::string_view name) {
    const std::size_t start = name.size() + 2; // "/", the name, one separator byte
    if (start >= line.size())
        return {};
    return trimView(line.substr(start, kMaxCommandArgsLength));
}

NickChange SplitNickArgs(std::string_view args) {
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

TCommandClass::Handler TCommandClass::FindHandler(std::string_view name) {
    name = name.substr(0, kMaxCommandNameLength);
    const auto& table = SortedCommands();
    const auto it = std::lower_bound(table.begin(), table.end(), name,
                                     [](const CommandEntry& e, std::string_view n) {
                                         return CompareIgnoringCase(e.name, n) < 0;
                                     });
    if (it == table.end() || CompareIgnoringCase(it->name, name) != 0)
        return nullptr;
    return it->handler;
}

bool TCommandClass::DispatchCommand(std::string_view line) {
    if (line.empty() || line.front() != '/')
        return false;
    const std::string_view name = SplitCommandName(line);
    const Handler handler = FindHandler(name);
    if (handler == nullptr)
        return false;
    (this->*handler)(SplitCommandArgs(line, name));
    return true;
}

void TCommandClass::Protocol(std::string_view) {
    m_target.SendEncryptLine("/protocol KX.011");
}

void TCommandClass::Nick(std::string_view args) {
    const NickChange change = SplitNickArgs(args);
    m_target.channels().RenameUserInChannels(change.oldNick, change.newNick);
}

void TCommandClass::SecurityID(std::string_view args) {
    m_target.SetServerSecurityID(toInt32Or(args, 0));
}

void TCommandClass::Error(std::string_view args) {
    ChatChannels& channels = m_target.channels();
    channels.AddToIrcLogFormatted(channels.CurrentChannelId(), "** Error: " + std::string(args));
}

void TCommandClass::Info(std::string_view args) {
    ChatChannels& channels = m_target.channels();
    channels.AddToIrcLogFormatted(channels.CurrentChannelId(), args);
}

void TCommandClass::Msg(std::string_view args) {
    m_target.channels().AddToIrcLog(args);
}
void TCommandClass::Join(std::string_view args) {
    m_target.channels().AddUserToChannel(args);
}
void TCommandClass::Part(std::string_view args) {
    m_target.channels().RemoveUserFromChannel(args);
}
void TCommandClass::JoinDone(std::string_view args) {
    m_target.channels().AddChannel(toInt32Or(args, -1));
}
void TCommandClass::ChanName(std::string_view args) {
    m_target.channels().SetChannelName(args);
}
void TCommandClass::ChanFlags(std::string_view) {}
void TCommandClass::ChanTopic(std::string_view args) {
    m_target.channels().SetChannelTopic(args);
}
void TCommandClass::PartDone(std::string_view args) {
    m_target.channels().RemoveChannel(toInt32Or(args, -1));
}
void TCommandClass::EncryptionLevelSet(std::string_view args) {
    m_target.EncryptionLevelSet(toInt32Or(args, 0));
}
void TCommandClass::EncryptionLevelRequested(std::string_view) {
    m_target.EncryptionLevelRequested();
}
void TCommandClass::Key(std::string_view args) {
    m_target.Key(args);
}
void TCommandClass::TrevaneON(std::string_view args) {
    m_target.channels().SetGameStatusUserInChannels(args, true);
}
void TCommandClass::TrevaneOFF(std::string_view args) {
    m_target.channels().SetGameStatusUserInChannels(args, false);
}

} // namespace korvex
