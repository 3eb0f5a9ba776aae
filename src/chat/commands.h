#pragma once
// Server command lines and their handlers. A command line is
//   "/" name sep args
// where name runs from the 2nd byte (always part of it) up to the first blank or colon or the
// end, sep is that one blank or colon, and args is the rest, cut to 500 bytes, then trimmed.
// Names are looked up without regard to letter case; a new command is one table entry.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

class ChatChannels;

// What the handlers work on: the channels and the session's own state and send path.
class ChatCommandTarget {
public:
    virtual ~ChatCommandTarget() = default;
    virtual ChatChannels& channels() = 0;
    virtual int sendEncryptLine(std::string_view line) = 0;
    virtual void setServerSecurityId(std::int32_t id) = 0;
    virtual void encryptionLevelRequested() = 0;
    virtual void encryptionLevelSet(std::int32_t level) = 0;
    virtual void key(std::string_view keyText) = 0;
    // A user changed nicks (after the channels were told); the session follows its own nick.
    virtual void nickChanged(std::string_view /*oldNick*/, std::string_view /*newNick*/) {}
};

inline constexpr std::size_t kMaxCommandNameLength = 255;
inline constexpr std::size_t kMaxCommandArgsLength = 500;

// The command name of a line that begins with "/" (empty for "/" alone or an empty line).
std::string_view splitCommandName(std::string_view line);
// The argument text: from the byte after the separator, at most 500 bytes, trimmed.
std::string_view splitCommandArgs(std::string_view line, std::string_view name);

struct NickChange {
    std::string oldNick;
    std::string newNick;
};
// "old new": old is the text before the first blank (empty without one), trimmed; new is the
// text after old's trimmed length plus one separator byte, at most 500 bytes, trimmed.
NickChange splitNickArgs(std::string_view args);

class CommandTable final {
public:
    explicit CommandTable(ChatCommandTarget& target) : m_target(target) {}

    // True when a handler of the line's command name exists and has been called.
    bool dispatchCommand(std::string_view line);

    // Handlers, one per server command, each with the command's argument text.
    void protocol(std::string_view args);
    void nick(std::string_view args);
    void securityId(std::string_view args);
    void error(std::string_view args);
    void info(std::string_view args);
    void msg(std::string_view args);
    void join(std::string_view args);
    void part(std::string_view args);
    void joinDone(std::string_view args);
    void chanName(std::string_view args);
    void chanFlags(std::string_view args);
    void chanTopic(std::string_view args);
    void partDone(std::string_view args);
    void encryptionLevelSet(std::string_view args);
    void encryptionLevelRequested(std::string_view args);
    void key(std::string_view args);
    void trevaneOn(std::string_view args);
    void trevaneOff(std::string_view args);

    using Handler = void (CommandTable::*)(std::string_view args);
    // The handler of a command name (letter case ignored), or nullptr.
    static Handler findHandler(std::string_view name);

private:
    ChatCommandTarget& m_target;
};

} // namespace korvex
