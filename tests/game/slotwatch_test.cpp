/*
 * Checks the free-slot wait from its parts upward. slotCount reads a record's team and maximum
 * fields. FreeSlotWaitState turns each look at a server into an outcome. FreeSlotWatcher ties that
 * state to real full and filtered list models and to the log of channel 0. The watcher is driven
 * by reporting records into the full list and by refresh, which ages rows, removes expired ones
 * and marks the rest pending. A wait ends on the first free slot, when the server leaves the list,
 * on cancel, or when another server is waited on, and each end writes a log line.
 */
#include "game/serverrows/freeslotwaitstate.h"
#include "game/serverrows/freeslotwatcher.h"

#include "browser/serverlistmodel.h"
#include "channels/channels.h"
#include "channels/logfiles.h"
#include "fakechannelview.h"
#include "fakechatui.h"
#include "serverrows.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeServer;
using Outcome = FreeSlotWaitState::Outcome;

TEST(SlotCountTest, ReadsTeamsAndMaximum) {
    struct Case {
        const char* teams;
        const char* maxTeams;
        bool full;
        bool free;
    };
    // A count is full when teams reach or pass the maximum and has a free slot when below it. A
    // team count that is not a number still counts as free, while an empty, zero or negative
    // maximum gives neither.
    const Case cases[] = {
        {"6", "6", true, false},  {"7", "6", true, false},   {"5", "6", false, true},
        {"0", "2", false, true},  {"x", "2", false, true},   {"2", "", false, false},
        {"0", "0", false, false}, {"3", "-1", false, false},
    };
    for (const auto& c : cases) {
        ServerRecord record = makeServer("1.2.3.4", "1");
        record.numTeams = c.teams;
        record.maxTeams = c.maxTeams;
        const SlotCount count = slotCount(record);
        EXPECT_EQ(count.isFull(), c.full) << c.teams << "/" << c.maxTeams;
        EXPECT_EQ(count.hasFreeSlot(), c.free) << c.teams << "/" << c.maxTeams;
    }
}

TEST(FreeSlotWaitStateTest, DecidesOnEachLook) {
    struct Case {
        const char* what;
        std::vector<std::optional<SlotCount>> looks;
        std::vector<Outcome> outcomes;
    };
    const SlotCount full{6, 6};
    const SlotCount free{5, 6};
    // Each look is a count, or nullopt for a server missing from the list. The first free slot or
    // absence decides and ends the wait, and looks after that return None, as the "free and then
    // gone" case shows.
    const Case cases[] = {
        {"still full", {full, full}, {Outcome::None, Outcome::None}},
        {"a slot frees once",
         {full, free, free},
         {Outcome::None, Outcome::SlotFree, Outcome::None}},
        {"gone", {full, std::nullopt, free}, {Outcome::None, Outcome::Gone, Outcome::None}},
        {"free and then gone", {free, std::nullopt}, {Outcome::SlotFree, Outcome::None}},
    };
    for (const auto& c : cases) {
        FreeSlotWaitState watch;
        watch.watch("1.2.3.4:1", "Alpha");
        std::vector<Outcome> seen;
        for (const auto& look : c.looks)
            seen.push_back(watch.look(look));
        EXPECT_EQ(seen, c.outcomes) << c.what;
        // isWatching must be false exactly when some look has decided.
        const bool decided =
            std::any_of(seen.begin(), seen.end(), [](Outcome o) { return o != Outcome::None; });
        EXPECT_EQ(watch.isWatching(), !decided) << c.what;
    }
}

// Looks before any watch and after cancel decide nothing, whether the server shows room or is
// missing.
TEST(FreeSlotWaitStateTest, CancelledOrIdleDecidesNothing) {
    FreeSlotWaitState watch;
    EXPECT_EQ(watch.look(SlotCount{1, 6}), Outcome::None);
    watch.watch("1.2.3.4:1", "Alpha");
    EXPECT_TRUE(watch.isWatching());
    watch.cancel();
    EXPECT_FALSE(watch.isWatching());
    EXPECT_EQ(watch.look(SlotCount{1, 6}), Outcome::None);
    EXPECT_EQ(watch.look(std::nullopt), Outcome::None);
}

