// The chat server's line helpers and option parsing, without a socket.

#include "options.h"
#include "protocol.h"

#include <gtest/gtest.h>

namespace korvex::devserver {
namespace {

// An optional sign and decimal digits within int32 range; 2147483648 and -2147483649 lie one past
// each end, and a leading blank, trailing letter or hex prefix rejects the text.
TEST(DevServerProtocol, ParseInt32AcceptsOnlySigned32BitDecimals) {
    // The minimum is written -2147483647 - 1 because the literal 2147483648 does not fit in int.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"0", 0},
        {"56", 56},
        {"-7", -7},
        {"+12", 12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parseInt32(text), expected) << '"' << text << '"';
}

// The name ends at the first blank or colon after the slash. One colon and the surrounding blanks
// are dropped from args, so "/part  7  " gives args "7".
TEST(DevServerProtocol, SplitCommandEndsTheNameAtBlankOrColon) {
    struct Case {
        std::string Line;
        std::string name;
        std::string args;
    };
    const std::vector<Case> cases = {
        {"/msg:3 hello", "msg", "3 hello"},
        {"/msg 3 hello", "msg", "3 hello"},
        {"/ping", "ping", ""},
        {"/part  7  ", "part", "7"},
        {"/::x", ":", "x"}, // the first name character is taken whatever it is
        {"/a:", "a", ""},
    };
    for (const Case& c : cases) {
        const std::optional<Command> command = splitCommand(c.Line);
        ASSERT_TRUE(command) << c.Line;
        EXPECT_EQ(command->name, c.name) << c.Line;
        EXPECT_EQ(command->args, c.args) << c.Line;
    }
    // A lone slash has no name, and text without a leading slash is no command.
    EXPECT_FALSE(splitCommand("/"));
    EXPECT_FALSE(splitCommand("ping"));
    EXPECT_FALSE(splitCommand(""));
}

// Nicks of 1 to 20 characters, where letters, digits, '_' and '^' pass but '-', '.' and bytes
// above 0x7F fail; channel names of 1 to 32 characters, with no blank or tab.
TEST(DevServerProtocol, NickAndChannelNameRules) {
    EXPECT_TRUE(isValidNick("Alice_^09"));
    EXPECT_TRUE(isValidNick(std::string(20, 'n')));
    EXPECT_FALSE(isValidNick(std::string(21, 'n')));
    EXPECT_FALSE(isValidNick(""));
    EXPECT_FALSE(isValidNick("bad-nick"));
    EXPECT_FALSE(isValidNick("dot.ted"));
    EXPECT_FALSE(isValidNick("caf\xe9"));
    EXPECT_TRUE(isValidChannelName("#games"));
    EXPECT_TRUE(isValidChannelName(std::string(32, 'c')));
    EXPECT_FALSE(isValidChannelName(std::string(33, 'c')));
    EXPECT_FALSE(isValidChannelName(""));
    EXPECT_FALSE(isValidChannelName("two words"));
    EXPECT_FALSE(isValidChannelName("tab\there"));
}

TEST(DevServerProtocol, EncryptedLinesRoundTripAndRejectNonCommands) {
    const std::string key = "0123456789abcdef";
    for (const std::string& line :
         std::vector<std::string>{"/ping", "/msg:1 exactly8", "/Key " + std::string(56, 'k')}) {
        const std::string wire = encryptLine(line, key);
        ASSERT_EQ(wire.front(), '#');
        // The wire form starts with '#' and must not carry the line in clear; only the same key
        // gives the line back.
        EXPECT_EQ(wire.find(line), std::string::npos);
        EXPECT_EQ(decryptLine(wire, key), line);
        EXPECT_NE(decryptLine(wire, "another key"), line);
    }
    // decryptLine rejects text without '#', an empty or malformed body, a result that does not
    // start with '/', and an empty key.
    EXPECT_FALSE(decryptLine("/ping", key));
    EXPECT_FALSE(decryptLine("#", key));
    EXPECT_FALSE(decryptLine("#abc", key));
    EXPECT_FALSE(decryptLine(encryptLine("hello", key), key));
    EXPECT_FALSE(decryptLine(encryptLine("/ping", key), ""));
}

// LineReader buffers appended bytes and hands out one event per next() call, dropping the CR
// before an LF; two LFs in a row still yield an empty line.
TEST(DevServerProtocol, LineReaderCutsAndCapsLines) {
    LineReader cutter;
    cutter.append("/one\r\n/tw");
    auto item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, LineReader::Event::Line);
    EXPECT_EQ(item->text, "/one");
    EXPECT_FALSE(cutter.next());
    cutter.append("o\n\r\n");
    item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text, "/two");
    item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text, "");

    // Exactly the limit is a line; one more byte is not.
    cutter.append(std::string(kMaxLineLength, 'x') + "\r\n");
    item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, LineReader::Event::Line);
    EXPECT_EQ(item->text.size(), kMaxLineLength);
    cutter.append(std::string(kMaxLineLength + 1, 'x') + "\n");
    item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, LineReader::Event::TooLong);

    // A long line without its end yet: reported once, its tail skipped up to the LF.
    for (int i = 0; i < 10; ++i)
        cutter.append(std::string(1000, 'y'));
    item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, LineReader::Event::TooLong);
    cutter.append(std::string(100000, 'z'));
    EXPECT_FALSE(cutter.next());
    cutter.append("tail\r\n/after\r\n");
    item = cutter.next();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, LineReader::Event::Line);
    EXPECT_EQ(item->text, "/after");
    EXPECT_FALSE(cutter.next());
}

