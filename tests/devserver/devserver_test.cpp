// End-to-end tests of korvex-devserver: a real server process on 127.0.0.1 and blocking
// clients that speak the protocol like the Korvex client.

#include "serverprocess.h"

#include "chat/defaultsessionkey.h"
#include "crypto/base64.h"
#include "crypto/blowfish.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace korvex::test {
namespace {

// The lines a fresh login as alice gets on the default server, in order: the welcome, the join
// confirmation for channel id 1, its name and topic, then one /Join per member, here only alice.
// Other tests rely on the same order, for instance the channel name as the third line.
const std::vector<std::string> kLobbyJoin = {
    "/Info Welcome to Korvex, alice.", "/JoinDone 1", "/ChanName 1 #Lobby",
    "/ChanTopic 1 Korvex development server", "/Join 1 alice"};

// Fixture that starts a new server process for each test on an ephemeral loopback port (port 0,
// read back from the process) with the metaserver off. Clients from connect() and loggedIn()
// belong to the test and are closed when their unique_ptr goes out of scope.
class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--listen", "127.0.0.1:0", "--no-meta", "--exit-on-stdin-eof", "--idle-exit", "30"});
        // A port of 0 or less means the process gave no usable port. A fatal assertion in SetUp
        // stops gtest from running the test body against no server.
        ASSERT_GT(m_server->port(), 0) << "server did not report its port";
    }

    // The connection is only EXPECTed, so a failed connect still returns a client and the test
    // goes on with it.
    std::unique_ptr<ChatClient> connect() {
        auto client = std::make_unique<ChatClient>(m_server->port());
        EXPECT_TRUE(client->connected());
        return client;
    }

    // A client logged in as nick and joined to the default channel.
    std::unique_ptr<ChatClient> loggedIn(std::string_view nick, std::string_view level = "0") {
        // Runs the whole login through ChatClient::login with an empty second argument. The last
        // line must be the client's own /Join 1, which is the line that closes the join reply.
        auto client = connect();
        const std::vector<std::string> lines = client->login(nick, "", level);
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            // rfind with position 0 can only match at the start, so this is a prefix test on the
            // last line.
            EXPECT_EQ(lines.back().rfind("/Join 1 ", 0), 0u) << lines.back();
        }
        return client;
    }

    std::unique_ptr<ServerProcess> m_server;
};

// --- Opening exchange and encryption ------------------------------------------------------

struct LevelCase {
    // The text sent after /encryptionLevel. It need not be a number.
    const char* requested;
    // The level the server is expected to report in /EncryptionLevelSet.
    int granted;
};

// Lets gtest print a case as, for example, "level 100 -> 56" in failure messages instead of raw
// bytes.
void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << "level " << c.requested << " -> " << c.granted;
}

class EncryptionLevelTest : public DevServerTest,
                            public ::testing::WithParamInterface<LevelCase> {};

// Drives the opening exchange by hand with readWire, which returns the line as it travelled, so
// the test can see which lines are plain and which start with '#'. Each line that changes the key
// is passed to applyServerLine before the next read, because the line after it already depends on
// it.
TEST_P(EncryptionLevelTest, ExchangeEndsInDefaultChannel) {
    const LevelCase& c = GetParam();
    auto client = connect();
    EXPECT_EQ(client->readWire(), "/Protocol");
    client->send("/protocol KX.011");
    EXPECT_EQ(client->readWire(), "/EncryptionLevelRequested");
    client->send(std::string("/encryptionLevel ") + c.requested);

    // The grant itself still travels plain.
    const std::optional<std::string> grant = client->readWire();
    ASSERT_EQ(grant, "/EncryptionLevelSet " + std::to_string(c.granted));
    client->applyServerLine(*grant);

    // The key comes under the first bytes of the built-in default key.
    const std::optional<std::string> keyWire = client->readWire();
    ASSERT_TRUE(keyWire);
    std::string keyLine = *keyWire;
    // At level 0 the key line stays plain. At any granted level of 1 or more it arrives as a '#'
    // line and must be decrypted with the client's current key before it can be checked.
    if (c.granted >= 1) {
        ASSERT_EQ(keyWire->front(), '#');
        const std::optional<std::string> decrypted = client->decrypt(*keyWire);
        ASSERT_TRUE(decrypted) << *keyWire;
        keyLine = *decrypted;
    }
    ASSERT_TRUE(keyLine.starts_with("/Key ")) << keyLine;
    // substr(5) drops the five characters of "/Key ". What remains must be 56 ASCII letters or
    // digits.
    const std::string keyText = keyLine.substr(5);
    EXPECT_EQ(keyText.size(), 56u);
    EXPECT_TRUE(std::all_of(keyText.begin(), keyText.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) != 0;
    })) << keyText;
    // Switches the client to the new key, so read() below decrypts what the server now sends.
    client->applyServerLine(keyLine);

    // From here on the new key: the security id and everything after it.
    const std::string security = client->read();
    ASSERT_TRUE(security.starts_with("/SecurityID ")) << security;
    // c_str() + 12 skips "/SecurityID ", which is 12 characters with the blank. atol reads the id,
    // which must be positive; atol gives 0 for text that is not a number.
    EXPECT_GT(std::atol(security.c_str() + 12), 0);

    // The three login lines go out back to back without waiting for replies. The join lines are
    // only expected once the password has been sent.
    client->send("/setnick alice");
    client->send("/accountname acct");
    client->send("/password pw");
    for (const std::string& expected : kLobbyJoin)
        EXPECT_EQ(client->read(), expected);

    client->send("/ping");
    EXPECT_EQ(client->read(), "/Info Pong");

    // Only checked when encryption is on: at level 0 there is no session key that the default key
    // could differ from.
    if (c.granted >= 1) {
        // A line under the old default key no longer decrypts to a command.
        const ChatClient::lineKey newKey = client->key();
        // The key is switched to the default one only long enough to encrypt the line. It is then
        // restored so the error reply still decrypts under the session key.
        client->setKey(kDefaultSessionKey);
        const std::string stale = client->encrypt("/ping");
        client->setKey(newKey);
        client->sendRaw(stale + "\r\n");
        EXPECT_EQ(client->read(), "/Error Line not understood");
    }
}

