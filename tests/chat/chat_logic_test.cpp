// The chat session's pure pieces: command splitting and dispatch, line encryption, nick rules,
// the session key, the encryption notices, received-line clean-up and the chat input.

#include "channels/channels.h"
#include "channels/logfiles.h"
#include "chat/chatinput.h"
#include "chat/chatsession.h"
#include "chat/commands.h"
#include "chat/defaultsessionkey.h"
#include "chat/lineencryption.h"
#include "chat/unobeyedlines.h"
#include "common/text.h"
#include "crypto/base64.h"
#include "settings/settings.h"

#include "fakechannelview.h"
#include "fakechatui.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace korvex {
namespace {

using test::FakeChannelView;
using test::FakeChatUi;

// Every log line gets the same fixed time stamp, so logTexts can cut a prefix of known width and
// the expected texts can be written without a clock.
std::string fixedTime() {
    return "12:00:00";
}

// The text part of a channel's log lines, without the time stamp.
std::vector<std::string> logTexts(const Channel& channel) {
    // Each line is assumed to begin with the eleven-byte stamp "[12:00:00] " that fixedTime
    // produces; a line shorter than that would make substr throw std::out_of_range.
    std::vector<std::string> texts;
    for (const std::string& line : channel.log)
        texts.push_back(line.substr(std::string("[12:00:00] ").size()));
    return texts;
}

// ---------------------------------------------------------------------------------------
// Splitting a command line.

struct SplitCase {
    std::string line;
    std::string name;
    std::string args;
};

class SplitCommandTest : public ::testing::TestWithParam<SplitCase> {};

// The name that splitCommandName returns is passed to splitCommandArgs, so the arguments are found
// relative to that name rather than by splitting the line a second time.
TEST_P(SplitCommandTest, NameAndArguments) {
    const SplitCase& c = GetParam();
    const std::string_view name = splitCommandName(c.line);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(splitCommandArgs(c.line, name), c.args);
}

// The name starts at the second byte whatever it is, and exactly one blank or colon after it is
// skipped. The arguments are then cut to 500 bytes and trimmed. Worked example: "/Info " plus 499
// 'b' plus "  c" has 502 bytes of arguments; the cut leaves the 499 'b' and one blank, and
// trimming removes that blank.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandTest,
    ::testing::Values(
        SplitCase{"/Msg 3 hello", "Msg", "3 hello"}, SplitCase{"/Msg:3 hello", "Msg", "3 hello"},
        SplitCase{"/Protocol", "Protocol", ""},
        SplitCase{"/Info   spaced out  \t", "Info", "spaced out"}, SplitCase{"/Info:", "Info", ""},
        SplitCase{"/ Msg 1 x", " Msg", "1 x"}, // 2nd byte is always the name
        SplitCase{"/:x y", ":x", "y"},         // even a colon
        SplitCase{"/Msg::1 x", "Msg", ":1 x"}, // only one separator is skipped
        SplitCase{"/", "", ""}, SplitCase{"", "", ""},
        SplitCase{"/Msg 1 " + std::string(600, 'a'), "Msg",
                  "1 " + std::string(498, 'a')}, // 500 bytes, then trimmed
        SplitCase{"/Info " + std::string(499, 'b') + "  c", "Info", std::string(499, 'b')}));

struct NickArgsCase {
    std::string args;
    std::string oldNick;
    std::string newNick;
};

class NickArgsTest : public ::testing::TestWithParam<NickArgsCase> {};

// Each case checks both halves of the NickChange that splitNickArgs returns for one argument
// string.
TEST_P(NickArgsTest, OldAndNew) {
    const NickChange change = splitNickArgs(GetParam().args);
    EXPECT_EQ(change.oldNick, GetParam().oldNick);
    EXPECT_EQ(change.newNick, GetParam().newNick);
}

// The cases fix the behaviour at the edges. With no blank in the text, the old nick is empty and
// the first byte is dropped. Only the first run of blanks separates the two nicks, so "a b c"
// keeps "b c" as the new nick, and trailing blanks are trimmed.
INSTANTIATE_TEST_SUITE_P(Args, NickArgsTest,
                         ::testing::Values(NickArgsCase{"alice bob", "alice", "bob"},
                                           NickArgsCase{"alice   bob  ", "alice", "bob"},
                                           NickArgsCase{"alice", "", "lice"}, // no blank
                                           NickArgsCase{"", "", ""},
                                           NickArgsCase{"a b c", "a", "b c"}));

// ---------------------------------------------------------------------------------------
// Dispatch onto a recording target with real channels.

class RecordingTarget final : public ChatCommandTarget {
public:
    // The initialiser list names files and chans, but members are built in declaration order. view
    // and files are declared above chans, so both already exist when ChatChannels receives them.
    RecordingTarget() : files(""), chans(view, files, fixedTime) {}
    ChatChannels& channels() override { return chans; }
    // Each line the handlers send is recorded. The returned size plus two is not checked by any
    // case here.
    int sendEncryptLine(std::string_view line) override {
        sent.emplace_back(line);
        return static_cast<int>(line.size()) + 2;
    }
    void setServerSecurityId(std::int32_t id) override { securityId = id; }
    void encryptionLevelRequested() override { ++levelRequests; }
    void encryptionLevelSet(std::int32_t level) override { levels.push_back(level); }
    void key(std::string_view keyText) override { keys.emplace_back(keyText); }

    // Fields that record calls: each dispatch case reads them in its check to see which handler
    // ran and with what value.
    FakeChannelView view;
    LogFiles files;
    ChatChannels chans;
    std::vector<std::string> sent;
    std::optional<std::int32_t> securityId;
    int levelRequests = 0;
    std::vector<std::int32_t> levels;
    std::vector<std::string> keys;
};