TEST(DevServerOptions, ParsesEveryOption) {
    std::string error;
    // With no arguments every field takes its default.
    std::optional<ServerOptions> options = parseOptions({}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->listenAddress, "127.0.0.1");
    EXPECT_EQ(options->port, 27097);
    EXPECT_EQ(options->defaultChannel, "#Lobby");
    EXPECT_EQ(options->idleExitSeconds, 0);
    EXPECT_FALSE(options->exitOnStdinEof);
    EXPECT_FALSE(options->accountsFile);
    EXPECT_EQ(options->loginTimeoutSeconds, 30);
    EXPECT_EQ(options->maxClients, 1000);

    // Options take '--name value' or '--name=value', and --listen splits host from port at the
    // colon, with port 0 accepted.
    options = parseOptions({"--listen", "127.0.0.2:0", "--accounts=acc.txt", "--channel", "#Main",
                            "--idle-exit=5", "--exit-on-stdin-eof", "--quiet", "--login-timeout",
                            "0", "--max-clients=7"},
                           error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->listenAddress, "127.0.0.2");
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->accountsFile, "acc.txt");
    EXPECT_EQ(options->defaultChannel, "#Main");
    EXPECT_EQ(options->idleExitSeconds, 5);
    EXPECT_TRUE(options->exitOnStdinEof);
    EXPECT_TRUE(options->quiet);
    EXPECT_EQ(options->loginTimeoutSeconds, 0);
    EXPECT_EQ(options->maxClients, 7);

    // A value given to a plain flag, a negative or non-numeric timeout, a client count of 0 or
    // over 100000, a negative port or a missing port are each rejected.
    EXPECT_FALSE(parseOptions({"--quiet=yes"}, error));
    EXPECT_FALSE(parseOptions({"--login-timeout", "-1"}, error));
    EXPECT_FALSE(parseOptions({"--login-timeout", "soon"}, error));
    EXPECT_FALSE(parseOptions({"--max-clients", "0"}, error));
    EXPECT_FALSE(parseOptions({"--max-clients", "100001"}, error));
    EXPECT_FALSE(parseOptions({"--listen", "127.0.0.1:-1"}, error));
    EXPECT_FALSE(parseOptions({"--listen", "127.0.0.1"}, error));
}

TEST(DevServerOptions, AccountsSplitAtTheFirstColon) {
    std::string error;
    // Split at the first colon, so the password keeps its own colon. Names and passwords are
    // trimmed along with the CR, '#' lines and blank lines are skipped, and an empty password is
    // kept.
    const std::optional<AccountTable> accounts =
        parseAccounts("# comment\n alice : se:cret \r\n\nbob:\n", error);
    ASSERT_TRUE(accounts) << error;
    EXPECT_EQ(*accounts, (AccountTable{{"alice", "se:cret"}, {"bob", ""}}));
    // A line without a colon fails, and the error names its line number; an empty name fails too.
    EXPECT_FALSE(parseAccounts("alice\n", error));
    EXPECT_NE(error.find("line 1"), std::string::npos);
    EXPECT_FALSE(parseAccounts(":nameless\n", error));
}

} // namespace
} // namespace korvex::devserver