// The cases give the server's rule as far as it is tested: 0, 16 and 56 are granted as asked, 100
// is lowered to 56, and a negative, non-numeric or overlong value falls back to 0.
INSTANTIATE_TEST_SUITE_P(Levels, EncryptionLevelTest,
                         ::testing::Values(LevelCase{"0", 0}, LevelCase{"16", 16},
                                           LevelCase{"56", 56}, LevelCase{"100", 56},
                                           LevelCase{"-3", 0}, LevelCase{"abc", 0},
                                           LevelCase{"99999999999", 0}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             // gtest allows only letters, digits and underscores in parameter
                             // names, so "-3" becomes "Request_m3". The other requested texts
                             // already fit.
                             std::string name = std::string("Request_") + info.param.requested;
                             std::replace(name.begin(), name.end(), '-', 'm');
                             return name;
                         });

// An unsupported version gets one error line. readsEof then checks that the server closed the
// connection.
TEST_F(DevServerTest, UnsupportedProtocolIsRefusedAndClosed) {
    auto client = connect();
    EXPECT_EQ(client->read(), "/Protocol");
    client->send("/protocol KX.010");
    EXPECT_EQ(client->read(), "/Error Unsupported protocol version");
    EXPECT_TRUE(client->readsEof());
}

// Before login, commands are refused at each stage of the exchange, but the exchange steps
// themselves and /ping are still answered. The refusal is per command, not for all input.
TEST_F(DevServerTest, CommandsBeforeLoginAreRefused) {
    auto client = connect();
    EXPECT_EQ(client->read(), "/Protocol");
    client->send("/msg:1 hi");
    EXPECT_EQ(client->read(), "/Error Not logged in");
    client->send("/protocol KX.011");
    EXPECT_EQ(client->read(), "/EncryptionLevelRequested");
    client->send("/join #x");
    EXPECT_EQ(client->read(), "/Error Not logged in");
    client->send("/encryptionLevel 8");
    // Level 8 is granted, so three lines follow in turn: the grant, the key and the security id.
    // Applying each one before reading the next keeps the client's key in step with the server's.
    for (int i = 0; i < 3; ++i)
        client->applyServerLine(client->read());
    client->send("/msg:1 hi");
    EXPECT_EQ(client->read(), "/Error Not logged in");
    client->send("/ping");
    EXPECT_EQ(client->read(), "/Info Pong");
}

// --- Nicks -------------------------------------------------------------------------------

TEST_F(DevServerTest, TakenPrimaryNickFallsBackToSecondaryThenAsksForNick) {
    auto alice = loggedIn("alice");
    auto second = connect();
    // The primary nick differs from alice only in case, so it counts as taken and the server falls
    // back to the second nick, bob.
    std::vector<std::string> lines = second->login("ALICE", "bob");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "/Info Welcome to Korvex, bob.");
    EXPECT_EQ(alice->read(), "/Join 1 bob");

    auto third = connect();
    // Both nicks are now in use. login returns only the single error line, and the connection
    // stays open without a nick.
    lines = third->login("alice", "bob");
    EXPECT_EQ(lines, std::vector<std::string>{"/Error Nickname in use"});
    third->send("/msg:1 hello");
    EXPECT_EQ(third->read(), "/Error No nickname: choose one with /nick");
    // The hyphen makes the nick illegal. /nick then acts as the missing login step, and a legal
    // nick completes the join.
    third->send("/nick bad-nick");
    EXPECT_EQ(third->read(), "/Error Illegal nick: bad-nick");
    third->send("/nick carol");
    EXPECT_EQ(third->read(), "/Info Welcome to Korvex, carol.");
    EXPECT_EQ(third->read(), "/JoinDone 1");
    EXPECT_EQ(alice->read(), "/Join 1 carol");
}