// The watcher over a real full list and the channels' "#Korvex".
class FreeSlotWatcherTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the folder before files, files before channels, and
    // both lists before the watcher that holds them.
    FreeSlotWatcherTest()
        : files(folder.path()), channels(view, files, [] { return std::string("12:00:00"); }),
          watcher(full, filtered, channels) {}

    // Six team slots, with teams of them taken.
    ServerRecord server(const std::string& ip, const std::string& name, int teams) {
        ServerRecord record = makeServer(ip, "5010", name);
        record.numTeams = std::to_string(teams);
        record.maxTeams = "6";
        return record;
    }
    // Each report goes into the full list only; the filtered list is left as it is.
    void report(std::vector<ServerRecord> records) { full.applyDatagram(std::move(records)); }
    // One refresh: rows not reported since the one before go.
    void refresh() {
        full.ageRows();
        full.removeExpiredRows();
        full.markAllPending();
    }
    // Channel 0 is where the watcher writes its lines.
    std::vector<std::string> korvexLog() const {
        return channels.list().findById(0)->log.toVector();
    }

    QTemporaryDir folder;
    test::FakeChannelView view;
    LogFiles files;
    ChatChannels channels;
    ServerListModel full{ServerListKind::Full};
    ServerListModel filtered{ServerListKind::Filtered};
    FreeSlotWatcher watcher;
};

TEST_F(FreeSlotWatcherTest, AlertsOnceWhenASlotFrees) {
    report({server("10.0.0.1", "Alpha", 6), server("10.0.0.2", "Beta", 2)});
    // A copy of the row in the filtered list shows that the watched mark is set in both models.
    filtered.writeCopy(full.row(0));
    QSignalSpy freed(&watcher, &FreeSlotWatcher::slotFreed);
    ASSERT_TRUE(watcher.watch(full.row(0)));
    EXPECT_TRUE(watcher.isWatching("10.0.0.1:5010"));
    EXPECT_TRUE(full.index(0, 2).data(ServerListModel::kWatchedRole).toBool());
    EXPECT_FALSE(full.index(1, 2).data(ServerListModel::kWatchedRole).toBool());
    EXPECT_TRUE(filtered.index(0, 2).data(ServerListModel::kWatchedRole).toBool());
    // The accessible description is also set on column 3, not only on the Name column.
    EXPECT_EQ(full.index(0, 3).data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Waiting for a free slot"));

    refresh();
    // Alpha reported full again after a refresh raises nothing; only the report at 5 teams alerts.
    report({server("10.0.0.1", "Alpha", 6), server("10.0.0.2", "Beta", 1)});
    EXPECT_EQ(freed.count(), 0);
    report({server("10.0.0.1", "Alpha", 5)});
    ASSERT_EQ(freed.count(), 1);
    // The signal carries the server name first, then its address.
    EXPECT_EQ(freed.at(0).at(0).toString(), QStringLiteral("Alpha"));
    EXPECT_EQ(freed.at(0).at(1).toString(), QStringLiteral("10.0.0.1:5010"));
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(full.index(0, 2).data(ServerListModel::kWatchedRole).toBool());
    EXPECT_FALSE(filtered.index(0, 2).data(ServerListModel::kWatchedRole).toBool());

    // More reports with room raise nothing more.
    report({server("10.0.0.1", "Alpha", 4)});
    refresh();
    EXPECT_EQ(freed.count(), 1);
    const std::vector<std::string> log = korvexLog();
    // The last two log lines are the start of the wait and the alert.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "[12:00:00] ** Waiting for a free slot on Alpha (10.0.0.1:5010)");
    EXPECT_EQ(log.back(), "[12:00:00] ** A slot is free on Alpha (10.0.0.1:5010)");
}

TEST_F(FreeSlotWatcherTest, ServerLeavingTheListEndsTheWait) {
    report({server("10.0.0.1", "Alpha", 6), server("10.0.0.2", "Beta", 2)});
    QSignalSpy freed(&watcher, &FreeSlotWatcher::slotFreed);
    QSignalSpy changed(&watcher, &FreeSlotWatcher::watchingChanged);
    ASSERT_TRUE(watcher.watch(full.row(0)));
    refresh();
    report({server("10.0.0.2", "Beta", 2)});
    EXPECT_TRUE(watcher.isWatching()); // missed one refresh: still listed
    // A second refresh without Alpha removes its row, and the watcher treats that as the server
    // leaving.
    refresh();
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_EQ(freed.count(), 0);
    // watchingChanged fired once for the start of the wait and once for its end.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(
        korvexLog().back(),
        "[12:00:00] ** Stopped waiting for a slot: Alpha (10.0.0.1:5010) left the server list");
    // Coming back with a free slot alerts nobody: the wait is over.
    report({server("10.0.0.1", "Alpha", 1)});
    EXPECT_EQ(freed.count(), 0);
}