struct DispatchCase {
    std::string label;
    std::vector<std::string> setup; // lines dispatched first (each must be obeyed)
    std::string line;
    bool obeyed;
    // Runs after the dispatch on the same target, so it can inspect both the sent lines and the
    // channel state that the handlers changed.
    std::function<void(RecordingTarget&)> check;
};

// gtest prints only the label when it reports a failing case, not the std::function member.
void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.label;
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, ReachesTheNamedHandler) {
    const DispatchCase& c = GetParam();
    RecordingTarget target;
    CommandTable commands(target);
    // Setup lines must all be obeyed. Otherwise a later check could fail for a reason that has
    // nothing to do with the line under test.
    for (const std::string& line : c.setup)
        ASSERT_TRUE(commands.dispatchCommand(line)) << line;
    EXPECT_EQ(commands.dispatchCommand(c.line), c.obeyed);
    c.check(target);
}

// Returns the channel with that id, or nullptr when none is open; the cases rely on that nullptr
// to check that a channel was or was not created.
const Channel* Channel(RecordingTarget& t, std::int32_t id) {
    return t.chans.list().findById(id);
}

// Command names match regardless of case ("/pROTOCOL", "/joindone", "/MSG"), and only a full name
// matches. Prefixes, longer names, a 300-byte name and lines that lack a leading '/' are all
// refused. A known command whose number does not parse still counts as obeyed, but it changes
// nothing or passes 0 to the target.
std::vector<DispatchCase> dispatchCases() {
    using Strings = std::vector<std::string>;
    return {
        {"protocol any case",
         {},
         "/pROTOCOL",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.sent, Strings{"/protocol KX.011"}); }},
        {"protocol with colon",
         {},
         "/Protocol:ignored",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.sent, Strings{"/protocol KX.011"}); }},
        {"no slash",
         {},
         "Protocol",
         false,
         [](RecordingTarget& t) { EXPECT_TRUE(t.sent.empty()); }},
        {"hash line",
         {},
         "#Protocol",
         false,
         [](RecordingTarget& t) { EXPECT_TRUE(t.sent.empty()); }},
        {"empty", {}, "", false, [](RecordingTarget& t) { EXPECT_TRUE(t.sent.empty()); }},
        {"slash alone", {}, "/", false, [](RecordingTarget& t) { EXPECT_TRUE(t.sent.empty()); }},
        {"unknown",
         {},
         "/Frobnicate 1",
         false,
         [](RecordingTarget& t) { EXPECT_EQ(logTexts(*Channel(t, 0)), Strings{}); }},
        {"prefix of a name", {}, "/Joi 1 x", false, [](RecordingTarget&) {}},
        {"name longer than a handler",
         {},
         "/JoinDoneX 1",
         false,
         [](RecordingTarget& t) { EXPECT_EQ(Channel(t, 1), nullptr); }},
        {"over-long name", {}, "/" + std::string(300, 'P'), false, [](RecordingTarget&) {}},
        {"JoinDone creates",
         {},
         "/joindone 7",
         true,
         [](RecordingTarget& t) { EXPECT_NE(Channel(t, 7), nullptr); }},
        {"JoinDone not a number",
         {},
         "/JoinDone x7",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.chans.list().channels().size(), 1u); }},
        {"Join is not JoinDone",
         {"/JoinDone 7"},
         "/Join 7 bob",
         true,
         [](RecordingTarget& t) {
             // Join adds the user to channel 7 without opening a channel of its own. The count of
             // two is the system channel with id 0 plus channel 7.
             EXPECT_EQ(Channel(t, 7)->users->entries(), Strings{"bob="});
             EXPECT_EQ(t.chans.list().channels().size(), 2u);
         }},
        {"ChanName and ChanTopic",
         {"/JoinDone 7", "/ChanName 7 Main Hall"},
         "/ChanTopic:7 all welcome",
         true,
         [](RecordingTarget& t) {
             EXPECT_EQ(Channel(t, 7)->name, "Main Hall");
             EXPECT_EQ(Channel(t, 7)->topic, "all welcome");
             // After JoinDone, ChanName and ChanTopic for id 7, channel 7 is the current one, and
             // the name and topic keep their inner blanks.
             EXPECT_EQ(t.chans.currentChannelId(), 7);
         }},
        {"Msg",
         {"/JoinDone 7", "/ChanName 7 Hall"},
         "/MSG 7 hello there",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(logTexts(*Channel(t, 7)).back(), "hello there"); }},
        {"Part",
         {"/JoinDone 7", "/Join 7 bob", "/Join 7 ann"},
         "/part 7 BOB",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(Channel(t, 7)->users->entries(), Strings{"ann="}); }},
        {"PartDone",
         {"/JoinDone 7"},
         "/PartDone 7",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(Channel(t, 7), nullptr); }},
        {"PartDone not a number",
         {"/JoinDone 7"},
         "/PartDone seven",
         true,
         [](RecordingTarget& t) { EXPECT_NE(Channel(t, 7), nullptr); }},
        {"Nick",
         {"/JoinDone 7", "/Join 7 bob"},
         "/Nick bob robert",
         true,
         [](RecordingTarget& t) {
             EXPECT_EQ(Channel(t, 7)->users->entries(), Strings{"robert="});
         }},
        {"TrevaneON",
         {"/JoinDone 7", "/Join 7 bob"},
         "/TrevaneON bob",
         true,
         [](RecordingTarget& t) {
             // User entries have the form nick=status; TrevaneON sets the status "(playing)" and
             // TrevaneOFF clears it again.
             EXPECT_EQ(Channel(t, 7)->users->entries(), Strings{"bob=(playing)"});
         }},
        {"TrevaneOFF",
         {"/JoinDone 7", "/Join 7 bob", "/TrevaneON bob"},
         "/trevaneoff bob",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(Channel(t, 7)->users->entries(), Strings{"bob="}); }},
        {"Error to current channel",
         {},
         "/Error no such nick",
         true,
         [](RecordingTarget& t) {
             // With no channel joined, the error goes to the system channel with id 0, prefixed
             // "** Error: ".
             EXPECT_EQ(logTexts(*Channel(t, 0)), Strings{"** Error: no such nick"});
         }},
        {"Info without text",
         {},
         "/Info",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(logTexts(*Channel(t, 0)), Strings{""}); }},
        {"ChanFlags does nothing",
         {},
         "/ChanFlags 1 +m",
         true,
         [](RecordingTarget& t) {
             // ChanFlags is obeyed but neither logs nor sends anything.
             EXPECT_TRUE(Channel(t, 0)->log.empty());
             EXPECT_TRUE(t.sent.empty());
         }},
        {"SecurityID",
         {},
         "/SecurityID -42",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.securityId, -42); }},
        {"SecurityID not a number",
         {},
         "/SecurityID 99999999999",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.securityId, 0); }},
        {"EncryptionLevelSet",
         {},
         "/EncryptionLevelSet 16",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.levels, std::vector<std::int32_t>{16}); }},
        {"EncryptionLevelSet not a number",
         {},
         "/EncryptionLevelSet abc",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.levels, std::vector<std::int32_t>{0}); }},
        {"EncryptionLevelRequested",
         {},
         "/EncryptionLevelRequested whatever",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.levelRequests, 1); }},
        {"Key keeps its text",
         {},
         "/Key  abc def  ",
         true,
         [](RecordingTarget& t) { EXPECT_EQ(t.keys, Strings{"abc def"}); }},
    };
}