TEST_F(DevServerTest, NickChangeIsAnnouncedAndChecked) {
    auto alice = loggedIn("alice", "16");
    auto bob = loggedIn("bob");
    EXPECT_EQ(alice->read(), "/Join 1 bob");

    alice->send("/nick alicia");
    EXPECT_EQ(alice->read(), "/Nick alice alicia");
    EXPECT_EQ(bob->read(), "/Nick alice alicia");

    bob->send("/NICK ALICIA"); // nicks are unique without regard to case
    EXPECT_EQ(bob->read(), "/Error Nickname in use");
    // A nick of 21 characters is refused as illegal. The exact length limit is not checked here.
    bob->send("/nick " + std::string(21, 'b'));
    EXPECT_EQ(bob->read(), "/Error Illegal nick: " + std::string(21, 'b'));

    // The old nick is free again.
    auto newcomer = loggedIn("alice");
    // The newcomer's join reaches both earlier members, which shows that alicia no longer holds
    // the old name.
    EXPECT_EQ(alice->read(), "/Join 1 alice");
    EXPECT_EQ(bob->read(), "/Join 1 alice");
}

// --- channels and messages --------------------------------------------------------------

TEST_F(DevServerTest, TwoClientsExchangeMessages) {
    auto alice = loggedIn("alice", "56");
    auto bob = connect();
    // bob's login returns everything up to his own join, including alice's /Join 1. Members are
    // listed in arrival order, ending with the newcomer.
    const std::vector<std::string> bobLines = bob->login("bob");
    const std::vector<std::string> expected = {
        "/Info Welcome to Korvex, bob.",          "/JoinDone 1",   "/ChanName 1 #Lobby",
        "/ChanTopic 1 Korvex development server", "/Join 1 alice", "/Join 1 bob"};
    EXPECT_EQ(bobLines, expected);
    EXPECT_EQ(alice->read(), "/Join 1 bob");

    // The sender gets its own message back, in the same form as every other member.
    alice->send("/msg:1 hello bob");
    EXPECT_EQ(alice->read(), "/Msg 1 <alice> hello bob");
    EXPECT_EQ(bob->read(), "/Msg 1 <alice> hello bob");

    // Command names are case-insensitive, and the channel id may follow a blank instead of ':'.
    // Blanks around the text are trimmed, while inner blanks and a ':' inside the text are kept.
    bob->send("/MSG 1   hi: there  ");
    EXPECT_EQ(bob->read(), "/Msg 1 <bob> hi: there");
    EXPECT_EQ(alice->read(), "/Msg 1 <bob> hi: there");

    // Channel 2 does not exist yet. The server reports this in the same way as a channel the
    // sender has not joined.
    bob->send("/msg:2 nobody here");
    EXPECT_EQ(bob->read(), "/Error You are not in that channel");
}

