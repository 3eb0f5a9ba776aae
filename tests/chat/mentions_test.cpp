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

} // namespace
} // namespace korvex
