// The channel model, its tabs, users, nick list and log lines, against a fake screen.

#include "channels/channels.h"
#include "channels/channeltext.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <gtest/gtest.h>

#include <cctype>
#include <tuple>

namespace korvex {
namespace {

using test::FakeChannelView;
using Lines = std::vector<std::string>;

std::string fixedTime() {
    return "12:00:00";
}

class ChannelsTest : public ::testing::Test {
protected:
    FakeChannelView view;
    LogFiles files{QString()}; // no files: the file behaviour has its own tests
    ChatChannels channels{view, files, fixedTime};

    Channel& channel(std::int32_t id) {
        Channel* found = channels.list().findById(id);
        EXPECT_NE(found, nullptr) << "no channel " << id;
        return *found;
    }
    Channel& system() { return channel(0); }
    void open(std::int32_t id, const std::string& name) {
        ASSERT_TRUE(channels.addChannel(id));
        channels.setChannelName(std::to_string(id) + " " + name);
    }
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> result;
        for (const auto& c : channels.list().channels())
            result.push_back(c->id);
        return result;
    }
};

// --- argument text ------------------------------------------------------------------------

TEST(ChannelText, ParsesSigned32BitDecimalOnly) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 0},
        {"42", 42},
        {"-2", -2},
        {"+7", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"99999999999999999999", {}},
        {"", {}},
        {"-", {}},
        {"12a", {}},
        {" 5", {}},
        {"0x10", {}},
        {"5 ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(channeltext::parseInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(ChannelText, SplitsIdAtFirstBlankAndCutsRest) {
    struct Case {
        std::string text;
        std::size_t max;
        std::int32_t id;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"5 hello there", 500, 5, "hello there"},
        {"5", 500, -1, ""},       // no blank: empty id text
        {" 5 x", 500, -1, "5 x"}, // empty id text before the blank
        {"x hi", 500, -1, "hi"},
        {"-2 all", 500, -2, "all"},
        {"7 ", 500, 7, ""},
        {"3 abcdef", 4, 3, "abcd"},
        {"3  two blanks", 500, 3, " two blanks"},
    };
    for (const Case& c : cases) {
        const auto split = channeltext::splitIdAndRest(c.text, c.max);
        EXPECT_EQ(split.id, c.id) << c.text;
        if (split.id != -1) {
            EXPECT_EQ(split.rest, c.rest) << c.text;
        }
    }
}

TEST(LocalTime, LongTimeOfDayWithoutZone) {
    // Hours, minutes and seconds, at most an AM/PM marker after them, and no time zone.
    const std::string text = localLongTimeText();
    std::size_t digits = 0, separators = 0, letters = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == ':' || c == '.')
            ++separators;
        else if (std::isalpha(static_cast<unsigned char>(c)))
            ++letters;
    }
    EXPECT_GE(digits, 5u) << text;
    EXPECT_EQ(separators, 2u) << text;
    EXPECT_LE(letters, 2u) << text;
    EXPECT_TRUE(text[0] >= '0' && text[0] <= '9') << text;
}

// --- channels and tabs ----------------------------------------------------------------------

TEST_F(ChannelsTest, StartsWithTheSystemChannelSelectedAndShown) {
    EXPECT_EQ(view.tabs, Lines{"#Korvex"});
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(ids(), std::vector<std::int32_t>{0});
    EXPECT_EQ(system().name, "#Korvex");
    EXPECT_EQ(view.shown, &system().log);
    EXPECT_EQ(channels.currentChannelId(), 0);
}

TEST_F(ChannelsTest, AddChannelCreatesUnnamedChannelWithoutTab) {
    EXPECT_TRUE(channels.addChannel(3));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(channel(3).name, "");
    EXPECT_EQ(view.tabs, Lines{"#Korvex"});
    EXPECT_FALSE(channels.addChannel(-1)); // "JoinDone" of a non-number
    EXPECT_FALSE(channels.addChannel(-7));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
}