TEST_F(DevServerTest, JoinTopicAndPart) {
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob", "24");
    EXPECT_EQ(alice->read(), "/Join 1 bob");

    // A new channel gets the next id, 2, and starts with an empty topic. "/ChanTopic 2 " keeps its
    // trailing blank.
    alice->send("/join #games");
    EXPECT_EQ(alice->read(), "/JoinDone 2");
    EXPECT_EQ(alice->read(), "/ChanName 2 #games");
    EXPECT_EQ(alice->read(), "/ChanTopic 2 ");
    EXPECT_EQ(alice->read(), "/Join 2 alice");

    bob->send("/join #GAMES"); // the same channel
    for (const char* line :
         {"/JoinDone 2", "/ChanName 2 #games", "/ChanTopic 2 ", "/Join 2 alice", "/Join 2 bob"})
        EXPECT_EQ(bob->read(), line);
    EXPECT_EQ(alice->read(), "/Join 2 bob");
    bob->send("/join #games");
    EXPECT_EQ(bob->read(), "/Error You are already in that channel");

    alice->send("/topic 2 Tonight: capture the flag");
    EXPECT_EQ(alice->read(), "/ChanTopic 2 Tonight: capture the flag");
    EXPECT_EQ(bob->read(), "/ChanTopic 2 Tonight: capture the flag");

    // /part and /leave both leave a channel. The leaver gets /PartDone and the remaining members
    // get /Part.
    bob->send("/part 2");
    EXPECT_EQ(bob->read(), "/PartDone 2");
    EXPECT_EQ(alice->read(), "/Part 2 bob");
    alice->send("/leave 2");
    EXPECT_EQ(alice->read(), "/PartDone 2");

    // The empty channel is gone: joining its name again makes a new one.
    alice->send("/join #games");
    // Channel ids are not reused: the recreated channel gets id 3, although id 2 is gone.
    EXPECT_EQ(alice->read(), "/JoinDone 3");
    EXPECT_EQ(alice->read(), "/ChanName 3 #games");
    EXPECT_EQ(alice->read(), "/ChanTopic 3 ");
    EXPECT_EQ(alice->read(), "/Join 3 alice");

    // The default channel stays even when left.
    bob->send("/part 1");
    EXPECT_EQ(bob->read(), "/PartDone 1");
    EXPECT_EQ(alice->read(), "/Part 1 bob");
    // /who still answers for a channel the sender has left, and now lists only alice.
    bob->send("/who 1");
    EXPECT_EQ(bob->read(), "/Info Users in #Lobby: alice");
    // Channel names match regardless of case, so #lobby rejoins #Lobby under its old id 1.
    bob->send("/join #lobby");
    EXPECT_EQ(bob->read(), "/JoinDone 1");
    EXPECT_EQ(bob->read(), "/ChanName 1 #Lobby");
}

TEST_F(DevServerTest, GameStatusIsAnnouncedOncePerUser) {
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    EXPECT_EQ(alice->read(), "/Join 1 bob");
    // Sharing two channels still gives one announcement each.
    alice->send("/join #games");
    // readUntil passes over lines until one starts with the given text, here the member's own
    // /Join, which closes the join reply.
    alice->readUntil("/Join 2 alice");
    bob->send("/join #games");
    bob->readUntil("/Join 2 bob");
    EXPECT_EQ(alice->read(), "/Join 2 bob");

    // The game status command is accepted in any case, as /TrevaneON here and /trevaneoff below.
    // It is announced back in the server's own spelling.
    bob->send("/TrevaneON");
    EXPECT_EQ(bob->read(), "/TrevaneON bob");
    EXPECT_EQ(alice->read(), "/TrevaneON bob");
    alice->send("/ping");
    EXPECT_EQ(alice->read(), "/Info Pong"); // nothing else was queued before it

    // A newcomer learns who is playing.
    auto carol = connect();
    const std::vector<std::string> lines = carol->login("carol");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "/Join 1 carol");
    // The status of members who are already playing comes as a separate line after the login
    // reply.
    EXPECT_EQ(carol->read(), "/TrevaneON bob");

    bob->send("/trevaneoff");
    // readUntil skips anything still queued before the status line. carol expects the status line
    // as her very next read.
    EXPECT_EQ(bob->readUntil("/Trevane"), "/TrevaneOFF bob");
    EXPECT_EQ(alice->readUntil("/Trevane"), "/TrevaneOFF bob");
    EXPECT_EQ(carol->read(), "/TrevaneOFF bob");
}

TEST_F(DevServerTest, ClosedClientsLeaveTheirChannels) {
    auto alice = loggedIn("alice");
    auto bob = loggedIn("bob");
    EXPECT_EQ(alice->read(), "/Join 1 bob");
    alice->send("/join #games");
    alice->readUntil("/Join 2 alice");
    bob->send("/join #games");
    bob->readUntil("/Join 2 bob");
    EXPECT_EQ(alice->read(), "/Join 2 bob");

    // abort resets the connection instead of closing it in order. The server still parts bob from
    // each channel he was in, here in channel id order.
    bob->abort(); // connection reset
    EXPECT_EQ(alice->read(), "/Part 1 bob");
    EXPECT_EQ(alice->read(), "/Part 2 bob");

    auto carol = loggedIn("carol");
    EXPECT_EQ(alice->read(), "/Join 1 carol");
    // /quit makes the server end the connection, and the part is announced just as for a reset.
    carol->send("/quit");
    EXPECT_TRUE(carol->readsEof());
    EXPECT_EQ(alice->read(), "/Part 1 carol");

    // bob's nick was freed with the connection.
    auto bobAgain = loggedIn("bob");
    EXPECT_EQ(alice->read(), "/Join 1 bob");
}

