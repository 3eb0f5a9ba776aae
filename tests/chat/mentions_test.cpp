#include "chat/mentions.h"

#include <gtest/gtest.h>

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

TEST(MentionsTest, LogLineMentionsOnlyInOthersMessages) {
    const MentionCase cases[] = {
        {"[12:00:00] <alice> hi bob", "bob", true},
        {"[12:00:00] <alice> BOB?", "bob", true},
        {"[12:00:00] <bob> I am bob", "bob", false},  // the user's own line
        {"[12:00:00] <BOB> hello bob", "bob", false}, // sender compared without case
        {"[12:00:00] <alice> bobby", "bob", false},
        {"[12:00:00] ** Joins: bob", "bob", false}, // a notice, not a message
        {"[12:00:00] ** Topic: bob rules", "bob", false},
        {"[12:00:00] <alice", "bob", false}, // no end of the sender
        {"[12:00:00] <alice>bob", "bob", true},
        {"[12:00:00]", "bob", false},
        {"<alice> hi bob", "bob", false}, // not a log line
        {"[12:00:00] <alice> hi bob", "", false},
        {"", "bob", false},
        {"[1] <> bob", "bob", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logLineMentionsNick(c.text, c.nick), c.mentioned) << c.text << " / " << c.nick;
}

} // namespace
} // namespace korvex