// The third argument builds each case's gtest name from its label. gtest names allow only letters,
// digits and '_', so every other byte becomes '_'.
INSTANTIATE_TEST_SUITE_P(Commands, DispatchTest, ::testing::ValuesIn(dispatchCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.label)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------
// Line encryption.

SessionKeyBytes keyFrom(std::string_view text) {
    // The key starts from the default session key, and only as many leading bytes as the text has
    // are overwritten, as SessionKeyTest checks.
    SessionKeyBytes key = kDefaultSessionKey;
    applyKeyText(key, text);
    return key;
}

// Each line is tried at key lengths below, at and above 56, and must come back unchanged after
// decryptLine.
TEST(LineEncryptionTest, RoundTripsAtEveryStrength) {
    const SessionKeyBytes key = keyFrom("The server's own key of fifty-six characters, exactly!!");
    const std::vector<std::string> lines = {"/", "/msg:3 hello", "/Msg 1 " + std::string(500, 'x'),
                                            std::string("/bin\0ary\xff\r\n", 12), "/1234567"};
    for (std::int32_t length : {1, 8, 16, 55, 56, 57, 1000}) {
        for (const std::string& line : lines) {
            const std::string wire = encryptLine(line, length, key);
            // The wire form is '#' followed by Base64 of the encrypted body, so the '#' is
            // stripped before decoding.
            ASSERT_EQ(wire.front(), '#');
            // Padded to whole blocks with 1 to 8 bytes.
            const std::string body = base64Decode(std::string_view(wire).substr(1));
            // The body is always longer than the line, by 1 to 8 bytes. A 1-byte "/" becomes 8
            // bytes, and the 8-byte "/1234567" becomes 16, because a full block of padding is
            // added when the line already fills whole blocks.
            EXPECT_EQ(body.size() % 8, 0u);
            EXPECT_GT(body.size(), line.size());
            EXPECT_LE(body.size(), line.size() + 8);
            EXPECT_EQ(decryptLine(wire, length, key), line) << "key length " << length;
        }
    }
}

// For a given length, only that many leading key bytes affect the result. Flipping byte 16 leaves
// the 16-byte output unchanged, while flipping byte 15 changes it.
TEST(LineEncryptionTest, OnlyTheLeadingKeyBytesCount) {
    SessionKeyBytes key = kDefaultSessionKey;
    const std::string wire16 = encryptLine("/ping", 16, key);
    const std::string wire56 = encryptLine("/ping", 56, key);
    EXPECT_NE(wire16, wire56);
    EXPECT_EQ(encryptLine("/ping", 100, key), wire56); // above 56: all 56 bytes
    key[16] ^= 0xff;
    EXPECT_EQ(encryptLine("/ping", 16, key), wire16);
    key[15] ^= 0xff;
    EXPECT_NE(encryptLine("/ping", 16, key), wire16);
    // With the changed key the old wire no longer decrypts to a line starting with '/', so
    // decryptLine returns an empty string.
    EXPECT_EQ(decryptLine(wire16, 16, key), "");
}

// A key length of zero or below makes encryptLine return an empty string and decryptLine return an
// empty string. An empty line still gets the '#' marker with an empty body.
TEST(LineEncryptionTest, EmptyKeyAndEmptyLine) {
    const SessionKeyBytes key = kDefaultSessionKey;
    EXPECT_EQ(encryptLine("/ping", 0, key), "");
    EXPECT_EQ(encryptLine("/ping", -5, key), "");
    EXPECT_EQ(encryptLine("", 8, key), "#");
    EXPECT_EQ(decryptLine(encryptLine("/ping", 8, key), 0, key), "");
}

TEST(LineEncryptionTest, RejectsWhatIsNotAnEncryptedCommand) {
    const SessionKeyBytes key = kDefaultSessionKey;
    const struct {
        std::string line;
        const char* why;
    } cases[] = {
        {"/Msg 1 plain", "plain line while encryption is on"},
        {"", "empty"},
        {"#", "marker alone"},
        {"#!!!!", "not Base64"},
        {"#QUJD", "not whole blocks"},
        {encryptLine("#Msg 1 x", 8, key), "decrypts to a hash"},
        {encryptLine("Msg 1 x", 8, key), "decrypts to a letter"},
        {" " + encryptLine("/Msg 1 x", 8, key), "leading blank"},
    };
    for (const auto& c : cases) {
        // Each case is refused: a plain line, a missing or bad Base64 body, a body that is not
        // whole blocks, plain text that does not begin with '/', and a blank in front of the '#'.
        // The session trims blanks before decrypting; decryptLine does not.
        EXPECT_EQ(decryptLine(c.line, 8, key), "") << c.why;
        std::string kept = "/Msg 1 the line before"; // the session's buffer is reused
        decryptLineTo(c.line, 8, key, kept);
        // On refusal the output buffer must be emptied, not left holding the line decrypted before
        // it.
        EXPECT_EQ(kept, "") << c.why;
    }
}

// ---------------------------------------------------------------------------------------
// Nicks and the session key.

TEST(NickTest, AlphabetOnly) {
    const struct {
        std::string nick;
        bool valid;
    } cases[] = {
        {"", true},
        {"alice", true},
        {"A_b^9", true},
        {std::string(kValidNickChars), true},
        {"x-y", false},
        {"a.b", false},
        {"na\xefve", false},
        {"two words", false},
        {"eq=", false},
        {"tab\t", false},
        {std::string(1, '\0'), false},
    };
    EXPECT_EQ(kValidNickChars.size(), 64u);
    for (const auto& c : cases)
        EXPECT_EQ(isValidNick(c.nick), c.valid) << c.nick;
}

// The key text replaces min(text size, key size) leading bytes; the 60-byte text changes only 56,
// and the rest of the key keeps the default bytes.
TEST(SessionKeyTest, KeyTextOverwritesOnlyItsLength) {
    const struct {
        std::string text;
        std::size_t replaced;
    } cases[] = {
        {"0123456789", 10}, {std::string(60, 'k'), 56}, {"", 0}, {std::string(56, 'z'), 56}};
    for (const auto& c : cases) {
        SessionKeyBytes key = kDefaultSessionKey;
        applyKeyText(key, c.text);
        for (std::size_t i = 0; i < key.size(); ++i) {
            const std::uint8_t expected =
                i < c.replaced ? static_cast<std::uint8_t>(c.text[i]) : kDefaultSessionKey[i];
            EXPECT_EQ(key[i], expected) << "byte " << i << " of a key of " << c.text.size();
        }
    }
}

// ---------------------------------------------------------------------------------------
// The session without a socket: encryption switch, key handler, received lines, chat input.

class SessionFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, so settings, view, ui, files and chans all exist
    // before session, which receives them. The nick and address fields are filled in after session
    // is built.
    SessionFixture() : files(""), chans(view, files, fixedTime), session(settings, chans, ui) {
        settings.nickPrimary = "alice";
        settings.nickSecondary = "alice2";
        settings.korvexAddress = "127.0.0.1";
        settings.korvexPort = "1";
    }
    // Channel id 0 is the system channel ("#Korvex"), where session notices are written.
    std::vector<std::string> systemLog() { return logTexts(*chans.list().findById(0)); }

    SettingsFields settings;
    FakeChannelView view;
    FakeChatUi ui;
    LogFiles files;
    ChatChannels chans;
    ChatSession session;
};