TEST_F(FreeSlotWatcherTest, CancelEndsTheWaitWithoutAlert) {
    report({server("10.0.0.1", "Alpha", 6)});
    QSignalSpy freed(&watcher, &FreeSlotWatcher::slotFreed);
    ASSERT_TRUE(watcher.watch(full.row(0)));
    // Cancel clears the mark and logs a stop line but raises no alert.
    watcher.cancel();
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(full.index(0, 2).data(ServerListModel::kWatchedRole).toBool());
    report({server("10.0.0.1", "Alpha", 2)});
    EXPECT_EQ(freed.count(), 0);
    EXPECT_EQ(korvexLog().back(),
              "[12:00:00] ** Stopped waiting for a slot on Alpha (10.0.0.1:5010)");
}

TEST_F(FreeSlotWatcherTest, WaitingOnAnotherServerEndsTheFirstWait) {
    report({server("10.0.0.1", "Alpha", 6), server("10.0.0.2", "Beta", 6)});
    QSignalSpy freed(&watcher, &FreeSlotWatcher::slotFreed);
    ASSERT_TRUE(watcher.watch(full.row(0)));
    // Watching Beta stops the Alpha wait, and the stop is logged before the new wait.
    ASSERT_TRUE(watcher.watch(full.row(1)));
    const std::vector<std::string> log = korvexLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2],
              "[12:00:00] ** Stopped waiting for a slot on Alpha (10.0.0.1:5010)");
    EXPECT_EQ(log.back(), "[12:00:00] ** Waiting for a free slot on Beta (10.0.0.2:5010)");
    EXPECT_FALSE(full.index(0, 2).data(ServerListModel::kWatchedRole).toBool());
    EXPECT_TRUE(full.index(1, 2).data(ServerListModel::kWatchedRole).toBool());
    // A free slot on Alpha no longer alerts; only Beta does.
    report({server("10.0.0.1", "Alpha", 1)});
    EXPECT_EQ(freed.count(), 0);
    report({server("10.0.0.2", "Beta", 1)});
    EXPECT_EQ(freed.count(), 1);
}

TEST_F(FreeSlotWatcherTest, OnlyAFullListedServerIsWatched) {
    report({server("10.0.0.1", "Alpha", 3)});
    // Alpha has room, so there is nothing to wait for.
    EXPECT_FALSE(watcher.watch(full.row(0)));
    // A row that is not in the full list is refused as well.
    const ServerRow stranger = testing::makeRow(server("10.9.9.9", "Gone", 6));
    EXPECT_FALSE(watcher.watch(stranger));
    EXPECT_FALSE(watcher.isWatching());
}

TEST_F(FreeSlotWatcherTest, HostileNameIsWrittenPrintably) {
    report({server("10.0.0.1", "Bad\r\nName", 6)});
    ASSERT_TRUE(watcher.watch(full.row(0)));
    // Carriage return and line feed each become '?', so the log keeps one line per event.
    EXPECT_EQ(korvexLog().back(),
              "[12:00:00] ** Waiting for a free slot on Bad??Name (10.0.0.1:5010)");
}

} // namespace
} // namespace korvex
