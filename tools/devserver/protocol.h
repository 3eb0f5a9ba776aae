#pragma once
// Pure helpers of the chat line protocol as the server sees it: no sockets, no state, so the
// tests can drive them directly.

#include "common/text.h"
#include "net/linecutter.h"
#include <cstddef>

#include <optional>
#include <string>
#include <string_view>

namespace korvex::devserver {

inline constexpr std::size_t kMaxLineLength = 4096; // bytes of one wire line without CR LF
inline constexpr std::size_t kKeyLength = 56;
inline constexpr int kMaxNickLength = 20;
inline constexpr int kMaxChannelNameLength = 32;

// Trimming and number parsing are the client's own.
inline std::string_view trimmed(std::string_view text) {
    return trimView(text);
}
using korvex::parseInt32;

// True when the text holds a byte below 32 or DEL.
bool hasControlChars(std::string_view text);

std::string toLower(std::string_view text);

// 1 to 20 characters of A-Z a-z 0-9 _ ^.
bool isValidNick(std::string_view nick);

// 1 to 32 printable bytes: no blanks, no control characters.
bool isValidChannelName(std::string_view name);

// Command line grammar: "/" name sep args, where name runs from the second character up to the
// first blank or colon (the second character always belongs to it), sep is that one blank or
// colon, and args is the rest, trimmed.
struct Command final {
    std::string name; // as sent; callers compare without regard to case
    std::string args;
};
// The line must start with "/"; otherwise nothing.
std::optional<Command> splitCommand(std::string_view line);

// Splits "first rest": first is the text before the first blank, rest the trimmed remainder.
struct HeadAndRest final {
    std::string_view head;
    std::string_view rest;
};
HeadAndRest splitHead(std::string_view text);

// "#" + Base64 of the Blowfish encryption of the line with the given key prefix.
std::string encryptLine(std::string_view line, std::string_view key);
// The inverse; nothing when the text is not "#" + Base64, or does not decrypt to text
// starting with "/". The result is trimmed.
std::optional<std::string> decryptLine(std::string_view text, std::string_view key);

// Lines ending in LF (a CR before it is dropped), cut by the client's LineCutter. Over-long
// lines are dropped whole and reported once, so the tail of a long line is never read as a
// line of its own.
class LineReader final {
public:
    enum class Event { Line, TooLong };
    struct Item final {
        Event kind;
        std::string text;
    };

    void append(std::string_view bytes) { m_cutter.append(bytes); }
    // Next complete line or too-long report; nothing when more bytes are needed.
    std::optional<Item> next();

private:
    LineCutter m_cutter{"\n"};
    bool m_discarding = false; // inside a too-long line, dropping bytes up to its LF
};

} // namespace korvex::devserver