TEST_F(ChannelsTest, RepeatedJoinDoneEmptiesUsersButLeavesNickListOnScreen) {
    open(3, "Lobby");
    channels.addUserToChannel("3 alice");
    ASSERT_EQ(view.nickList(), Lines{"alice"});
    const int refreshes = view.nickListCalls;
    EXPECT_FALSE(channels.addChannel(3));
    EXPECT_TRUE(channel(3).users->empty());
    EXPECT_EQ(view.nickList(), Lines{"alice"});
    EXPECT_EQ(view.nickListCalls, refreshes);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
}

TEST_F(ChannelsTest, IgnoredChannelNames) {
    channels.addChannel(3);
    for (const std::string text : {"9 Foo", "3 ", "3", "x Foo", "-1 Foo", " Foo"}) {
        channels.setChannelName(text);
        EXPECT_EQ(channel(3).name, "") << text;
        EXPECT_EQ(view.tabs, Lines{"#Korvex"}) << text;
        EXPECT_EQ(view.selected, 0) << text;
    }
}

TEST_F(ChannelsTest, NamingAddsTabSelectsAndShowsTheChannel) {
    open(1, "Main Hall"); // blanks belong to the name
    EXPECT_EQ(channel(1).name, "Main Hall");
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Main Hall"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(view.shown, &channel(1).log);
    EXPECT_EQ(channels.currentChannelId(), 1);

    open(2, "Other");
    channels.setChannelName("1 Renamed"); // relabelled in place and brought to the front
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Renamed", "Other"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(channels.currentChannelId(), 1);

    channels.setChannelName("2 " + std::string(600, 'n'));
    EXPECT_EQ(channel(2).name, std::string(500, 'n'));
    EXPECT_EQ(view.tabs[2], std::string(500, 'n'));
}

TEST_F(ChannelsTest, TabLookupIgnoresCaseButTabChangeMatchesExactly) {
    open(1, "Lobby");
    // A rename finds the tab by the old name whatever its case.
    view.tabs[1] = "LOBBY";
    channels.setChannelName("1 Hall");
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Hall"}));

    // A tab whose caption differs only in case shows no channel: nothing changes.
    channels.setChannelName("1 Hall");
    view.tabs[1] = "hall";
    view.selected = 0;
    channels.showSelectedChannel();
    ASSERT_EQ(channels.currentChannelId(), 0);
    view.selected = 1;
    channels.showSelectedChannel();
    EXPECT_EQ(channels.currentChannelId(), 0);
    EXPECT_EQ(view.shown, &system().log);
}

TEST_F(ChannelsTest, TopicIsKeptAndLoggedEvenWhenEmpty) {
    open(3, "Lobby");
    channels.setChannelTopic("3 Welcome all");
    channels.setChannelTopic("3 ");
    EXPECT_EQ(channel(3).topic, "");
    EXPECT_EQ(channel(3).log, (Lines{"[12:00:00] ** Topic: Welcome all", "[12:00:00] ** Topic: "}));
    channels.setChannelTopic("9 nobody");
    channels.setChannelTopic("x y");
    EXPECT_EQ(channel(3).log.size(), 2u);
}

TEST_F(ChannelsTest, RemoveChannelRefusesSystemAndUnknownIds) {
    open(3, "Lobby");
    EXPECT_FALSE(channels.removeChannel(0));
    EXPECT_FALSE(channels.removeChannel(-1));
    EXPECT_FALSE(channels.removeChannel(9));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(view.tabs.size(), 2u);
}

