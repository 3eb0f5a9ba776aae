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
    virtual int SendEncryptLine(std::string_view line) = 0;
    virtual void SetServerSecurityID(std::int32_t id) = 0;
    virtual void EncryptionLevelRequested() = 0;
    virtual void EncryptionLevelSet(std::int32_t level) = 0;
    virtual void Key(std::string_view keyText) = 0;
};

inline constexpr std::size_t kMaxCommandNameLength = 255;
inline constexpr std::size_t kMaxCommandArgsLength = 500;

// The command name of a line that begins with "/" (empty for "/" alone or an empty line).
std::string_view SplitCommandName(std::string_view line);
// The argument text: from the byte after the separator, at most 500 bytes, trimmed.
std::string_view SplitCommandArgs(std::string_view line, std::string_view name);

struct NickChange {
    std::string oldNick;
    std::string newNick;
};
// "old new": old is the text before the first blank (empty without one), trimmed; new is the
// text after old's trimmed length plus one separator byte, at most 500 bytes, trimmed.
NickChange SplitNickArgs(std::string_view args);

class TCommandClass final {
public:
    explicit TCommandClass(ChatCommandTarget& target) : m_target(target) {}

    // True when a handler of the line's command name exists and has been called.
    bool DispatchCommand(std::string_view line);

    // Handlers, one per server command, each with the command's argument text.
    void Protocol(std::string_view args);
    void Nick(std::string_view args);
    void SecurityID(std::string_view args);
    void Error(std::string_view args);
    void Info(std::string_view args);
    void Msg(std::string_view args);
    void Join(std::string_view args);
    void Part(std::string_view args);
    void JoinDone(std::string_view args);
    void ChanName(std::string_view args);
    void ChanFlags(std::string_view args);
    void ChanTopic(std::string_view args);
    void PartDone(std::string_view args);
    void EncryptionLevelSet(std::string_view args);
    void EncryptionLevelRequested(std::string_view args);
    void Key(std::string_view args);
    void TrevaneON(std::string_view args);
    void TrevaneOFF(std::string_view args);

    using Handler = void (TCommandClass::*)(std::string_view args);
    // The handler of a command name (letter case ignored), or nullptr.
    static Handler FindHandler(std::string_view name);

private:
    ChatCommandTarget& m_target;
};

} // namespace korvex