TEST_F(DevServerTest, ClientThatStopsReadingIsDropped) {
    auto sleeper = connect();
    // A 4096-byte receive buffer lets the kernel side fill quickly. sleeper never reads again
    // after its login.
    sleeper->setReceiveBuffer(4096);
    sleeper->login("sleeper");
    auto talker = loggedIn("talker");
    const std::string message = "/msg:1 " + std::string(4000, 'x');
    bool dropped = false;
    // 1 MiB of queue plus the kernel's buffers; the bound keeps the test finite.
    for (int i = 0; i < 5000 && !dropped; ++i) {
        talker->send(message);
        while (true) {
            const std::string line = talker->read();
            if (line == "/Part 1 sleeper")
                dropped = true;
            // The line "<eof>" is what the code takes as end of stream, and breaking on it keeps
            // the inner loop from reading forever.
            if (line.starts_with("/Msg 1 <talker> ") || line == "<eof>")
                break;
        }
    }
    EXPECT_TRUE(dropped);
    talker->send("/ping");
    // Echoes of earlier messages may still be queued ahead of the reply, so readUntil skips to the
    // first /Info line.
    EXPECT_EQ(talker->readUntil("/Info"), "/Info Pong");
}

TEST_F(DevServerTest, ManyClientsAtOnce) {
    constexpr int kCount = 12;
    std::vector<std::unique_ptr<ChatClient>> clients;
    for (int i = 0; i < kCount; ++i)
        clients.push_back(connect());
    // Interleave the exchanges: every client is mid-login at the same time.
    for (auto& client : clients)
        EXPECT_EQ(client->read(), "/Protocol");
    for (auto& client : clients)
        client->send("/protocol KX.011");
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(clients[i]->read(), "/EncryptionLevelRequested");
        // Levels run 0, 5, ..., 55, one per client, so plain and encrypted sessions take part in
        // the same exchange.
        clients[i]->send("/encryptionLevel " + std::to_string(i * 5));
    }
    for (int i = 0; i < kCount; ++i) {
        // Logins finish in index order, so user i joins after users 0 to i-1 are already in the
        // channel.
        const std::vector<std::string> lines = clients[i]->login("user" + std::to_string(i));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "/Join 1 user" + std::to_string(i));
        // The i-th to arrive sees i others before itself.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("/Join 1 "); }),
                  i + 1);
    }
    // readUntil skips the /Join lines of later users that are still queued for the earlier
    // clients.
    clients[0]->send("/msg:1 hello all");
    for (auto& client : clients)
        EXPECT_EQ(client->readUntil("/Msg"), "/Msg 1 <user0> hello all");
}

// --- Malformed input ---------------------------------------------------------------------

struct BadInputCase {
    // Label shown by SCOPED_TRACE when a case fails.
    std::string name;
    std::string wire; // sent as it is
    // The error line that must arrive before the pong.
    std::string reply;
};

// Each bad line is followed by /ping, and the error must come first, then the pong. This checks
// that there is exactly one reply per bad line, in order, and that the connection keeps serving.
TEST_F(DevServerTest, MalformedPlainInputGetsAnErrorAndServingGoesOn) {
    auto alice = loggedIn("alice");
    // "/msg:1 " plus 4090 characters is 4097, one over the 4096 accepted at the end of this test,
    // so commands are held to the same limit. The NUL case builds its string with an explicit
    // length of 9, because a literal alone would stop at the NUL.
    const std::vector<BadInputCase> cases = {
        {"over-long line", std::string(5000, 'a') + "\r\n", "/Error Line too long"},
        {"over-long command", "/msg:1 " + std::string(4090, 'a') + "\r\n", "/Error Line too long"},
        {"not a command", "hello\r\n", "/Error Line not understood"},
        {"empty line", "\r\n", "/Error Line not understood"},
        {"slash alone", "/\r\n", "/Error Line not understood"},
        {"NUL inside", std::string("/ping\0x\r\n", 9), "/Error Control characters are not allowed"},
        {"control char in message", "/msg:1 a\x01z\r\n",
         "/Error Control characters are not allowed"},
        {"encrypted line while plain", "#AAAAAAAAAAA=\r\n", "/Error Line not understood"},
        {"unknown command", "/frob it\r\n", "/Error Unknown command: frob"},
        {"id out of range", "/part 99999999999\r\n", "/Error You are not in that channel"},
        {"id not a number", "/msg:abc hi\r\n", "/Error You are not in that channel"},
        {"channel name with blank", "/join bad name\r\n", "/Error Invalid channel name"},
        {"channel name too long", "/join #" + std::string(32, 'c') + "\r\n",
         "/Error Invalid channel name"},
        {"login again", "/setnick x y\r\n", "/Error Already logged in"},
        {"exchange again", "/protocol KX.011\r\n", "/Error Unexpected command: protocol"},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        alice->sendRaw(c.wire);
        alice->send("/ping");
        EXPECT_EQ(alice->read(), c.reply);
        EXPECT_EQ(alice->read(), "/Info Pong");
    }

    // Sent in pieces: one report, and the tail of the long line is not read as a line.
    alice->sendRaw(std::string(3000, 'a'));
    // The 9000-character line arrives in three writes of 3000. Only one error may be reported, and
    // the run of '/' in the middle must not start a command once the limit is passed.
    alice->sendRaw(std::string(3000, '/'));
    alice->sendRaw(std::string(3000, 'b') + "\r\n/ping\r\n");
    EXPECT_EQ(alice->read(), "/Error Line too long");
    EXPECT_EQ(alice->read(), "/Info Pong");

    // The longest line allowed, LF alone as the line end.
    const std::string prefix = "/msg:1 ";
    // 7 + 4089 = 4096 characters before the LF is accepted and relayed whole.
    alice->sendRaw(prefix + std::string(4096 - prefix.size(), 'm') + "\n");
    EXPECT_EQ(alice->read(), "/Msg 1 <alice> " + std::string(4096 - prefix.size(), 'm'));
}

