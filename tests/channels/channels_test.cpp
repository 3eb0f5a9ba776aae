// The channel model, its tabs, users, nick list and log lines, against a fake screen.

#include "channels/channels.h"
#include "channels/channeltext.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"

#include <gtest/gtest.h>

#include <cctype>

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

    TChannel& channel(std::int32_t id) {
        TChannel* found = channels.master().findById(id);
        EXPECT_NE(found, nullptr) << "no channel " << id;
        return *found;
    }
    TChannel& system() { return channel(0); }
    void open(std::int32_t id, const std::string& name) {
        ASSERT_TRUE(channels.AddChannel(id));
        channels.SetChannelName(std::to_string(id) + " " + name);
    }
    std::vector<std::int32_t> ids() const {
        std::vector<std::int32_t> result;
        for (const TChannel* c : channels.master().Channels)
            result.push_back(c->ID);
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
        const auto split = channeltext::SplitIdAndRest(c.text, c.max);
        EXPECT_EQ(split.id, c.id) << c.text;
        if (split.id != -1) {
            EXPECT_EQ(split.rest, c.rest) << c.text;
        }
    }
}

TEST(LocalTime, LongTimeOfDayWithoutZone) {
    // Hours, minutes and seconds, at most an AM/PM marker after them, and no time zone.
    const std::string text = LocalLongTimeText();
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
    EXPECT_EQ(system().Name, "#Korvex");
    EXPECT_EQ(view.shown, &system().Log);
    EXPECT_EQ(channels.CurrentChannelId(), 0);
}

TEST_F(ChannelsTest, AddChannelCreatesUnnamedChannelWithoutTab) {
    EXPECT_TRUE(channels.AddChannel(3));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(channel(3).Name, "");
    EXPECT_EQ(view.tabs, Lines{"#Korvex"});
    EXPECT_FALSE(channels.AddChannel(-1)); // "JoinDone" of a non-number
    EXPECT_FALSE(channels.AddChannel(-7));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
}

TEST_F(ChannelsTest, RepeatedJoinDoneEmptiesUsersButLeavesNickListOnScreen) {
    open(3, "Lobby");
    channels.AddUserToChannel("3 alice");
    ASSERT_EQ(view.nickList, Lines{"alice"});
    const int refreshes = view.nickListCalls;
    EXPECT_FALSE(channels.AddChannel(3));
    EXPECT_TRUE(channel(3).Users.empty());
    EXPECT_EQ(view.nickList, Lines{"alice"});
    EXPECT_EQ(view.nickListCalls, refreshes);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
}

TEST_F(ChannelsTest, IgnoredChannelNames) {
    channels.AddChannel(3);
    for (const std::string text : {"9 Foo", "3 ", "3", "x Foo", "-1 Foo", " Foo"}) {
        channels.SetChannelName(text);
        EXPECT_EQ(channel(3).Name, "") << text;
        EXPECT_EQ(view.tabs, Lines{"#Korvex"}) << text;
        EXPECT_EQ(view.selected, 0) << text;
    }
}

TEST_F(ChannelsTest, NamingAddsTabSelectsAndShowsTheChannel) {
    open(1, "Main Hall"); // blanks belong to the name
    EXPECT_EQ(channel(1).Name, "Main Hall");
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Main Hall"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(view.shown, &channel(1).Log);
    EXPECT_EQ(channels.CurrentChannelId(), 1);

    open(2, "Other");
    channels.SetChannelName("1 Renamed"); // relabelled in place and brought to the front
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Renamed", "Other"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(channels.CurrentChannelId(), 1);

    channels.SetChannelName("2 " + std::string(600, 'n'));
    EXPECT_EQ(channel(2).Name, std::string(500, 'n'));
    EXPECT_EQ(view.tabs[2], std::string(500, 'n'));
}

TEST_F(ChannelsTest, TabLookupIgnoresCaseButTabChangeMatchesExactly) {
    open(1, "Lobby");
    // A rename finds the tab by the old name whatever its case.
    view.tabs[1] = "LOBBY";
    channels.SetChannelName("1 Hall");
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Hall"}));

    // A tab whose caption differs only in case shows no channel: nothing changes.
    channels.SetChannelName("1 Hall");
    view.tabs[1] = "hall";
    view.selected = 0;
    channels.ChatChannelTabControlChange();
    ASSERT_EQ(channels.CurrentChannelId(), 0);
    view.selected = 1;
    channels.ChatChannelTabControlChange();
    EXPECT_EQ(channels.CurrentChannelId(), 0);
    EXPECT_EQ(view.shown, &system().Log);
}

