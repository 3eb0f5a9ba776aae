/*
 * Checks how a server's list cells become one chat-line text and how that text is appended after
 * what the user has typed. describeServer joins name, players, mode, status and address into a
 * fixed bracketed form and turns control characters into '?'. appendServerDescription adds that
 * text after the typed line. It reports whether the text went in whole, went in with a shortened
 * name, or was left out, and it keeps the line within 250 characters. noRoomForServerText words
 * the refusal.
 */
#include "game/serverrows/serverdescription.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

ServerCells cells(std::string name, std::string players, std::string mode, std::string status,
                  std::string address) {
    ServerCells c;
    c.name = std::move(name);
    c.players = std::move(players);
    c.mode = std::move(mode);
    c.status = std::move(status);
    c.address = std::move(address);
    c.specs = "0/4";   // not part of the description
    c.version = "1.1"; // nor this
    c.gameTime = "0h1m0s";
    return c;
}

struct DescriptionCase {
    const char* what;
    ServerCells cells;
    std::string description;
};

TEST(ServerDescriptionTest, DescribesTheCellsAsListed) {
    const DescriptionCase cases[] = {
        {"plain", cells("Alpha", "3/6", "Office Mode/Survivor", "lobby", "10.0.0.5:5010"),
         "Server:[Alpha, pl:3/6, gm:Office Mode/Survivor, state:lobby, ip:10.0.0.5:5010] "},
        {"pending markers stay in the name",
         cells("Beta**", "6/6", "Default/Genocide", "playing", "192.168.1.20:6000"),
         "Server:[Beta**, pl:6/6, gm:Default/Genocide, state:playing, ip:192.168.1.20:6000] "},
        {"empty cells", cells("", "", "", "", ""), "Server:[, pl:, gm:, state:, ip:] "},
        {"brackets and commas in a name are kept",
         cells("[X], y", "0/2", "Unknown/Unknown", "ended", "1.2.3.4:1"),
         "Server:[[X], y, pl:0/2, gm:Unknown/Unknown, state:ended, ip:1.2.3.4:1] "},
        {"line breaks cannot end the chat line",
         cells("Evil\r\n/quit", "1/2", "Default/Default", "lobby", "1.1.1.1:2"),
         "Server:[Evil?"
         "?/quit, pl:1/2, gm:Default/Default, state:lobby, ip:1.1.1.1:2] "},
        {"C0, DEL and C1 controls become ?",
         cells(std::string("a\0b\x1b\x7f\x85\x9f\xa0\xe9", 9), "1/2", "m", "s", "a:1"),
         "Server:[a?b????\xa0\xe9, pl:1/2, gm:m, state:s, ip:a:1] "},
        {"controls in the other cells too",
         cells("n", "1\n/2", "m\t", "s\r", std::string("a\0:1", 4)),
         std::string("Server:[n, pl:1?/2, gm:m?, state:s?, ip:a?:1] ")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeServer(c.cells), c.description) << c.what;
}

TEST(ServerDescriptionTest, AppendsAfterWhatIsTyped) {
    const ServerCells alpha =
        cells("Alpha", "3/6", "Office Mode/Survivor", "lobby", "10.0.0.5:5010");
    const std::string one = describeServer(alpha);
    // The typed text stays untouched in front, and nothing is inserted between it and the
    // description.
    const ChatLineWithServer first = appendServerDescription("join us: ", alpha);
    EXPECT_EQ(first,
              (ChatLineWithServer{ChatLineWithServer::Outcome::Appended, "join us: " + one}));
    // Dropping twice gives two descriptions one after the other.
    const ChatLineWithServer second = appendServerDescription(first.line, alpha);
    EXPECT_EQ(second.line, "join us: " + one + one);
}

struct LengthCase {
    const char* what;
    std::size_t typed; // characters already in the line
    std::size_t nameLength;
    ChatLineWithServer::Outcome outcome;
    std::string name; // as it ends up in the line ("" when nothing is appended)
};

TEST(ServerDescriptionTest, NeverMakesTheLineLongerThanItTakes) {
    // Without the name the description of these cells has 74 characters.
    const ServerCells base = cells("", "3/6", "Office Mode/Survivor", "lobby", "10.0.0.5:5010");
    const std::size_t rest = describeServer(base).size();
    ASSERT_EQ(rest, 74u);
    using O = ChatLineWithServer::Outcome;
    // Room for the name is 250 minus the typed length minus 74. With 172 typed and a 5-character
    // name the room is 4, so the name becomes one N plus "...". With 173 typed the room is 3,
    // which holds the dots but no name character, so nothing is appended. An empty name needs no
    // room and is appended even at room 0.
    const LengthCase cases[] = {
        {"fits exactly", 250 - rest - 5, 5, O::Appended, "NNNNN"},
        {"one over: the name is cut", 250 - rest - 5 + 1, 5, O::NameShortened, "N..."},
        {"long name on an empty line", 0, 400, O::NameShortened,
         std::string(250 - rest - 3, 'N') + "..."},
        {"room for one character of the name", 250 - rest - 4, 10, O::NameShortened, "N..."},
        {"no room for any of the name", 250 - rest - 3, 10, O::NoRoom, ""},
        {"full line", 250, 1, O::NoRoom, ""},
        {"line already over the limit", 300, 1, O::NoRoom, ""},
        {"empty name fits on a nearly full line", 250 - rest, 0, O::Appended, ""},
    };
    for (const auto& c : cases) {
        ServerCells server = base;
        server.name = std::string(c.nameLength, 'N');
        const std::string typed(c.typed, 't');
        const ChatLineWithServer result = appendServerDescription(typed, server);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        // The line may pass 250 only when the typed text already did, as in the 300 case, where it
        // comes back unchanged.
        EXPECT_LE(result.line.size(), std::max<std::size_t>(250, c.typed)) << c.what;
        if (c.outcome == O::NoRoom) {
            EXPECT_EQ(result.line, typed) << c.what;
        } else {
            ServerCells shown = server;
            // The expected line is rebuilt through describeServer with the name as it should
            // appear, so only the handling of the name is under test.
            shown.name = c.name;
            EXPECT_EQ(result.line, typed + describeServer(shown)) << c.what;
        }
    }
}

TEST(ServerDescriptionTest, NoRoomSaysTheLimit) {
    // The limit passed in is the number written into the message.
    EXPECT_EQ(noRoomForServerText(250),
              "No room for the server in the chat line: it holds at most 250 characters.");
}

} // namespace
} // namespace korvex