TEST_F(DevServerTest, MalformedEncryptedInputGetsAnEncryptedError) {
    auto alice = loggedIn("alice", "56");
    // Noise that does not happen to decrypt to a command under this run's random key.
    auto looksLikeCommand = [&](std::string bytes) {
        // bytes is taken by value because blowfishDecryptString works on it in place. Leading
        // bytes of 32 and below are skipped, and the result counts as a command if a '/' comes
        // next.
        blowfishDecryptString(bytes, std::string(alice->key().begin(), alice->key().end()));
        std::size_t first = 0;
        while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) <= 32)
            ++first;
        return first < bytes.size() && bytes[first] == '/';
    };
    // Starts with 16 bytes of 0x5a and moves on to the next fill byte until the decrypted result
    // does not start like a command. This way the case can expect "not understood" whatever this
    // run's random key is.
    std::string garbage(16, '\x5a');
    for (char b = 0x5b; looksLikeCommand(garbage); ++b)
        garbage.assign(16, b);
    const std::vector<BadInputCase> cases = {
        {"plain command", "/ping\r\n", "/Error Line not understood"},
        {"marker alone", "#\r\n", "/Error Line not understood"},
        {"bad Base64", "#@@@@\r\n", "/Error Line not understood"},
        {"Base64 of noise", "#" + base64Encode(garbage) + "\r\n", "/Error Line not understood"},
        {"not a command inside", alice->encrypt("hello") + "\r\n", "/Error Line not understood"},
        {"NUL inside", alice->encrypt(std::string("/ping\0x", 7)) + "\r\n",
         "/Error Control characters are not allowed"},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        alice->sendRaw(c.wire);
        alice->send("/ping");
        // readWire gives the raw line, so the test can check that the error reply is itself
        // encrypted before decrypting it.
        const std::optional<std::string> wire = alice->readWire();
        ASSERT_TRUE(wire);
        EXPECT_EQ(wire->front(), '#') << "replies stay encrypted";
        EXPECT_EQ(alice->decrypt(*wire), c.reply);
        EXPECT_EQ(alice->read(), "/Info Pong");
    }
}

// --- Accounts ----------------------------------------------------------------------------

struct AccountCase {
    const char* account;
    const char* password;
    bool accepted;
};

void PrintTo(const AccountCase& c, std::ostream* out) {
    *out << c.account << ":" << c.password << (c.accepted ? " accepted" : " refused");
}

class AccountsTest : public ::testing::TestWithParam<AccountCase> {};

TEST_P(AccountsTest, AccountsFileDecidesTheLogin) {
    // mkstemp replaces the six X's with a unique name and opens the file. path then holds the real
    // name that is passed to the server.
    char path[] = "/tmp/korvex-devserver-accounts-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // A comment line, a blank line, and a password with blanks around it and inside it. The cases
    // expect "two words" to match, so only the outer blanks are dropped.
    const std::string text = "# test accounts\nalice:secret\n\nbob: two words \n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    ServerProcess server({"--listen", "127.0.0.1:0", "--no-meta", "--accounts", path,
                          "--exit-on-stdin-eof", "--idle-exit", "30"});
    ::unlink(path);
    // The file is removed as soon as the server has started. The logins below therefore depend on
    // what the server read at startup.
    ASSERT_GT(server.port(), 0);

    const AccountCase& c = GetParam();
    ChatClient client(server.port());
    // Level 8 with the account and password of the case. "nick" is the nick asked for.
    const std::vector<std::string> lines = client.login("nick", "", "8", c.account, c.password);
    ASSERT_FALSE(lines.empty());
    if (c.accepted) {
        EXPECT_EQ(lines.front(), "/Info Welcome to Korvex, nick.");
        EXPECT_EQ(lines.back(), "/Join 1 nick");
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{"/Error Login failed"});
        // After a refused login the server sends the single error line, then closes the
        // connection.
        EXPECT_TRUE(client.readsEof());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Logins, AccountsTest,
    ::testing::Values(AccountCase{"alice", "secret", true}, AccountCase{"alice", "Secret", false},
                      AccountCase{"alice", "", false}, AccountCase{"nobody", "secret", false},
                      AccountCase{"bob", "two words", true}),
    [](const ::testing::TestParamInfo<AccountCase>& info) {
        // Names use the index plus the outcome, because account and password texts may contain
        // blanks or be empty, which gtest names do not allow.
        return std::to_string(info.index) + (info.param.accepted ? "_Accepted" : "_Refused");
    });