TEST_F(ChannelsTest, TopicIsKeptAndLoggedEvenWhenEmpty) {
    open(3, "Lobby");
    channels.SetChannelTopic("3 Welcome all");
    channels.SetChannelTopic("3 ");
    EXPECT_EQ(channel(3).Topic, "");
    EXPECT_EQ(channel(3).Log, (Lines{"[12:00:00] ** Topic: Welcome all", "[12:00:00] ** Topic: "}));
    channels.SetChannelTopic("9 nobody");
    channels.SetChannelTopic("x y");
    EXPECT_EQ(channel(3).Log.size(), 2u);
}

TEST_F(ChannelsTest, RemoveChannelRefusesSystemAndUnknownIds) {
    open(3, "Lobby");
    EXPECT_FALSE(channels.RemoveChannel(0));
    EXPECT_FALSE(channels.RemoveChannel(-1));
    EXPECT_FALSE(channels.RemoveChannel(9));
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 3}));
    EXPECT_EQ(view.tabs.size(), 2u);
}

TEST_F(ChannelsTest, RemovingTheShownThirdTabShowsTheSecondFirst) {
    open(1, "One");
    open(2, "Two");
    channels.AddToIrcLogFormatted(1, "in one");
    ASSERT_EQ(view.selected, 2);
    EXPECT_TRUE(channels.RemoveChannel(2));
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "One"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(view.shown, &channel(1).Log);
    EXPECT_EQ(view.display(), Lines{"[12:00:00] in one"});
    EXPECT_EQ(channels.CurrentChannelId(), 1);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(ChannelsTest, RemovingAChannelLeftOfTheSelectedKeepsTheSelection) {
    open(1, "One");
    open(2, "Two");
    EXPECT_TRUE(channels.RemoveChannel(1));
    EXPECT_EQ(view.selectedCaption(), "Two");
    EXPECT_EQ(view.shown, &channel(2).Log);
}

TEST_F(ChannelsTest, RemovingAnUnnamedChannelLeavesTabs) {
    open(1, "One");
    channels.AddChannel(4);
    EXPECT_TRUE(channels.RemoveChannel(4));
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "One"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 1}));
}

TEST_F(ChannelsTest, TwoChannelsOfOneNameResolveToTheFirst) {
    open(1, "Dup");
    open(2, "Dup");
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Dup", "Dup"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(channels.CurrentChannelId(), 1);
    view.selected = 2;
    channels.ChatChannelTabControlChange();
    EXPECT_EQ(channels.CurrentChannelId(), 1);
    EXPECT_EQ(view.shown, &channel(1).Log);

    // The second counts as shown too: its line reaches the screen until the next tab change.
    channels.AddToIrcLogFormatted(2, "second");
    EXPECT_EQ(view.display(), Lines{"[12:00:00] second"});
    channels.ChatChannelTabControlChange();
    EXPECT_TRUE(view.display().empty());

    channels.RemoveChannel(2); // removes the first "Dup" tab
    EXPECT_EQ(view.tabs, (Lines{"#Korvex", "Dup"}));
    EXPECT_EQ(view.shown, &channel(1).Log);
}

TEST_F(ChannelsTest, RemovedChannelIsNeverLeftOnScreen) {
    // The shown channel's tab ends up first, where there is no left neighbour to show.
    channels.SetChannelName("0 A");
    open(5, "a");
    channels.RemoveChannel(5); // takes the first tab "A", case ignored
    open(7, "b");
    channels.SetChannelName("7 a");
    ASSERT_EQ(view.selected, 0);
    ASSERT_EQ(view.shown, &channel(7).Log);
    EXPECT_TRUE(channels.RemoveChannel(7));
    EXPECT_EQ(view.shown, nullptr);
    EXPECT_TRUE(view.display().empty());
}