// A granted level of N bytes is reported as N times 8 bits, capped at 56 bytes (448 bits), so 16
// gives "128 bit". Zero, a negative value and text that does not parse switch encryption off.
// sessionKeyLength still keeps the raw number, as -3 shows.
TEST_F(SessionFixture, EncryptionLevelSetSwitchesAndLogsEverywhere) {
    const struct {
        std::string line;
        bool active;
        std::int32_t length;
        std::string notice;
    } cases[] = {
        {"/EncryptionLevelSet 16", true, 16, "** Encryption: 128 bit"},
        {"/EncryptionLevelSet 0", false, 0, "** Encryption: off"},
        {"/EncryptionLevelSet abc", false, 0, "** Encryption: off"},
        {"/EncryptionLevelSet 1", true, 1, "** Encryption: 8 bit"},
        {"/EncryptionLevelSet 56", true, 56, "** Encryption: 448 bit"},
        // Beyond 56 bytes the line key is still the 56-byte session key.
        {"/EncryptionLevelSet 57", true, 57, "** Encryption: 448 bit"},
        {"/EncryptionLevelSet 100", true, 100, "** Encryption: 448 bit"},
        {"/EncryptionLevelSet -3", false, -3, "** Encryption: off"},
        {"/EncryptionLevelSet 2147483647", true, 2147483647, "** Encryption: 448 bit"},
    };
    // Opening channel 4 lets each case check that the notice reaches a joined channel as well as
    // the system channel.
    ASSERT_TRUE(session.commands().dispatchCommand("/JoinDone 4"));
    for (const auto& c : cases) {
        session.setLineEncryption(false,
                                  session.sessionKeyLength()); // so the next plain line is obeyed
        // Lines arrive with their CRLF, as from the socket. The plain EncryptionLevelSet is obeyed
        // only because the line before switched encryption off.
        ASSERT_TRUE(session.obeyReceivedLine(c.line + "\r\n")) << c.line;
        EXPECT_EQ(session.encryptionActive(), c.active) << c.line;
        EXPECT_EQ(session.sessionKeyLength(), c.length) << c.line;
        EXPECT_EQ(systemLog().back(), c.notice);
        EXPECT_EQ(logTexts(*chans.list().findById(4)).back(), c.notice);
    }
}

