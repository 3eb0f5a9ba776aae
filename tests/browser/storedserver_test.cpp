/*
 * Checks that a StoredServer built from a ServerRecord gives back every text through toRecord and
 * its accessors. It also checks that construction throws std::length_error when the record's texts
 * exceed what it can index. Cases cover a plain server, a record with every field filled, a record
 * without IP or port, and an empty player list.
 */
#include "browser/storedserver.h"

#include "serverrows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeServer;

struct Case {
    const char* what;
    ServerRecord record;
};

// Fills every field: an IP whose leading zero is kept as text, a 255-byte name, one text per slot,
// and an empty player name between two others.
ServerRecord everyField() {
    ServerRecord r = makeServer("010.0.0.5", "5010", std::string(255, 'N'));
    r.game = "Trevane";
    r.protocol = "7";
    r.passworded = "yes";
    for (std::size_t i = 0; i < r.playerSlots.size(); ++i)
        r.playerSlots[i] = "slot" + std::to_string(i);
    r.playerNames = {"Ann", "", "Bob"};
    r.playerScores = {"12", "-1"};
    r.hasPlayerData = true;
    return r;
}

TEST(StoredServerTest, KeepsEveryTextOfTheRecord) {
    ServerRecord noAddress;
    noAddress.command = "mc";
    // An empty port, and a player list flagged as present but holding no names.
    ServerRecord emptyList = makeServer("10.0.0.6", "");
    emptyList.hasPlayerData = true;
    const std::vector<Case> cases = {
        {"a plain server", makeServer("10.0.0.5", "5010")},
        {"every field, players, a long name", everyField()},
        {"neither IP nor port", noAddress},
        {"an empty player list", emptyList},
    };
    for (const Case& c : cases) {
        const StoredServer stored(c.record);
        EXPECT_EQ(stored.toRecord(), c.record) << c.what;
        EXPECT_EQ(stored.address(), c.record.address()) << c.what;
        EXPECT_EQ(stored.name(), c.record.name) << c.what;
        EXPECT_EQ(stored.ip(), c.record.ip) << c.what;
        EXPECT_EQ(stored.port(), c.record.port) << c.what;
        EXPECT_EQ(stored.hasPlayerData(), c.record.hasPlayerData) << c.what;
        ASSERT_EQ(stored.playerNameCount(), c.record.playerNames.size()) << c.what;
        for (std::size_t i = 0; i < c.record.playerNames.size(); ++i)
            EXPECT_EQ(stored.playerName(i), c.record.playerNames[i]) << c.what;
        // Reading one past the last player name, or slot 6, gives empty text.
        EXPECT_EQ(stored.playerName(c.record.playerNames.size()), "") << c.what;
        EXPECT_EQ(stored.playerSlot(6), "") << c.what;
    }
}

TEST(StoredServerTest, RefusesTextsBeyondItsOffsets) {
    ServerRecord huge = makeServer("10.0.0.5", "5010");
    huge.playerNames.assign(300, std::string(255, 'p')); // 76,500 bytes
    // Three hundred 255-byte names are more than the stored offsets can reach, so construction
    // throws.
    EXPECT_THROW(StoredServer{huge}, std::length_error);
}

} // namespace
} // namespace korvex