TEST_F(ChannelsTest, RemovingTheShownThirdTabShowsTheSecondFirst) {
    open(1, "One");
    open(2, "Two");
    channels.addToLogFormatted(1, "in one");
    ASSERT_EQ(view.selected, 2);
    EXPECT_TRUE(channels.removeChannel(2));
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "One"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(view.shown, &channel(1).log);
    EXPECT_EQ(view.display(), Lines{"[12:00:00] in one"});
    EXPECT_EQ(channels.currentChannelId(), 1);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(ChannelsTest, RemovingAChannelLeftOfTheSelectedKeepsTheSelection) {
    open(1, "One");
    open(2, "Two");
    EXPECT_TRUE(channels.removeChannel(1));
    EXPECT_EQ(view.selectedCaption(), "Two");
    EXPECT_EQ(view.shown, &channel(2).log);
}

TEST_F(ChannelsTest, RemovingAnUnnamedChannelLeavesTabs) {
    open(1, "One");
    channels.addChannel(4);
    EXPECT_TRUE(channels.removeChannel(4));
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "One"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(ChannelsTest, TwoChannelsOfOneNameResolveToTheFirst) {
    open(1, "Dup");
    open(2, "Dup");
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Dup", "Dup"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(channels.currentChannelId(), 1);
    view.selected = 2;
    channels.showSelectedChannel();
    EXPECT_EQ(channels.currentChannelId(), 1);
    EXPECT_EQ(view.shown, &channel(1).log);

    // The second counts as shown too: its line reaches the screen until the next tab change.
    channels.addToLogFormatted(2, "second");
    EXPECT_EQ(view.display(), Lines{"[12:00:00] second"});
    channels.showSelectedChannel();
    EXPECT_TRUE(view.display().empty());

    channels.removeChannel(2); // removes the first "Dup" tab
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Dup"}));
    EXPECT_EQ(view.shown, &channel(1).log);
}

TEST_F(ChannelsTest, RemovedChannelIsNeverLeftOnScreen) {
    // The shown channel's tab ends up first, where there is no left neighbour to show.
    channels.setChannelName("0 A");
    open(5, "a");
    channels.removeChannel(5); // takes the first tab "A", case ignored
    open(7, "b");
    channels.setChannelName("7 a");
    ASSERT_EQ(view.selected, 0);
    ASSERT_EQ(view.shown, &channel(7).log);
    EXPECT_TRUE(channels.removeChannel(7));
    EXPECT_EQ(view.shown, nullptr);
    EXPECT_TRUE(view.display().empty());
}

TEST_F(ChannelsTest, RemoveAllChannelsKeepsOnlyTheSystemChannelIntact) {
    channels.addUserToChannel("0 alice");
    channels.addToLogFormatted(0, "hello");
    open(1, "One");
    open(2, "Two");
    channels.addChannel(3);
    channels.removeAllChannels();
    EXPECT_EQ(ids(), std::vector<std::int32_t>{0});
    EXPECT_EQ(view.tabs, Lines{"#Korvex"});
    EXPECT_EQ(system().users->entries(), Lines{"alice="});
    EXPECT_EQ(system().log, (Lines{"[12:00:00] ** Joins: alice", "[12:00:00] hello"}));
    EXPECT_EQ(view.shown, &system().log);
    EXPECT_EQ(channels.currentChannelId(), 0);
}

// A reconnect removes the channels as Connect does, but a channel named again shows its
// earlier lines above a separator; channels not named again show nothing of the old ones.
TEST_F(ChannelsTest, ChannelsNamedAgainAfterAReconnectKeepTheirLines) {
    open(1, "#Lobby");
    open(2, "#Side");
    open(3, "#Gone");
    channels.addToLogFormatted(1, "lobby 1");
    channels.addToLogFormatted(2, "side 1");
    channels.addToLogFormatted(3, "gone 1");
    channels.addToLogFormatted(0, "system 1");
    ASSERT_EQ(view.shown, &channel(3).log);
    channels.removeAllChannelsKeepingLines();
    EXPECT_EQ(ids(), std::vector<std::int32_t>{0});
    EXPECT_EQ(view.tabs, Lines{"#Korvex"});
    EXPECT_EQ(view.shown, &system().log);
    EXPECT_EQ(system().log, Lines{"[12:00:00] system 1"});

    // New ids, and the name in other letter case: the tab lookup ignores case too.
    const std::string separator = "[12:00:00] " + std::string(ChatChannels::kRejoinSeparator);
    open(7, "#side");
    EXPECT_EQ(channel(7).log, (Lines{"[12:00:00] side 1", separator}));
    EXPECT_EQ(channel(7).carriedLines, 2u);
    EXPECT_EQ(view.shown, &channel(7).log);
    channels.addToLogFormatted(7, "side 2");
    EXPECT_EQ(channel(7).log, (Lines{"[12:00:00] side 1", separator, "[12:00:00] side 2"}));
    EXPECT_EQ(view.display(), channel(7).log);

    // A second reconnect keeps all of it, the earlier separator included.
    channels.removeAllChannelsKeepingLines();
    open(8, "#Side");
    EXPECT_EQ(channel(8).log,
              (Lines{"[12:00:00] side 1", separator, "[12:00:00] side 2", separator}));
    EXPECT_EQ(channel(8).carriedLines, 4u);

    // Once dropped, or once taken, the lines are not handed out again.
    open(9, "#Lobby");
    EXPECT_EQ(channel(9).log, (Lines{"[12:00:00] lobby 1", separator}));
    channels.dropKeptLines();
    open(10, "#Gone");
    EXPECT_TRUE(channel(10).log.empty());
    EXPECT_EQ(channel(10).carriedLines, 0u);
    channels.removeAllChannels();
    open(11, "#Side");
    EXPECT_TRUE(channel(11).log.empty());
}

TEST_F(ChannelsTest, ArenaStatus) {
    channels.addChannel(2);
    channels.setChannelArenaStatus(2, true);
    channels.setChannelArenaStatus(9, true);
    EXPECT_TRUE(channel(2).arenaStatus);
    EXPECT_FALSE(system().arenaStatus);
}

// --- users and the nick list ------------------------------------------------------------------

TEST_F(ChannelsTest, JoinsAndPartsWithDuplicatesAndCase) {
    open(3, "Lobby");
    channels.addUserToChannel("3 bob");
    channels.addUserToChannel("3 Alice");
    channels.addUserToChannel("3 bob");
    EXPECT_EQ(channel(3).users->entries(), (Lines{"bob=", "Alice=", "bob="}));
    EXPECT_EQ(view.nickList(), (Lines{"Alice", "bob", "bob"}));

    channels.removeUserFromChannel("3 BOB"); // first entry only, case ignored
    EXPECT_EQ(channel(3).users->entries(), (Lines{"Alice=", "bob="}));
    EXPECT_EQ(view.nickList(), (Lines{"Alice", "bob"}));

    const int refreshes = view.nickListCalls;
    const std::size_t logSize = channel(3).log.size();
    channels.removeUserFromChannel("3 nobody");
    EXPECT_EQ(channel(3).log.size(), logSize);    // no line for an unknown user
    EXPECT_EQ(view.nickListCalls, refreshes + 1); // but the list is rebuilt
    EXPECT_EQ(channel(3).log, (Lines{"[12:00:00] ** Joins: bob", "[12:00:00] ** Joins: Alice",
                                     "[12:00:00] ** Joins: bob", "[12:00:00] ** Parts: BOB"}));
}

TEST_F(ChannelsTest, IgnoredJoinsAndParts) {
    open(3, "Lobby");
    channels.addUserToChannel("3 carol");
    const Lines log = channel(3).log.toVector();
    for (const std::string text : {"9 bob", "3 ", "3", "x bob", "-1 bob"}) {
        channels.addUserToChannel(text);
        channels.removeUserFromChannel(text);
        EXPECT_EQ(channel(3).users->entries(), Lines{"carol="}) << text;
        EXPECT_EQ(channel(3).log, log) << text;
        EXPECT_EQ(system().log, Lines{}) << text;
    }
}

TEST_F(ChannelsTest, NicknameIsCutTo100Characters) {
    open(3, "Lobby");
    channels.addUserToChannel("3 " + std::string(150, 'x'));
    EXPECT_EQ(channel(3).users->entries(), Lines{std::string(100, 'x') + "="});
}

TEST_F(ChannelsTest, RenameInEveryChannelKeepsPlayingStatus) {
    open(1, "One");
    open(2, "Two");
    channels.addUserToChannel("1 bob");
    channels.addUserToChannel("2 BOB");
    channels.addUserToChannel("2 rob");
    channels.setGameStatusUserInChannels("bob", true);
    channels.renameUserInChannels("bob", "rob");
    EXPECT_EQ(channel(1).users->entries(), Lines{"rob=(playing)"});
    EXPECT_EQ(channel(2).users->entries(),
              (Lines{"rob=(playing)", "rob="})); // two of that name now
    EXPECT_EQ(channel(1).log.back(), "[12:00:00] ** bob is now known as rob");
    EXPECT_EQ(channel(2).log.back(), "[12:00:00] ** bob is now known as rob");
    EXPECT_EQ(std::count(channel(2).log.begin(), channel(2).log.end(),
                         "[12:00:00] ** bob is now known as rob"),
              1);
    EXPECT_EQ(view.nickList(), (Lines{"rob", "rob (playing)"})); // channel 2 is shown
    EXPECT_TRUE(system().log.empty());
}

TEST_F(ChannelsTest, GameStatus) {
    open(1, "One");
    channels.addUserToChannel("1 Alice");
    channels.addUserToChannel("1 zed");
    channels.setGameStatusUserInChannels("alice", true);
    EXPECT_EQ(channel(1).users->entries(), (Lines{"alice=(playing)", "zed="}));
    EXPECT_EQ(view.nickList(), (Lines{"alice (playing)", "zed"}));
    channels.setGameStatusUserInChannels("ZED", false); // same status, command's case
    EXPECT_EQ(channel(1).users->entries(), (Lines{"alice=(playing)", "ZED="}));
    const Lines log = channel(1).log.toVector();
    channels.setGameStatusUserInChannels("nobody", true);
    EXPECT_EQ(channel(1).users->entries(), (Lines{"alice=(playing)", "ZED="}));
    EXPECT_EQ(channel(1).log, log); // no log lines for game status
}

TEST_F(ChannelsTest, EventsOfAHiddenChannelLeaveTheScreen) {
    open(1, "One");
    open(2, "Two"); // shown
    channels.addUserToChannel("2 zed");
    const Lines shownList = view.nickList();
    const int refreshes = view.nickListCalls;
    const int appended = view.appendedCalls;
    channels.addUserToChannel("1 bob");
    channels.removeUserFromChannel("1 bob");
    channels.addUserToChannel("1 amy");
    channels.setGameStatusUserInChannels("amy", true);
    channels.addToLog("1 hidden");
    EXPECT_EQ(channel(1).users->entries(), Lines{"amy=(playing)"});
    EXPECT_EQ(view.nickList(), shownList);
    EXPECT_EQ(view.nickListCalls, refreshes);
    EXPECT_EQ(view.appendedCalls, appended);
    EXPECT_EQ(view.shown, &channel(2).log);

    channels.clearNickList();
    EXPECT_TRUE(view.nickList().empty());
    view.selected = 1;
    channels.showSelectedChannel();
    EXPECT_EQ(view.nickList(), Lines{"amy (playing)"});
}

// --- log lines --------------------------------------------------------------------------------

TEST_F(ChannelsTest, ServerMessages) {
    open(5, "Five");
    open(6, "Six");
    struct Case {
        std::string text;
        bool result;
        Lines five; // lines added to channel 5
        Lines six;
        Lines system;
    };
    const std::string long500(500, 'm');
    const std::vector<Case> cases = {
        {"5 hello there", true, {"[12:00:00] hello there"}, {}, {}},
        {"5", false, {}, {}, {}},
        {"x hi", false, {}, {}, {}},
        {"-1 hi", false, {}, {}, {}},
        {"5 ", false, {}, {}, {}},
        {"9 nobody", false, {}, {}, {}},
        {"-2 to all", true, {"[12:00:00] to all"}, {"[12:00:00] to all"}, {"[12:00:00] to all"}},
        {"6 " + long500 + "tail", true, {}, {"[12:00:00] " + long500}, {}},
    };
    for (const Case& c : cases) {
        const Lines five = channel(5).log.toVector(), six = channel(6).log.toVector(),
                    sys = system().log.toVector();
        EXPECT_EQ(channels.addToLog(c.text), c.result) << c.text;
        const auto added = [](const Lines& before, const Lines& after) {
            return Lines(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
        };
        EXPECT_EQ(added(five, channel(5).log.toVector()), c.five) << c.text;
        EXPECT_EQ(added(six, channel(6).log.toVector()), c.six) << c.text;
        EXPECT_EQ(added(sys, system().log.toVector()), c.system) << c.text;
    }
}

TEST_F(ChannelsTest, MessageObserversHearEachMessageWithItsOneMentionDecision) {
    open(5, "Five");
    std::vector<std::pair<std::int32_t, std::string>> asked;
    channels.setMentionRule([&](std::int32_t id, std::string_view message) {
        asked.emplace_back(id, std::string(message));
        return message.find("alice") != std::string_view::npos;
    });
    using Heard = std::vector<std::tuple<std::string, std::string, bool>>;
    Heard heard;
    Heard second;
    int thirdCalls = 0;
    channels.setMessageObserver(
        &heard, [&](const Channel& c, std::string_view message, bool mention) {
            heard.emplace_back(c.name, std::string(message), mention);
            EXPECT_EQ(c.log.back(), "[12:00:00] " + std::string(message)); // written before
        });
    channels.setMessageObserver(&second, [&](const Channel& c, std::string_view m, bool mention) {
        second.emplace_back(c.name, std::string(m), mention);
    });
    channels.setMessageObserver(&thirdCalls,
                                [&](const Channel&, std::string_view, bool) { ++thirdCalls; });
    channels.setMessageObserver(&thirdCalls, nullptr); // removed again
    channels.addToLog("5 <bob> hi alice");
    channels.addToLog("5 bob: nothing");
    channels.addToLog("9 nobody");       // no such channel
    channels.addToLog("x not a number"); // ignored
    channels.addToLog("-2 to all");      // a notice to every channel, not a channel's message
    channels.addToLogFormatted(5, "** Joins: alice"); // the client's notice: never asked
    const Heard expected{{"Five", "<bob> hi alice", true}, {"Five", "bob: nothing", false}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(second, expected);
    EXPECT_EQ(thirdCalls, 0);
    // Asked once per message from the server, including those for no open channel.
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::int32_t, std::string>>{
                  {5, "<bob> hi alice"}, {5, "bob: nothing"}, {9, "nobody"}, {-2, "to all"}}));
    // The mention stays with its line, for the highlight, also after older lines leave.
    const Channel& five = channel(5);
    const auto mentionLinesAreTheAliceLines = [&] {
        for (std::size_t i = 0; i < five.log.size(); ++i)
            EXPECT_EQ(ChatChannels::isMentionLine(five, i),
                      five.log[i].find("alice") != std::string::npos &&
                          five.log[i].find("**") == std::string::npos)
                << i;
    };
    mentionLinesAreTheAliceLines();
    channels.setScrollbackLimits({3, ScrollbackLimits{}.maxTotalBytes});
    channels.addToLog("5 alice?");
    channels.addToLog("5 bob again");
    EXPECT_LT(five.log.size(), 5U);
    EXPECT_TRUE(five.log.back().ends_with("bob again"));
    mentionLinesAreTheAliceLines();
}

TEST_F(ChannelsTest, LinesReachTheScreenOnlyForTheShownChannel) {
    open(5, "Five");
    open(6, "Six"); // shown
    const int appended = view.appendedCalls;
    EXPECT_TRUE(channels.addToLogFormatted(6, "a"));
    EXPECT_TRUE(channels.addToLogFormatted(5, "b"));
    EXPECT_FALSE(channels.addToLogFormatted(9, "c"));
    EXPECT_EQ(view.appendedCalls, appended + 1);
    EXPECT_EQ(view.display(), Lines{"[12:00:00] a"});

    view.selected = 1; // the user picks "Five"
    channels.showSelectedChannel();
    EXPECT_EQ(view.display(), Lines{"[12:00:00] b"});
    EXPECT_EQ(channels.currentChannelId(), 5);
}

TEST_F(ChannelsTest, DirectNoticesAreShownNotLoggedAndGoAtTabChange) {
    channels.addToLogFormatted(0, "logged");
    channels.addDirectNotice("Not connected");
    EXPECT_EQ(view.display(), (Lines{"[12:00:00] logged", "Not connected"}));
    EXPECT_EQ(system().log, Lines{"[12:00:00] logged"});
    channels.showSelectedChannel();
    EXPECT_EQ(view.display(), Lines{"[12:00:00] logged"});
}

} // namespace
} // namespace korvex