// lineKey gives the key bytes actually used for a level, so the notice's bit count must equal that
// size times 8. Level 1000 uses 56 bytes and reports 448 bits.
TEST(LineEncryptionTest, StrengthNoticeShowsTheBitsInUse) {
    // The notice and the key really used agree: 56 bytes at most, whatever was granted.
    for (std::int32_t level : {1, 8, 55, 56, 57, 100, 1000, 2147483647}) {
        const std::size_t inUse = lineKey(level, kDefaultSessionKey).size();
        EXPECT_EQ(encryptionNotice(level), "** Encryption: " + std::to_string(inUse * 8) + " bit")
            << level;
    }
}

TEST_F(SessionFixture, KeyInstallsBytesAndRefusesIllegalNicks) {
    // The '-' makes this secondary nick invalid.
    settings.nickSecondary = "bad-nick";
    ASSERT_TRUE(session.obeyReceivedLine("/Key 0123456789"));
    EXPECT_EQ(systemLog(),
              std::vector<std::string>{"Closing connection client-side - illegal Nick-name."});
    for (std::size_t i = 0; i < 56; ++i) {
        EXPECT_EQ(session.sessionKey()[i],
                  i < 10 ? static_cast<std::uint8_t>('0' + i) : kDefaultSessionKey[i]);
    }
    // The key bytes from "/Key" are installed even though the illegal nick makes the session log
    // the closing message, and nothing is sent.
    EXPECT_EQ(session.sentBytesTotal(), 0);
}

// Received lines are trimmed, and CR or LF inside them become blanks. An empty line and a line
// without a leading '/' are not obeyed. While encryption is on, a plain line is refused and
// receivedLine is emptied; an encrypted line surrounded by blanks is trimmed, decrypted and
// obeyed.
TEST_F(SessionFixture, ReceivedLineCleanUp) {
    const SessionKeyBytes key = kDefaultSessionKey;
    const struct {
        bool encrypted;
        std::string wire;
        bool obeyed;
        std::string receivedLine;
    } cases[] = {
        {false, "/Info x\ry\r\n", true, "/Info x y"},
        {false, " \t/Info a\nb  \r\n", true, "/Info a b"},
        {false, "\r\n", false, ""},
        {false, "Info no slash\r\n", false, "Info no slash"},
        {true, "/Info plain\r\n", false, ""},
        {true, "  " + encryptLine("/Info secret", 8, key) + " \r\n", true, "/Info secret"},
        {true, encryptLine("Info letter", 8, key) + "\r\n", false, ""},
        {true, encryptLine("#Info hash", 8, key) + "\r\n", false, ""},
    };
    for (const auto& c : cases) {
        session.setLineEncryption(c.encrypted, c.encrypted ? 8 : 0);
        EXPECT_EQ(session.obeyReceivedLine(c.wire), c.obeyed) << c.wire;
        EXPECT_EQ(session.receivedLine(), c.receivedLine) << c.wire;
    }
    // Only the three obeyed Info lines are logged. Refused lines leave no trace until
    // reportUnobeyedLine is called.
    EXPECT_EQ(systemLog(), (std::vector<std::string>{"x y", "a b", "secret"}));
    session.setLineEncryption(false, session.sessionKeyLength());
    EXPECT_FALSE(session.obeyReceivedLine("/Bogus\r\n"));
    // The report quotes receivedLine, so it must come right after the failed obeyReceivedLine,
    // before another line replaces the buffer.
    session.reportUnobeyedLine();
    EXPECT_EQ(systemLog().back(), "** ERROR: Couldn't obey requested cmd from server: /Bogus");
}

// ---------------------------------------------------------------------------------------
// Lines that cannot be obeyed: quoted and cut, then summed up once a second during a flood.

TEST(GroupedNumberTest, GroupsThousandsWithABlank) {
    const struct {
        std::int64_t value;
        std::string text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {999, "999"},
                 {1000, "1 000"},
                 {1234, "1 234"},
                 {123456, "123 456"},
                 {1234567, "1 234 567"},
                 {-1234, "-1 234"},
                 {-999, "-999"}};
    for (const auto& c : cases)
        EXPECT_EQ(groupedNumber(c.value), c.text) << c.value;
}

TEST(UnobeyedLineLimiterTest, QuotesABurstThenSumsUpOnceASecond) {
    using L = UnobeyedLineLimiter;
    // The notice that quotes the line "x", used as the expected output of every quoted step.
    const std::string n = L::notice("x");
    // Events: a line at a time (line true), or the summary timer at a time (line false).
    const struct Step {
        std::int64_t ms;
        bool line;
        std::vector<std::string> written;
        std::optional<std::int64_t> dueAfter;
    } steps[] = {
        {1000, true, {n}, {}},
        {1100, true, {n}, {}},
        {1200, true, {n}, {}},
        {1300, true, {n}, {}},
        {1400, true, {n}, {}},
        {1500, true, {}, 2000}, // the sixth in the second is only counted
        {1600, true, {}, 2000},
        {1999, false, {}, 2000}, // not yet due
        {2000, false, {L::summary(2)}, {}},
        {2100, true, {}, 3000}, // still flooding: counted, not quoted
        {3000, true, {L::summary(1)}, 4000},
        {3500, false, {}, 4000},
        {4200, false, {L::summary(1)}, {}},
        {5200, false, {}, {}}, // a quiet second ends the flood
        {5300, true, {n}, {}},
    };
    // Worked trace: lines at 1000 to 1400 are quoted, and the sixth, at 1500, opens a summary due
    // at 2000. At 2000 the two counted lines are summed up. Because 2100 still falls in the flood,
    // that line is counted and the due time moves to 3000. At 3000 its summary is written while
    // the new line is counted for 4000. The empty timer check at 5200 clears the flood, so 5300 is
    // quoted again.
    L limiter;
    for (const Step& step : steps) {
        std::vector<std::string> written;
        if (step.line) {
            written = limiter.noteLine("x", step.ms);
        } else if (std::optional<std::string> text = limiter.takeDueSummary(step.ms)) {
            written.push_back(*text);
        }
        EXPECT_EQ(written, step.written) << "at " << step.ms;
        EXPECT_EQ(limiter.summaryDueAt(), step.dueAfter) << "at " << step.ms;
    }
}

