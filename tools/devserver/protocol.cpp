/*
 * Implements the server's stateless line-protocol helpers: checks on nicks and channel names,
 * splitting of "/" command lines into name and arguments, the encrypted text form of a line, and a
 * reader that cuts a byte stream into LF-ended lines. splitHead returns views into the caller's
 * text, so its results live only as long as that text. LineReader is driven by append, then by
 * calling next until it returns nothing; its only state is the cutter's buffer and the discard
 * flag.
 */
#include "protocol.h"

#include "crypto/encryptedtext.h"

#include <cstdint>

namespace korvex::devserver {

bool hasControlChars(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Each byte is read as unsigned, so UTF-8 bytes 128..255 are not counted; only 0..31 and
        // 127 match.
        if (b < 32 || b == 127)
            return true;
    }
    return false;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Only ASCII letters change; every other byte, UTF-8 included, is copied as it is.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isValidNick(std::string_view nick) {
    if (nick.empty() || nick.size() > static_cast<std::size_t>(kMaxNickLength))
        return false;
    for (const char c : nick) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '^';
        if (!ok)
            return false;
    }
    return true;
}

bool isValidChannelName(std::string_view name) {
    if (name.empty() || name.size() > static_cast<std::size_t>(kMaxChannelNameLength))
        return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Unlike hasControlChars, 32 is refused too, so a name holding a blank fails; bytes 128
        // and up pass.
        if (b <= 32 || b == 127)
            return false;
    }
    return true;
}

std::optional<Command> splitCommand(std::string_view line) {
    // A lone "/" is refused, so the name always has at least one character.
    if (line.size() < 2 || line[0] != '/')
        return std::nullopt;
    std::size_t end = 2; // the first name character is taken whatever it is
    // For "/msg bob hi" end stops at 4, giving name "msg" and args "bob hi"; for "/:x" the colon
    // at index 1 is never tested, giving name ":x" and no args.
    while (end < line.size() && line[end] != ' ' && line[end] != ':')
        ++end;
    Command command;
    command.name = std::string(line.substr(1, end - 1));
    // A line that ends right after the name leaves args empty; a trailing separator gives empty
    // args after trimming.
    if (end < line.size())
        command.args = std::string(trimmed(line.substr(end + 1)));
    return command;
}

HeadAndRest splitHead(std::string_view text) {
    text = trimmed(text);
    // text is trimmed already, so a blank found here has text on both sides; extra blanks before
    // rest are removed by trimming rest.
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, blank), trimmed(text.substr(blank + 1))};
}

std::string encryptLine(std::string_view line, std::string_view key) {
    return encryptToText(line, key);
}

std::optional<std::string> decryptLine(std::string_view text, std::string_view key) {
    const std::string bytes = decryptFromText(text, key);
    // Padding left in place by a damaged block ends up as trailing control bytes: trim them.
    std::string line(trimmed(bytes));
    // Non-empty with a leading "/" is the only test applied to the decrypted text.
    if (line.empty() || line[0] != '/')
        return std::nullopt;
    return line;
}

std::optional<LineReader::Item> LineReader::next() {
    while (const auto line = m_cutter.next()) {
        if (m_discarding) {
            // End of a line that was already reported as too long.
            m_discarding = false;
            continue;
        }
        // Each cutter line ends in its LF, cut off here; a CR just before it is dropped next, so
        // CR LF and bare LF lines read alike.
        std::string_view text = line->substr(0, line->size() - 1);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        // The limit counts bytes after the CR is removed: 4096 bytes pass, 4097 give TooLong and
        // the line is consumed.
        if (text.size() > kMaxLineLength)
            return Item{Event::TooLong, {}};
        return Item{Event::Line, std::string(text)};
    }
    // Reached only when no complete line is left in the cutter.
    m_cutter.compact();
    // While discarding, the buffered bytes belong to the too-long line, so they are dropped on
    // each call until its LF arrives.
    if (m_discarding) {
        m_cutter.clear();
    } else if (m_cutter.exceeds(kMaxLineLength + 1)) { // room for the CR of a full-length line
        m_discarding = true;
        m_cutter.clear();
        return Item{Event::TooLong, {}};
    }
    return std::nullopt;
}

} // namespace korvex::devserver
