/*
 * Checks the wording of the mentions summary and the collector that counts channel mentions
 * between start and finish. mentionSummary is checked on its own from a table of counts. The
 * collector is then driven through start, noteMention and finish. finish returns the summary and
 * leaves the collector idle, so a second finish gives an empty string. Counts keep the order of
 * first mention, and channel names match without regard to case. Channels past kMaxChannels fall
 * into one total for other channels.
 */
#include "game/mentioncollector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using Count = MentionCollector::ChannelCount;

struct SummaryCase {
    std::vector<Count> counts;
    // Mentions that go outside the listed channels, shown as one "in other channels" entry at the
    // end.
    std::uint64_t other;
    std::string summary;
};

TEST(MentionSummaryTest, WordingFollowsTheCounts) {
    // A zero count is dropped, so a table of zeros gives no summary. Only the first entry says
    // "mention" or "mentions"; the rest give just the number. The largest uint64 value prints in
    // full.
    const SummaryCase cases[] = {
        {{}, 0, ""},
        {{{"#Lobby", 3}, {"#Clan", 1}},
         0,
         "While you were playing: 3 mentions in #Lobby, 1 in #Clan"},
        {{{"#Lobby", 1}}, 0, "While you were playing: 1 mention in #Lobby"},
        {{{"#Lobby", 1}, {"#Clan", 2}},
         0,
         "While you were playing: 1 mention in #Lobby, 2 in #Clan"},
        {{{"#Lobby", 0}}, 0, ""},
        {{{"#A", 2}}, 5, "While you were playing: 2 mentions in #A, 5 in other channels"},
        {{}, 1, "While you were playing: 1 mention in other channels"},
        {{{"#A", 18446744073709551615ULL}},
         0,
         "While you were playing: 18446744073709551615 mentions in #A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mentionSummary(c.counts, c.other), c.summary) << c.summary;
}

TEST(MentionCollectorTest, CountsMentionsPerChannelInOrderOfFirstMention) {
    MentionCollector collector;
    collector.start();
    collector.noteMention("#Clan");
    collector.noteMention("#Lobby");
    collector.noteMention("#lobby"); // same channel, other case
    collector.noteMention("#Lobby");
    EXPECT_EQ(collector.counts(), (std::vector<Count>{{"#Clan", 1}, {"#Lobby", 3}}));
    EXPECT_EQ(collector.finish(), "While you were playing: 1 mention in #Clan, 3 in #Lobby");
    EXPECT_FALSE(collector.isCollecting());
    EXPECT_EQ(collector.finish(), "");
}

TEST(MentionCollectorTest, NothingIsCountedOutsideACollection) {
    MentionCollector collector;
    collector.noteMention("#Lobby");
    collector.start();
    EXPECT_EQ(collector.finish(), "");
    collector.noteMention("#Lobby");
    collector.start(); // a new game starts from zero
    EXPECT_TRUE(collector.counts().empty());
    EXPECT_EQ(collector.finish(), "");
}

TEST(MentionCollectorTest, ChannelsPastTheLimitAreSummedUp) {
    MentionCollector collector;
    collector.start();
    const std::size_t channels = MentionCollector::kMaxChannels + 50;
    for (std::size_t i = 0; i < channels; ++i)
        collector.noteMention("#c" + std::to_string(i));
    // A second mention of #c0 after the limit is reached still counts on its own row, because #c0
    // got its row first.
    collector.noteMention("#c0");
    EXPECT_EQ(collector.counts().size(), MentionCollector::kMaxChannels);
    EXPECT_EQ(collector.counts().front(), (Count{"#c0", 2}));
    EXPECT_EQ(collector.otherMentions(), 50u);
    const std::string summary = collector.finish();
    // rfind must land 22 characters before the end, which is the length of ", 50 in other
    // channels", so the other-channels part comes last.
    EXPECT_EQ(summary.rfind(", 50 in other channels"), summary.size() - 22) << summary;
}

} // namespace
} // namespace korvex