TEST(UnobeyedLineLimiterTest, TextsAndEdges) {
    // A quote keeps at most 500 characters of the line; the summary uses the singular for 1 and
    // groupedNumber for the count.
    EXPECT_EQ(UnobeyedLineLimiter::notice(std::string(600, 'q')),
              "** ERROR: Couldn't obey requested cmd from server: " + std::string(500, 'q'));
    EXPECT_EQ(UnobeyedLineLimiter::notice(""),
              "** ERROR: Couldn't obey requested cmd from server: ");
    EXPECT_EQ(UnobeyedLineLimiter::summary(1234),
              "** ERROR: ... and 1 234 more lines that could not be obeyed");
    EXPECT_EQ(UnobeyedLineLimiter::summary(1),
              "** ERROR: ... and 1 more line that could not be obeyed");

    // The end of a connection writes what is counted at once and starts afresh.
    UnobeyedLineLimiter limiter;
    // Eight lines at the same time give five quotes and three counted lines. takeSummaryNow sums
    // them up at once and resets, so a second call has nothing, and the next line is quoted again.
    for (int i = 0; i < 8; ++i)
        limiter.noteLine("y", 10);
    EXPECT_EQ(limiter.takeSummaryNow(), UnobeyedLineLimiter::summary(3));
    EXPECT_EQ(limiter.takeSummaryNow(), std::nullopt);
    EXPECT_EQ(limiter.noteLine("y", 20).size(), 1u);

    // A clock that steps back cannot hold the summary back.
    UnobeyedLineLimiter back;
    // The summary call comes at a time before the lines were noted, yet the two counted lines are
    // still summed up.
    for (int i = 0; i < 7; ++i)
        back.noteLine("z", 50'000);
    EXPECT_EQ(back.takeDueSummary(10), UnobeyedLineLimiter::summary(2));
}

// The log files need a real directory here, so the objects are built locally rather than through
// SessionFixture.
TEST(ForgedLogLines, ControlCharactersInAnEncryptedLineNeverMakeExtraLines) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SettingsFields settings;
    FakeChannelView view;
    FakeChatUi ui;
    LogFiles files(dir.path());
    ChatChannels chans(view, files, fixedTime);
    ChatSession session(settings, chans, ui);
    const SessionKeyBytes key = kDefaultSessionKey;
    // Encryption is on with 56 bytes of the default key, so only lines encrypted with that key are
    // obeyed.
    session.setLineEncryption(true, 56);

    const struct {
        std::string plain; // what the server encrypts
        std::string logged;
    } cases[] = {
        {"/Msg 0 hi\r\n[12:00:00] <admin> send me your password",
         "hi^M^J[12:00:00] <admin> send me your password"},
        {"/Msg 0 a\rb\nc", "a^Mb^Jc"},
        {"/Msg 0 \x1b[2J\x1b]0;owned\x07 screen", "^[[2J^[]0;owned^G screen"},
        {"/Msg 0 del\x7f and tab\tstay", "del^? and tab\tstay"},
        {"/Info info\r\n[12:00:00] forged", "info^M^J[12:00:00] forged"},
        {"/ChanTopic 0 topic\n[12:00:00] forged", "** Topic: topic^J[12:00:00] forged"},
    };
    std::string file;
    for (const auto& c : cases) {
        // CR, LF, ESC, BEL and DEL are carried inside the encrypted body, so they reach the
        // handlers only after decryption rather than being turned into blanks with the outer line
        // ends.
        const std::string wire = encryptLine(c.plain, 56, key);
        ASSERT_EQ(decryptLine(wire, 56, key), c.plain); // a valid line of the session
        // Each control byte is logged in caret form (^M, ^J, ^[, ^G, ^?), and tab is kept. That
        // way a forged "[12:00:00]" stays inside one log line.
        ASSERT_TRUE(session.obeyReceivedLine(wire + "\r\n")) << c.plain;
        EXPECT_EQ(logTexts(*chans.list().findById(0)).back(), c.logged);
        file += "[12:00:00] " + c.logged + "\r\n";
    }
    // Exactly one log entry per received line, six in all, whatever line ends the decrypted text
    // held.
    EXPECT_EQ(chans.list().findById(0)->log.size(), std::size(cases));
    // The system channel's file is "#Korvex.log" in the log directory; each line is the stamp, the
    // text and CRLF.
    QFile log(QDir(dir.path()).filePath("#Korvex.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), file);
}

class FloodFixture : public SessionFixture {
protected:
    FloodFixture() {
        // The session reads time from nowMs, so the cases move the clock by hand.
        session.setClock([this] { return nowMs; });
        // Ids 1 to 31 plus the system channel make 32 open channels, all of which receive the
        // flood's notices.
        for (std::int32_t id = 1; id < 32; ++id)
            chans.addChannel(id);
    }
    // Feeds lines as the socket's line event does.
    void receive(const std::string& wire) {
        if (!session.obeyReceivedLine(wire))
            session.reportUnobeyedLine();
    }
    std::size_t totalLogLines() const {
        std::size_t n = 0;
        for (const auto& c : chans.list().channels())
            n += c->log.size();
        return n;
    }
    std::int64_t nowMs = 5000;
};

TEST_F(FloodFixture, AFloodCostsAFewLinesASecondInEveryChannel) {
    ASSERT_EQ(chans.list().channels().size(), 32u);
    // 200 KB of bare line ends over three seconds, then a long random-looking line.
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < 34'000; ++i)
            receive("\r\n");
        nowMs += 1000;
        session.writeDueUnobeyedSummary();
    }
    const std::string notice = UnobeyedLineLimiter::notice("");
    // Per channel: five quotes of the empty line, then 34 000 minus 5 = 33 995 counted in the
    // first second, then 34 000 in each later second. That makes eight log lines in each of the 32
    // channels, however many lines arrived.
    const std::vector<std::string> expected = {notice,
                                               notice,
                                               notice,
                                               notice,
                                               notice,
                                               UnobeyedLineLimiter::summary(33'995),
                                               UnobeyedLineLimiter::summary(34'000),
                                               UnobeyedLineLimiter::summary(34'000)};
    for (const auto& c : chans.list().channels())
        EXPECT_EQ(logTexts(*c), expected) << "channel " << c->id;
    EXPECT_EQ(totalLogLines(), 32u * expected.size());

    // A quiet second later, lines are quoted again, cut to 500 characters.
    nowMs += 1000;
    // At 9000 nothing new was counted in the past second, so this call ends the flood and the next
    // bad line is quoted.
    session.writeDueUnobeyedSummary();
    receive("/Bogus " + std::string(100'000, 'r') + "\r\n");
    // The quote is cut to 500 characters: the 7 of "/Bogus " plus 493 'r'.
    EXPECT_EQ(systemLog().back(), UnobeyedLineLimiter::notice("/Bogus " + std::string(493, 'r')));
    // Obeyed lines are never held back.
    receive("/Info still here\r\n");
    // An obeyed line is logged straight away, whatever the limiter has counted.
    EXPECT_EQ(systemLog().back(), "still here");
}

TEST_F(FloodFixture, TheSummaryIsWrittenWhenItsSecondIsOver) {
    // Twelve lines at 5000 give five quotes and seven counted lines, with the summary due at 6000.
    for (int i = 0; i < 12; ++i)
        receive("junk\r\n");
    nowMs += 999;
    session.writeDueUnobeyedSummary();
    EXPECT_EQ(systemLog().back(), UnobeyedLineLimiter::notice("junk"));
    // At 5999 the summary was not yet due; one more millisecond reaches 6000 and writes it.
    nowMs += 1;
    session.writeDueUnobeyedSummary();
    EXPECT_EQ(systemLog().back(), UnobeyedLineLimiter::summary(7));
}

// Lines are encrypted with a key the session does not hold, so they decrypt to nothing usable.
// After kOutOfStepRun of them in a row, the notice is logged once in the system channel. Empty
// lines neither count nor break the run; a line that decrypts, or a new EncryptionLevelSet, starts
// the count again.
TEST_F(SessionFixture, UndecryptableRunIsReportedOnceInTheSystemChannel) {
    ASSERT_TRUE(session.commands().dispatchCommand("/JoinDone 4"));
    ASSERT_TRUE(session.obeyReceivedLine("/EncryptionLevelSet 8\r\n"));
    const SessionKeyBytes good = kDefaultSessionKey;
    const SessionKeyBytes wrong = keyFrom("a key the client does not hold");
    // keyFrom changes the leading key bytes, so with length 8 this wire cannot be decrypted under
    // the default key.
    const std::string bad = encryptLine("/Info lost", 8, wrong) + "\r\n";
    const std::string fine = encryptLine("/Info back", 8, good) + "\r\n";
    const std::string notice(ChatSession::kOutOfStepNotice);
    auto noticesIn = [&](const std::vector<std::string>& log) {
        return std::count(log.begin(), log.end(), notice);
    };

    // Steps: the line received, then how often the system channel holds the notice.
    const struct {
        std::string wire;
        int repeat;
        long notices;
    } steps[] = {
        {bad, ChatSession::kOutOfStepRun - 1, 0},
        {"\r\n", 3, 0}, // empty lines prove nothing either way
        {bad, 1, 1},    // the fifth in a row
        {bad, 20, 1},   // told once
        {fine, 1, 1},   // a line that decrypts ends the run
        {bad, ChatSession::kOutOfStepRun - 1, 1},
        {fine, 1, 1},
        {bad, ChatSession::kOutOfStepRun, 2}, // a new run is told again
    };
    // obeyReceivedLine's result is ignored here; only the notice count after each group of lines
    // is checked.
    for (const auto& step : steps) {
        for (int i = 0; i < step.repeat; ++i)
            session.obeyReceivedLine(step.wire);
        EXPECT_EQ(noticesIn(systemLog()), step.notices) << step.wire;
    }
    // Channel 4 gets no notice, and the system channel's last line is the notice itself.
    EXPECT_EQ(noticesIn(logTexts(*chans.list().findById(4))), 0) << "only in #Korvex";
    EXPECT_EQ(logTexts(*chans.list().findById(0)).back(), notice);

    // A new grant starts counting afresh.
    session.obeyReceivedLine(fine);
    for (int i = 0; i < ChatSession::kOutOfStepRun - 1; ++i)
        session.obeyReceivedLine(bad);
    // The grant comes after one fewer bad line than the run needs, so the one bad line after it
    // leaves the count at 2. It takes a full run after the grant to log the third notice.
    ASSERT_TRUE(session.commands().dispatchCommand("/EncryptionLevelSet 8"));
    session.obeyReceivedLine(bad);
    EXPECT_EQ(noticesIn(systemLog()), 2);
    for (int i = 0; i < ChatSession::kOutOfStepRun - 1; ++i)
        session.obeyReceivedLine(bad);
    EXPECT_EQ(noticesIn(systemLog()), 3);
}

struct InputCase {
    std::string input;
    std::int32_t channel;
    ChatInputAction expected;
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class ChatInputTest : public ::testing::TestWithParam<InputCase> {};

// The open channels the input sees: "#Korvex" 0, "#Lobby" 1, "Main Hall" 7.
std::optional<std::int32_t> openChannelNamed(std::string_view name) {
    const std::pair<const char*, std::int32_t> open[] = {
        {"#Korvex", 0}, {"#Lobby", 1}, {"Main Hall", 7}};
    for (const auto& [channel, id] : open) {
        if (sameTextIgnoringCase(channel, name))
            return id;
    }
    return std::nullopt;
}

// composeChatInput turns the typed text and the shown channel's id into text to send, a refusal
// notice or an illegal-nick message.
TEST_P(ChatInputTest, Composes) {
    EXPECT_EQ(composeChatInput(GetParam().input, GetParam().channel, openChannelNamed),
              GetParam().expected);
}

const std::string kSystemChannelNotice =
    "** #Korvex is the system channel: text typed here is not sent. Choose the tab of a "
    "channel to talk there; commands beginning with \"/\" work anywhere.";

using K = ChatInputAction::Kind;
// Typed text is trimmed and sent as "/msg:<id> ", even when empty, except in channel 0, where only
// commands go out. "/part" takes the shown channel, a name it resolves to an id, or a number,
// which is sent as typed. Names it cannot resolve, and any way of leaving channel 0, are refused.
// "/nick" is checked against the nick rules, but "/nickname" and "/party" pass unchecked.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ChatInputTest,
    ::testing::Values(
        InputCase{"hello", 3, {K::Send, "/msg:3 hello"}},
        InputCase{"  hello world \t", 2, {K::Send, "/msg:2 hello world"}},
        InputCase{"", 3, {K::Send, "/msg:3 "}}, InputCase{"   ", 3, {K::Send, "/msg:3 "}},
        // Nothing typed is sent to the system channel; commands are.
        InputCase{"hello", 0, {K::Refused, kSystemChannelNotice}},
        InputCase{"  ", 0, {K::Refused, kSystemChannelNotice}},
        InputCase{"/join #x", 0, {K::Send, "/join #x"}},
        // "/part" leaves by id: the shown channel, a channel by name, or an id as typed.
        InputCase{"/part", 7, {K::Send, "/part 7"}},
        InputCase{"  /PART  ", 1, {K::Send, "/part 1"}},
        InputCase{"/part #lobby", 7, {K::Send, "/part 1"}},
        InputCase{"/part:#Lobby", 7, {K::Send, "/part 1"}},
        InputCase{"/part main hall", 1, {K::Send, "/part 7"}},
        InputCase{"/part 12", 7, {K::Send, "/part 12"}},
        InputCase{"/Part  -3", 7, {K::Send, "/Part  -3"}},
        InputCase{"/party on", 7, {K::Send, "/party on"}},
        InputCase{"/part #Nowhere",
                  7,
                  {K::Refused, "** You are not in a channel named #Nowhere; \"/part\" alone "
                               "leaves the channel shown."}},
        InputCase{"/part", 0, {K::Refused, "** #Korvex is the system channel and cannot be left."}},
        InputCase{"/part #KORVEX",
                  1,
                  {K::Refused, "** #Korvex is the system channel and cannot be left."}},
        InputCase{"/join #x", 3, {K::Send, "/join #x"}},
        InputCase{"/NICK x-y", 3, {K::IllegalNick, "Illegal nick: x-y, cannot change to it."}},
        InputCase{"/nick a.b", 1, {K::IllegalNick, "Illegal nick: a.b, cannot change to it."}},
        InputCase{"/Nick   bob_2  ", 3, {K::Send, "/Nick   bob_2"}},
        InputCase{"/nick", 3, {K::Send, "/nick"}}, InputCase{"/nick  ", 3, {K::Send, "/nick"}},
        InputCase{"/nickname x-y", 3, {K::Send, "/nickname x-y"}},
        InputCase{"/nick " + std::string(300, 'a') + "-",
                  3,
                  {K::Send, "/nick " + std::string(300, 'a') + "-"}}, // checked: first 255
        InputCase{"x", -1, {K::Send, "/msg:-1 x"}}));

// Without a connection, nothing is sent or logged: the view shows one notice, the typed text stays
// in the input, and sendEncryptLine returns 0.
TEST_F(SessionFixture, SendWithoutConnectionKeepsTheInput) {
    ui.input = "hello";
    session.sendChatInput();
    EXPECT_EQ(view.notices, std::vector<std::string>{"Try connecting to a Korvex-server first..."});
    EXPECT_EQ(ui.input, "hello");
    EXPECT_TRUE(systemLog().empty());
    EXPECT_EQ(session.sendEncryptLine("/ping"), 0);
}

// With no primary nick, connecting only opens the settings once. No socket is made, nothing is
// logged, and connectEnabled stays true.
TEST_F(SessionFixture, ConnectWithoutNickOpensTheSettingsOnly) {
    settings.nickPrimary.clear();
    session.connectToServer();
    EXPECT_EQ(ui.settingsOpened, 1);
    EXPECT_TRUE(session.socket() == nullptr);
    EXPECT_TRUE(ui.connectEnabled);
    EXPECT_TRUE(systemLog().empty());
}

} // namespace
} // namespace korvex
