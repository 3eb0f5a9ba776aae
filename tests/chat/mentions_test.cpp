#include "chat/mentions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvex {
namespace {

struct MentionCase {
    std::string text;
    std::string nick;
    bool mentioned;
};

TEST(MentionsTest, NickIsFoundAsAWordOfItsOwn) {
    const MentionCase cases[] = {
        {"hi bob", "bob", true},
        {"Bob: look", "bob", true},
        {"@BOB!", "bob", true},
        {"bob", "bob", true},
        {"(bob)", "bob", true},
        {"bobby is here", "bob", false},
        {"jimbob", "bob", false},
        {"bob_2 joined", "bob", false},
        {"[bob] hi", "[bob]", true},
        {"x[bob]y", "[bob]", false},
        {"bo", "bob", false},
        {"", "bob", false},
        {"anything", "", false},
        {"hey bobby, bob", "bob", true}, // a later whole word still counts
        {"caf\xe9", "caf", false},       // a Latin-1 letter continues the word
    };
    for (const auto& c : cases)
        EXPECT_EQ(mentionsNick(c.text, c.nick), c.mentioned) << c.text << " / " << c.nick;
}

// Messages in whatever format a server writes them, for a user whose primary nick is "alice"
// and who is on the server as "alice_2".
TEST(MentionCheckTest, AnyServerFormatMentionsButTheUsersOwnEchoDoesNot) {
    struct Case {
        std::int32_t channel;
        std::string message;
        bool mentioned;
    };
    MentionCheck check;
    check.noteSent(5, "alice, look at this", 1'000);   // the user's own text, echoed below
    check.noteSent(6, "see you, Alice_2 fans", 1'000); // sent to another channel
    const Case cases[] = {
        {5, "bob: alice, look", true},
        {5, "[bob] see you, Alice", true},
        {5, "<bob> hi alice_2", true}, // the nick in use
        {5, "* bob waves at ALICE", true},
        {5, "bob: malice is not a name", false},
        {5, "bob: nobody here", false},
        {5, "alice_2: alice, look at this", false},    // own echo, any format
        {5, "[alice_2] alice, look at this", true},    // the same text again: someone else's
        {5, "<carol> see you, Alice_2 fans", true},    // that text went to channel 6
        {6, "(alice_2) see you, Alice_2 fans", false}, // its echo there
    };
    for (const auto& c : cases)
        EXPECT_EQ(check.isMention(c.channel, c.message, "alice", "alice_2", 2'000), c.mentioned)
            << c.channel << " " << c.message;
}

TEST(MentionCheckTest, EchoesAreForgottenAndNicksMayBeMissing) {
    MentionCheck check;
    check.noteSent(5, "hi alice", 0);
    // Nothing echoed for over a minute: a line with that text is someone else's.
    EXPECT_TRUE(check.isMention(5, "bob: hi alice", "alice", "", 70'000));
    EXPECT_FALSE(check.isMention(5, "bob: hi alice", "", "", 70'000));
    EXPECT_TRUE(check.isMention(5, "bob: hi alice", "", "ALICE", 70'000));
}

} // namespace
} // namespace korvex