TEST_F(ChannelsTest, RemoveAllChannelsKeepsOnlyTheSystemChannelIntact) {
    channels.AddUserToChannel("0 alice");
    channels.AddToIrcLogFormatted(0, "hello");
    open(1, "One");
    open(2, "Two");
    channels.AddChannel(3);
    channels.RemoveAllChannels();
    EXPECT_EQ(ids(), std::vector<std::int32_t>{0});
    EXPECT_EQ(view.tabs, Lines{"#Korvex"});
    EXPECT_EQ(system().Users, Lines{"alice="});
    EXPECT_EQ(system().Log, (Lines{"[12:00:00] ** Joins: alice", "[12:00:00] hello"}));
    EXPECT_EQ(view.shown, &system().Log);
    EXPECT_EQ(channels.CurrentChannelId(), 0);
}

TEST_F(ChannelsTest, ArenaStatus) {
    channels.AddChannel(2);
    channels.SetChannelArenaStatus(2, true);
    channels.SetChannelArenaStatus(9, true);
    EXPECT_TRUE(channel(2).ArenaStatus);
    EXPECT_FALSE(system().ArenaStatus);
}

// --- users and the nick list ------------------------------------------------------------------

TEST_F(ChannelsTest, JoinsAndPartsWithDuplicatesAndCase) {
    open(3, "Lobby");
    channels.AddUserToChannel("3 bob");
    channels.AddUserToChannel("3 Alice");
    channels.AddUserToChannel("3 bob");
    EXPECT_EQ(channel(3).Users, (Lines{"bob=", "Alice=", "bob="}));
    EXPECT_EQ(view.nickList, (Lines{"Alice", "bob", "bob"}));

    channels.RemoveUserFromChannel("3 BOB"); // first entry only, case ignored
    EXPECT_EQ(channel(3).Users, (Lines{"Alice=", "bob="}));
    EXPECT_EQ(view.nickList, (Lines{"Alice", "bob"}));

    const int refreshes = view.nickListCalls;
    const std::size_t logSize = channel(3).Log.size();
    channels.RemoveUserFromChannel("3 nobody");
    EXPECT_EQ(channel(3).Log.size(), logSize);    // no line for an unknown user
    EXPECT_EQ(view.nickListCalls, refreshes + 1); // but the list is rebuilt
    EXPECT_EQ(channel(3).Log, (Lines{"[12:00:00] ** Joins: bob", "[12:00:00] ** Joins: Alice",
                                     "[12:00:00] ** Joins: bob", "[12:00:00] ** Parts: BOB"}));
}

TEST_F(ChannelsTest, IgnoredJoinsAndParts) {
    open(3, "Lobby");
    channels.AddUserToChannel("3 carol");
    const Lines log = channel(3).Log;
    for (const std::string text : {"9 bob", "3 ", "3", "x bob", "-1 bob"}) {
        channels.AddUserToChannel(text);
        channels.RemoveUserFromChannel(text);
        EXPECT_EQ(channel(3).Users, Lines{"carol="}) << text;
        EXPECT_EQ(channel(3).Log, log) << text;
        EXPECT_EQ(system().Log, Lines{}) << text;
    }
}

TEST_F(ChannelsTest, NicknameIsCutTo100Characters) {
    open(3, "Lobby");
    channels.AddUserToChannel("3 " + std::string(150, 'x'));
    EXPECT_EQ(channel(3).Users, Lines{std::string(100, 'x') + "="});
}

TEST_F(ChannelsTest, RenameInEveryChannelKeepsPlayingStatus) {
    open(1, "One");
    open(2, "Two");
    channels.AddUserToChannel("1 bob");
    channels.AddUserToChannel("2 BOB");
    channels.AddUserToChannel("2 rob");
    channels.SetGameStatusUserInChannels("bob", true);
    channels.RenameUserInChannels("bob", "rob");
    EXPECT_EQ(channel(1).Users, Lines{"rob=(playing)"});
    EXPECT_EQ(channel(2).Users, (Lines{"rob=(playing)", "rob="})); // two of that name now
    EXPECT_EQ(channel(1).Log.back(), "[12:00:00] ** bob is now known as rob");
    EXPECT_EQ(channel(2).Log.back(), "[12:00:00] ** bob is now known as rob");
    EXPECT_EQ(std::count(channel(2).Log.begin(), channel(2).Log.end(),
                         "[12:00:00] ** bob is now known as rob"),
              1);
    EXPECT_EQ(view.nickList, (Lines{"rob", "rob (playing)"})); // channel 2 is shown
    EXPECT_TRUE(system().Log.empty());
}