// --- Options and stopping ----------------------------------------------------------------

TEST(DevServerProcess, StopsWhenStdinCloses) {
    // There is no --idle-exit here, so only closing stdin can stop the server.
    ServerProcess server({"--listen", "127.0.0.1:0", "--no-meta", "--exit-on-stdin-eof"});
    ASSERT_GT(server.port(), 0);
    ChatClient client(server.port());
    EXPECT_EQ(client.read(), "/Protocol");
    // Closing stdin while a client is still connected must end the server with status 0.
    server.closeStdin();
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(DevServerProcess, StopsWhenIdleButNotWhileAClientIsConnected) {
    ServerProcess server({"--listen", "127.0.0.1:0", "--no-meta", "--idle-exit", "1"});
    ASSERT_GT(server.port(), 0);
    {
        ChatClient client(server.port());
        EXPECT_EQ(client.read(), "/Protocol");
        // Longer than the idle time: a connected client keeps the server up.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        client.send("/ping");
        EXPECT_EQ(client.read(), "/Info Pong");
    }
    // Once the client is gone the idle time runs out, and the process must exit with status 0.
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(DevServerProcess, RejectsBadOptions) {
    // Each set is invalid on its own: an unknown option, a malformed listen address, port 70000
    // above 65535, a name instead of an address, a negative idle time, a channel name with a
    // blank, a missing accounts file, and a missing value. Every one must exit with status 2.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--listen", "nonsense"},
        {"--listen", "127.0.0.1:70000"},
        {"--listen", "example.org:1"},
        {"--idle-exit", "-1"},
        {"--channel", "two words"},
        {"--accounts", "/nonexistent/korvex-accounts"},
        {"--listen"},
    };
    for (const auto& args : cases) {
        // Shows the option and, if there is one, its value.
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : std::string()));
        EXPECT_EQ(runServerToExit(args), 2);
    }
}

// --- Clients cannot lock the server ------------------------------------------------------

TEST(DevServerProcess, ConnectionsThatDoNotLogInAreClosedAfterTheTimeout) {
    // One logged-in client plus three idle connections fill the four slots of --max-clients. The
    // one-second login timeout then frees the three idle ones.
    ServerProcess server({"--listen", "127.0.0.1:0", "--no-meta", "--exit-on-stdin-eof",
                          "--login-timeout", "1", "--max-clients", "4"});
    ASSERT_GT(server.port(), 0);
    ChatClient alice(server.port());
    ASSERT_FALSE(alice.login("alice").empty());

    // Three connections that stop at different points of the login take the other slots.
    std::vector<std::unique_ptr<ChatClient>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<ChatClient>(server.port()));
        ASSERT_EQ(idle.back()->read(), "/Protocol");
    }
    idle[1]->send("/protocol KX.011");
    EXPECT_EQ(idle[1]->read(), "/EncryptionLevelRequested");
    idle[2]->send("/protocol KX.011");
    EXPECT_EQ(idle[2]->read(), "/EncryptionLevelRequested");
    idle[2]->send("/encryptionLevel 0");
    EXPECT_EQ(idle[2]->read(), "/EncryptionLevelSet 0");
    {
        // A fifth connection finds no free slot. It is refused with one line and then closed.
        ChatClient locked(server.port());
        EXPECT_EQ(locked.read(), "/Error Server full");
        EXPECT_TRUE(locked.readsEof());
    }

    for (auto& client : idle) {
        // readUntil passes over anything the exchange left queued. Each idle connection gets the
        // timeout error whatever stage it stopped at, followed by end of stream.
        EXPECT_EQ(client->readUntil("/Error"), "/Error Login timed out");
        EXPECT_TRUE(client->readsEof());
    }
    // The freed slots take real clients again; a logged-in client is never timed out.
    ChatClient bob(server.port());
    const std::vector<std::string> lines = bob.login("bob");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "/Join 1 bob");
    alice.send("/ping");
    EXPECT_EQ(alice.readUntil("/Info Pong"), "/Info Pong");
}

