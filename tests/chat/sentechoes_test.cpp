/*
 * Checks SentLineEchoes, which remembers text sent to a channel and later claims one received line
 * as the echo of it. Each test records sends with noteSent(channel, text, time) and then calls
 * takeEcho(channel, line, time). takeEcho returns true only when the line matches a remembered
 * entry in that channel, and the tests show that a match uses the entry up. Entries also lapse
 * after kForgetAfterMs, and no more than kMaxPending are held.
 */
#include "chat/sentechoes.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvex {
namespace {

TEST(SentLineEchoesTest, KnowsOwnLinesInAnyFormat) {
    struct Case {
        const char* sent;
        const char* received;
        bool own;
    };
    const std::vector<Case> cases = {
        {"hello alice", "<alice> hello alice", true},
        {"hello alice", "alice: hello alice", true},
        {"hello alice", "[alice] hello alice", true},
        {"hello alice", "hello alice", true},
        {"  hello alice ", "(alice) hello alice\r", true},
        // Someone else's line that merely holds the text somewhere is not the echo.
        {"hello alice", "<bob> hello alice, says alice", false},
        {"lice", "<bob> hello alice", false},
        {"hello alice", "<bob> hi", false},
    };
    for (const auto& c : cases) {
        // A fresh store for each case, so an entry consumed in one case cannot answer for the
        // next.
        SentLineEchoes echoes;
        echoes.noteSent(5, c.sent, 0);
        EXPECT_EQ(echoes.takeEcho(5, c.received, 10), c.own) << c.sent << " / " << c.received;
    }
}

TEST(SentLineEchoesTest, EachSentTextAnswersForOneEchoInItsChannel) {
    SentLineEchoes echoes;
    echoes.noteSent(5, "alice here", 0);
    EXPECT_FALSE(echoes.takeEcho(6, "<alice> alice here", 1)); // another channel
    EXPECT_TRUE(echoes.takeEcho(5, "<alice> alice here", 2));
    // The same words from bob afterwards are bob's.
    EXPECT_FALSE(echoes.takeEcho(5, "<bob> alice here", 3));

    echoes.noteSent(5, "twice", 10);
    echoes.noteSent(5, "twice", 11);
    EXPECT_TRUE(echoes.takeEcho(5, "<a> twice", 12));
    // Two identical sends answer for exactly two echoes; the third finds nothing left to match.
    EXPECT_TRUE(echoes.takeEcho(5, "<a> twice", 13));
    EXPECT_FALSE(echoes.takeEcho(5, "<a> twice", 14));
}

TEST(SentLineEchoesTest, StaysBounded) {
    SentLineEchoes echoes;
    echoes.noteSent(1, "old", 0);
    // The send was at time 0, so kForgetAfterMs + 1 lies past its window and the entry is already
    // forgotten.
    EXPECT_FALSE(echoes.takeEcho(1, "<a> old", SentLineEchoes::kForgetAfterMs + 1));

    for (int i = 0; i < 1000; ++i)
        echoes.noteSent(1, "line " + std::to_string(i), 100);
    // All 1000 sends share one timestamp, so only the count limit trims them, down to kMaxPending.
    EXPECT_EQ(echoes.pendingCount(), SentLineEchoes::kMaxPending);
    // The newest entry survives the trimming while the oldest was dropped.
    EXPECT_TRUE(echoes.takeEcho(1, "<a> line 999", 101));
    EXPECT_FALSE(echoes.takeEcho(1, "<a> line 0", 101));

    echoes.noteSent(1, "   ", 100); // nothing to recognise
    EXPECT_EQ(echoes.pendingCount(), SentLineEchoes::kMaxPending - 1);
}

} // namespace
} // namespace korvex