TEST_F(ChannelsTest, GameStatus) {
    open(1, "One");
    channels.AddUserToChannel("1 Alice");
    channels.AddUserToChannel("1 zed");
    channels.SetGameStatusUserInChannels("alice", true);
    EXPECT_EQ(channel(1).Users, (Lines{"alice=(playing)", "zed="}));
    EXPECT_EQ(view.nickList, (Lines{"alice (playing)", "zed"}));
    channels.SetGameStatusUserInChannels("ZED", false); // same status, command's case
    EXPECT_EQ(channel(1).Users, (Lines{"alice=(playing)", "ZED="}));
    const Lines log = channel(1).Log;
    channels.SetGameStatusUserInChannels("nobody", true);
    EXPECT_EQ(channel(1).Users, (Lines{"alice=(playing)", "ZED="}));
    EXPECT_EQ(channel(1).Log, log); // no log lines for game status
}

TEST_F(ChannelsTest, EventsOfAHiddenChannelLeaveTheScreen) {
    open(1, "One");
    open(2, "Two"); // shown
    channels.AddUserToChannel("2 zed");
    const Lines shownList = view.nickList;
    const int refreshes = view.nickListCalls;
    const int appended = view.appendedCalls;
    channels.AddUserToChannel("1 bob");
    channels.RemoveUserFromChannel("1 bob");
    channels.AddUserToChannel("1 amy");
    channels.SetGameStatusUserInChannels("amy", true);
    channels.AddToIrcLog("1 hidden");
    EXPECT_EQ(channel(1).Users, Lines{"amy=(playing)"});
    EXPECT_EQ(view.nickList, shownList);
    EXPECT_EQ(view.nickListCalls, refreshes);
    EXPECT_EQ(view.appendedCalls, appended);
    EXPECT_EQ(view.shown, &channel(2).Log);

    channels.ClearNickList();
    EXPECT_TRUE(view.nickList.empty());
    view.selected = 1;
    channels.ChatChannelTabControlChange();
    EXPECT_EQ(view.nickList, Lines{"amy (playing)"});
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
        const Lines five = channel(5).Log, six = channel(6).Log, sys = system().Log;
        EXPECT_EQ(channels.AddToIrcLog(c.text), c.result) << c.text;
        const auto added = [](const Lines& before, const Lines& after) {
            return Lines(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
        };
        EXPECT_EQ(added(five, channel(5).Log), c.five) << c.text;
        EXPECT_EQ(added(six, channel(6).Log), c.six) << c.text;
        EXPECT_EQ(added(sys, system().Log), c.system) << c.text;
    }
}

TEST_F(ChannelsTest, LinesReachTheScreenOnlyForTheShownChannel) {
    open(5, "Five");
    open(6, "Six"); // shown
    const int appended = view.appendedCalls;
    EXPECT_TRUE(channels.AddToIrcLogFormatted(6, "a"));
    EXPECT_TRUE(channels.AddToIrcLogFormatted(5, "b"));
    EXPECT_FALSE(channels.AddToIrcLogFormatted(9, "c"));
    EXPECT_EQ(view.appendedCalls, appended + 1);
    EXPECT_EQ(view.display(), Lines{"[12:00:00] a"});

    view.selected = 1; // the user picks "Five"
    channels.ChatChannelTabControlChange();
    EXPECT_EQ(view.display(), Lines{"[12:00:00] b"});
    EXPECT_EQ(channels.CurrentChannelId(), 5);
}

TEST_F(ChannelsTest, DirectNoticesAreShownNotLoggedAndGoAtTabChange) {
    channels.AddToIrcLogFormatted(0, "logged");
    channels.AddDirectNotice("Not connected");
    EXPECT_EQ(view.display(), (Lines{"[12:00:00] logged", "Not connected"}));
    EXPECT_EQ(system().Log, Lines{"[12:00:00] logged"});
    channels.ChatChannelTabControlChange();
    EXPECT_EQ(view.display(), Lines{"[12:00:00] logged"});
}

} // namespace
} // namespace korvex
