/*
 * Tests the per-channel throttle beneath notifications. offer() returns a notice to show now or
 * holds the line back. nextDueMs() says when the held line may go out, and due(now) returns it
 * together with the number of other lines it stands for. Each channel gets at most one notice per
 * 10 s, and clear() drops every held line.
 */
#include "chat/notificationthrottle.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

using Notice = NotificationThrottle::Notice;

TEST(NotificationThrottleTest, ABurstGivesOneNoticeNowAndOneWithTheCount) {
    NotificationThrottle throttle;
    EXPECT_EQ(throttle.offer("#Lobby", "line 0", 1000), (Notice{"#Lobby", "line 0", 0}));
    int shown = 1;
    for (int i = 1; i < 40; ++i) {
        // 40 mentions within 4 seconds.
        if (throttle.offer("#Lobby", "line " + std::to_string(i), 1000 + i * 100))
            ++shown;
    }
    EXPECT_EQ(shown, 1);
    // The first notice went out at 1000 ms, so the held line is due 10 s later, at 11 000.
    EXPECT_EQ(throttle.nextDueMs(), 11'000);
    EXPECT_TRUE(throttle.due(10'999).empty());
    const auto due = throttle.due(11'000);
    ASSERT_EQ(due.size(), 1u);
    // Only the newest held line is kept; 38 counts the other held lines, 1 to 38.
    EXPECT_EQ(due[0], (Notice{"#Lobby", "line 39", 38}));
    EXPECT_FALSE(throttle.nextDueMs());

    // The next line within 10 s of that one waits again; one after it goes out at once.
    EXPECT_FALSE(throttle.offer("#Lobby", "later", 15'000));
    // 21 000 is more than 10 s after the notice at 11 000, so this line goes out at once. Its
    // count of 1 is "later", which was held at 15 000 and never fetched.
    EXPECT_EQ(throttle.offer("#Lobby", "much later", 21'000), (Notice{"#Lobby", "much later", 1}));
}

TEST(NotificationThrottleTest, ChannelsAreCountedApartAndClearForgetsTheWaiting) {
    NotificationThrottle throttle;
    EXPECT_TRUE(throttle.offer("#a", "1", 0));
    EXPECT_TRUE(throttle.offer("#b", "1", 1));
    EXPECT_FALSE(throttle.offer("#a", "2", 2));
    EXPECT_FALSE(throttle.offer("#b", "2", 3));
    const auto due = throttle.due(20'000);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].channel, "#a");
    EXPECT_EQ(due[1].channel, "#b");

    // Held, because the notice that due() gave #a at 20 000 opened a new window.
    EXPECT_FALSE(throttle.offer("#a", "3", 20'001));
    throttle.clear();
    EXPECT_FALSE(throttle.nextDueMs());
    EXPECT_TRUE(throttle.due(100'000).empty());
}

} // namespace
} // namespace korvex