// User and system CPU time of a process, in clock ticks.
long cpuTicks(pid_t pid) {
    // /proc/<pid>/stat is read whole into one string.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ")": state is field 3,
    // utime 14 and stime 15.
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    // The command name may itself contain ')' or blanks, so rest starts after the last ')' and the
    // blank after it, and its first token is field 3. i counts fields from 3 and stops after 15 or
    // when the tokens run out.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atol(field.c_str());
        if (i == 15)
            stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Counts the lines of the file that contain text anywhere. A file that cannot be opened gives 0.
int countLinesWith(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST(DevServerProcess, OutOfDescriptorsBacksOffAndSaysSoOnce) {
    // The file name includes this test process's id, so concurrent runs do not share one file.
    const std::string errors = (std::filesystem::temp_directory_path() /
                                ("korvex-devserver-emfile-" + std::to_string(::getpid()) + ".txt"))
                                   .string();
    ServerLaunch launch;
    // These launch settings keep the server's error output in the file errors, which the last
    // checks count lines in.
    launch.quiet = false;
    launch.stderrPath = errors;
    ServerProcess server({"--listen", "127.0.0.1:0", "--no-meta", "--exit-on-stdin-eof"}, launch);
    ASSERT_GT(server.port(), 0);
    // Room for exactly two clients: new descriptors take the lowest free numbers below the
    // limit, and the server may hold inherited ones above them.
    std::set<long> held;
    // Collects the descriptor numbers the server already holds, as listed in /proc/<pid>/fd.
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/fd"))
        held.insert(std::atol(entry.path().filename().c_str()));
    rlim_t cap = 0;
    // cap stops one past the second number that is not held. For example, with {0,1,2,3,5} held, 4
    // and 6 are free, so cap ends at 7 and the limit allows exactly descriptors 4 and 6 as new
    // ones.
    for (int free = 0; free < 2; ++cap)
        free += held.contains(static_cast<long>(cap)) ? 0 : 1;
    const rlimit limit{cap, cap};
    // prlimit sets both the soft and the hard open-file limit of the running server to cap.
    ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    auto first = std::make_unique<ChatClient>(server.port());
    ChatClient second(server.port());
    ASSERT_EQ(first->read(), "/Protocol");
    ASSERT_EQ(second.read(), "/Protocol");
    // The kernel completes this connection, but the server has no descriptor for it.
    ChatClient waiting(server.port());
    ASSERT_TRUE(waiting.connected());
    const long ticksBefore = cpuTicks(server.pid());
    // For 1600 ms nothing may arrive: the connection waits in the kernel's backlog, and the server
    // sends no /Protocol.
    EXPECT_FALSE(waiting.waitReadable(1600)); // several back-off periods
    const long ticks = cpuTicks(server.pid()) - ticksBefore;
    // ticks * 1000 / ticks per second gives milliseconds; for example, 5 ticks at 100 per second
    // print 50 ms. The figure is only printed, not checked.
    std::cout << "[ figure ] server CPU while out of descriptors: "
              << ticks * 1000 / sysconf(_SC_CLK_TCK) << " ms in 1600 ms\n";

    // A freed descriptor lets the waiting connection in.
    first.reset();
    // Closing first frees one descriptor, and the waiting connection is then served.
    EXPECT_EQ(waiting.read(), "/Protocol");
    second.send("/protocol KX.011");
    EXPECT_EQ(second.read(), "/EncryptionLevelRequested");
    // With both slots free again the server drains its backlog and says it accepts again.
    second.abort();
    waiting.abort();
    ChatClient later(server.port());
    EXPECT_EQ(later.read(), "/Protocol");

    server.closeStdin();
    server.waitForExit();
    // The repeated accept failures while out of descriptors must be reported once, and so must the
    // recovery.
    EXPECT_EQ(countLinesWith(errors, "accept: Too many open files"), 1);
    EXPECT_EQ(countLinesWith(errors, "accepting connections again"), 1);
    std::filesystem::remove(errors);
}

TEST(DevServerProcess, UsesTheChosenDefaultChannel) {
    ServerProcess server(
        {"--listen", "127.0.0.1:0", "--no-meta", "--channel", "#Trevane", "--exit-on-stdin-eof"});
    ASSERT_GT(server.port(), 0);
    ChatClient client(server.port());
    const std::vector<std::string> lines = client.login("alice");
    ASSERT_GE(lines.size(), 3u);
    // Index 2 is the channel-name line, in the same order as kLobbyJoin.
    EXPECT_EQ(lines[2], "/ChanName 1 #Trevane");
}

} // namespace
} // namespace korvex::test
