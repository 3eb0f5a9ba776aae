/*
 * Checks ServerList, the ordered rows the browser keeps, each holding a shared, read-only
 * StoredServer. keep adds a record or replaces the row with the same address string, and reports
 * the row and whether it was appended. Rows are found by address or by handle, and each row
 * carries a handle, a pending-mark count and a freshness that ageAll steps down. The tests also
 * cover reorder, truncate and clear keeping both lookups right, and expiredRows listing rows in
 * index order.
 */
#include "browser/serverlist.h"

#include "serverrows.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeServer;

// Wraps a record as the shared StoredServer that keep takes.
std::shared_ptr<const StoredServer> shared(const ServerRecord& record) {
    return std::make_shared<const StoredServer>(record);
}

std::vector<std::string> addresses(const ServerList& list) {
    std::vector<std::string> result;
    for (int i = 0; i < list.size(); ++i)
        result.push_back(list.at(i).address);
    return result;
}

TEST(ServerList, ReplacementByAddressKeepsThePositionAndGivesANewHandle) {
    ServerList list;
    list.keep(shared(makeServer("10.0.0.1", "1")));
    const auto second = list.keep(shared(makeServer("10.0.0.2", "2", "Old")));
    list.keep(shared(makeServer("10.0.0.3", "3")));
    // Saved before the replacement so the test can show that the old handle no longer resolves.
    const ServerHandle oldHandle = list.at(second.row).handle;
    // Marks and ageing are applied to the old row to show that replacement resets both.
    list.setPendingMarks(second.row, 3);
    list.ageAll();

    const auto again = list.keep(shared(makeServer("10.0.0.2", "2", "New")));

    EXPECT_EQ(again.row, 1);
    EXPECT_FALSE(again.appended);
    EXPECT_EQ(list.size(), 3);
    const ServerRow& row = list.at(1);
    EXPECT_EQ(row.record->name(), "New");
    EXPECT_EQ(row.pendingMarks, 0);
    EXPECT_EQ(row.freshness, Freshness::Fresh);
    EXPECT_NE(row.handle, oldHandle);
    EXPECT_FALSE(list.findHandle(oldHandle)); // the older record is gone
    EXPECT_EQ(list.findHandle(row.handle), 1);
    EXPECT_EQ(list.findAddress("10.0.0.2:2"), 1);
}

TEST(ServerList, AddressesAreKeptExactlyAsReceived) {
    ServerList list;
    list.keep(shared(makeServer("10.0.0.5", "5010")));
    // No normalising: a leading zero or an empty IP yields a different address string, so both are
    // appended as new rows.
    const auto other = list.keep(shared(makeServer("010.0.0.5", "5010")));
    const auto partial = list.keep(shared(makeServer("", "5010")));
    EXPECT_TRUE(other.appended);
    EXPECT_TRUE(partial.appended);
    EXPECT_EQ(addresses(list),
              (std::vector<std::string>{"10.0.0.5:5010", "010.0.0.5:5010", ":5010"}));
}

TEST(ServerList, HandlesAreNeverReused) {
    ServerList list;
    std::set<ServerHandle> seen;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5; ++i) {
            // Port i gives five distinct addresses per round. Clearing and refilling with the same
            // addresses must still hand out handles never seen before.
            const auto kept = list.keep(shared(makeServer("10.0.0.1", std::to_string(i))));
            EXPECT_TRUE(seen.insert(list.at(kept.row).handle).second);
        }
        list.clear();
    }
}

// Each step is one refresh cycle's ageing, optionally preceded by a report.
TEST(ServerList, AgeingOverRefreshCycles) {
    struct Step {
        bool reported;
        Freshness after;
    };
    // Without reports, Fresh becomes AgedOnce and then Expired over two cycles. A report resets
    // the row to Fresh before that cycle's ageing, so it ends the cycle AgedOnce.
    const std::vector<Step> steps = {{false, Freshness::AgedOnce},
                                     {false, Freshness::Expired},
                                     {true, Freshness::AgedOnce},
                                     {true, Freshness::AgedOnce},
                                     {false, Freshness::Expired}};
    ServerList list;
    list.keep(shared(makeServer("10.0.0.1", "1")));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].reported)
            list.keep(shared(makeServer("10.0.0.1", "1")));
        list.ageAll();
        EXPECT_EQ(list.at(0).freshness, steps[i].after) << "cycle " << i;
    }
}

TEST(ServerList, ReorderAndTruncateKeepTheIndexesRight) {
    ServerList list;
    for (int i = 0; i < 5; ++i)
        list.keep(shared(makeServer("10.0.0.1", std::to_string(i))));
    const ServerHandle handleOf3 = list.at(3).handle;
    // Each entry names the old index placed at that new position, so {4, 3, 2, 1, 0} reverses the
    // list and old row 3 lands at index 1.
    list.reorder({4, 3, 2, 1, 0});
    EXPECT_EQ(addresses(list), (std::vector<std::string>{"10.0.0.1:4", "10.0.0.1:3", "10.0.0.1:2",
                                                         "10.0.0.1:1", "10.0.0.1:0"}));
    EXPECT_EQ(list.findAddress("10.0.0.1:0"), 4);
    EXPECT_EQ(list.findHandle(handleOf3), 1);
    // Keeps the first two rows and drops the others' addresses from lookup.
    list.truncate(2);
    EXPECT_EQ(list.size(), 2);
    EXPECT_FALSE(list.findAddress("10.0.0.1:0"));
    EXPECT_EQ(list.findAddress("10.0.0.1:3"), 1);
    // A removed address comes back as a new row at the end.
    EXPECT_EQ(list.keep(shared(makeServer("10.0.0.1", "0"))).row, 2);
    // An order that does not cover all three rows is rejected.
    EXPECT_THROW(list.reorder({0}), std::invalid_argument);
}

TEST(ServerList, ExpiredRowsAreListedInOrder) {
    ServerList list;
    for (int i = 0; i < 4; ++i)
        list.keep(shared(makeServer("10.0.0.1", std::to_string(i))));
    // After one ageing all four rows are AgedOnce. Re-reporting port 1 makes only that row Fresh,
    // so the second ageing expires rows 0, 2 and 3.
    list.ageAll();
    list.keep(shared(makeServer("10.0.0.1", "1")));
    list.ageAll();
    EXPECT_EQ(list.expiredRows(), (std::vector<int>{0, 2, 3}));
}

} // namespace
} // namespace korvex
