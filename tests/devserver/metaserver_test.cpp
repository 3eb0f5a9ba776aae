// The local metaserver: its packet writer and request reader, the simulation and its replies
// in-process, and the server itself as a child process on 127.0.0.1. Replies are read back
// with a small decoder of this file that follows the client's rules, not the server's writer.

#include "metapacket.h"
#include "metaserver.h"
#include "options.h"
#include "serversimulation.h"

#include "serverprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace korvex::devserver {
namespace {

using test::ServerProcess;

// Upper-case two-digit hex of each byte, separated by blanks: bytes 0x3C and 0x0A give "3C 0A". It
// is used so that mismatches print readably.
std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Each int is narrowed to char, so 0xFF becomes the byte 255.
std::string bytesOf(std::initializer_list<int> values) {
    std::string bytes;
    for (const int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

// --- A decoder by the client's rules -------------------------------------------------------

struct DecodedRecord {
    std::map<std::string, std::string> fields; // by long key; the later key wins
    // Player names in element order.
    std::vector<std::string> playerNames;
    // Player scores in element order, already turned back into signed decimal text by apply.
    std::vector<std::string> playerScores;
    // Set when a list key was read, even for a list with no elements.
    bool playerData = false;
};

// Decodes datagrams by its own rules, apart from the server's writer, so a fault in the writer
// cannot pass through shared code. Reads past the end throw std::out_of_range, which the tests
// turn into failures with ASSERT_NO_THROW.
class ClientDecoder {
public:
    // Every record that a packet decoded without a given record produced, server entries or not.
    std::vector<DecodedRecord> records;

    // Entry point for whole datagrams: only packets named "m" produce records at this level.
    void decodeDatagram(std::string_view bytes) { decode(bytes, nullptr); }

private:
    // Reads past the end are a malformed reply: the server must never send one.
    struct Reader {
        std::string_view bytes;
        std::size_t p = 0;
        // p only moves forward through byte() and take(), and both check the bounds first, so p
        // never passes the end.
        unsigned char byte() {
            if (p >= bytes.size())
                throw std::out_of_range("read past the end at " + std::to_string(p));
            return static_cast<unsigned char>(bytes[p++]);
        }
        std::string take(std::size_t n) {
            // The check is written as size - p < n so it cannot wrap around, since p is never
            // larger than size.
            if (bytes.size() - p < n)
                throw std::out_of_range("text past the end at " + std::to_string(p));
            std::string s(bytes.substr(p, n));
            p += n;
            return s;
        }
        std::string text() {
            const unsigned char length = byte();
            // A length byte of 0 yields a string of one NUL character, not an empty one. Otherwise
            // the string is the next length bytes.
            return length == 0 ? std::string(1, '\0') : take(length);
        }
        // Turns a typed value into text. Types 0x00 and 0x03 are one byte. Types 0x01 and 0x06 are
        // four radix-255 digits, lowest first, so A5 13 00 00 gives 165 + 19 * 255 = 5010. Type
        // 0x04 is length-prefixed text, and 0x3E is one raw byte. Any other type reads nothing and
        // gives an empty string.
        std::string value(unsigned char type) {
            switch (type) {
            case 0x00:
            case 0x03:
                return std::to_string(byte());
            case 0x01:
            case 0x06: {
                std::uint64_t v = 0, weight = 1;
                for (int i = 0; i < 4; ++i, weight *= 255)
                    v += byte() * weight;
                return std::to_string(v);
            }
            case 0x04:
                return take(byte());
            case 0x3E:
                return std::string(1, static_cast<char>(byte()));
            default:
                return {};
            }
        }
    };

    // Keys made only of digits mark an embedded packet, and their value is that packet's length.
    static bool isDecimal(const std::string& s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // Finds the end of a list element that starts at s: the first 0x3E after s that follows a NUL,
    // plus one more byte if a NUL comes next. For example, with such a 0x3E at s + 20 followed by
    // a NUL, the length is 22. With no mark the element runs to the end, and at the end it is
    // empty.
    static std::size_t elementLength(std::string_view bytes, std::size_t s) {
        for (std::size_t i = s + 1; i < bytes.size(); ++i) {
            if (bytes[i] == '\x3E' && bytes[i - 1] == '\0')
                return i - s + 1 + (i + 1 < bytes.size() && bytes[i + 1] == '\0' ? 1 : 0);
        }
        return s < bytes.size() ? bytes.size() - s : 0;
    }

    // Short keys are renamed to their long form, so a field written either way ends up under one
    // name. pn and ps append to the player lists. Any other key, including digit keys and the
    // empty key left after a list, is dropped.
    static void apply(DecodedRecord& record, const std::string& key, const std::string& value) {
        static const std::map<std::string, std::string> canonical = {{"c", "CMD"},
                                                                     {"dg", "Name"},
                                                                     {"di", "Version"},
                                                                     {"dl", "MaxTeams"},
                                                                     {"dj", "NumTeams"},
                                                                     {"dn", "MaxSpectators"},
                                                                     {"dm", "NumSpectators"},
                                                                     {"dw", "GameMode"},
                                                                     {"dx", "ScoreMode"},
                                                                     {"dy", "GameTime"},
                                                                     {"dv", "GameInProgress"},
                                                                     {"dc", "IP"},
                                                                     {"db", "Port"}};
        static const std::set<std::string> longKeys = {"CMD",
                                                       "Name",
                                                       "Game",
                                                       "Version",
                                                       "Protocol",
                                                       "MaxTeams",
                                                       "NumTeams",
                                                       "MaxSpectators",
                                                       "NumSpectators",
                                                       "GameMode",
                                                       "ScoreMode",
                                                       "GameTime",
                                                       "GameInProgress",
                                                       "IP",
                                                       "Port",
                                                       "dt"};
        if (key == "pn") {
            record.playerNames.push_back(value);
        } else if (key == "ps") {
            // Scores above 2147483647 are negative values stored as large wire integers.
            // Subtracting 4244897281 maps the largest wire integer, 4244897280, to -1 and
            // 4244897271 to -10, which matches scoreOnWire in the WireIntegers test.
            const long long score = std::stoll(value);
            record.playerScores.push_back(
                std::to_string(score > 2147483647ll ? score - 4244897281ll : score));
        } else if (const auto found = canonical.find(key); found != canonical.end()) {
            record.fields[found->second] = value;
        } else if (longKeys.count(key) != 0) {
            record.fields[key] = value;
        }
    }

    // With given null this is a top-level packet that gets its own record, pushed after all of its
    // fields are read. With given set it is a list element, and its fields go into the caller's
    // record.
    void decode(std::string_view bytes, DecodedRecord* given) {
        Reader in{bytes};
        if (bytes.empty() || in.byte() != 0x3C)
            return;
        const std::string name = in.text();
        // At the top level only packets named "m" are read. List elements may have any name.
        if (given == nullptr && name != "m")
            return;
        DecodedRecord own;
        DecodedRecord& record = given != nullptr ? *given : own;
        // count is read for every packet, but by the loop condition it only limits list elements.
        // Top-level packets read fields until the bytes run out.
        const int count = in.byte();
        int read = 0;
        std::vector<DecodedRecord> embedded;
        // The body always runs once, so a packet that ends right after its count throws
        // out_of_range on the first key.
        do {
            std::string key = in.text();
            // A "<" key opens a list: a name, then a typed element count, then that many elements.
            // Each element is decoded into this same record, so its pn and ps values collect here.
            if (key == "<") {
                in.text();
                const std::string elements = in.value(in.byte());
                for (long e = 0; e < std::stol(elements); ++e) {
                    const std::size_t length = elementLength(bytes, in.p);
                    decode(bytes.substr(in.p, length), &record);
                    in.p += length;
                }
                // After the elements one byte is skipped and the key is cleared. The value read
                // next is then consumed but not applied.
                key.clear();
                in.byte();
                record.playerData = true;
            }
            const std::string value = in.value(in.byte());
            apply(record, key, value);
            // The embedded packet is decoded as a separate top-level packet. Its record is
            // therefore pushed before the record of the packet around it.
            if (isDecimal(key)) {
                const std::size_t length = std::stoul(value);
                if (bytes.size() - in.p < length)
                    throw std::out_of_range("embedded packet past the end");
                decode(bytes.substr(in.p, length), nullptr);
                in.p += length;
            }
            ++read;
        } while (in.p < bytes.size() && (given == nullptr || read < count));
        if (given == nullptr)
            records.push_back(record);
    }
};

// Server entries of a reply, keyed by address.
std::map<std::string, DecodedRecord> serverEntries(const std::vector<std::string>& datagrams) {
    // Only records whose CMD is "mc" count as server entries. at() throws if such a record lacks
    // IP or Port, and a later record for the same address replaces an earlier one.
    ClientDecoder decoder;
    for (const std::string& datagram : datagrams)
        decoder.decodeDatagram(datagram);
    std::map<std::string, DecodedRecord> entries;
    for (const DecodedRecord& record : decoder.records) {
        const auto cmd = record.fields.find("CMD");
        if (cmd != record.fields.end() && cmd->second == "mc")
            entries[record.fields.at("IP") + ":" + record.fields.at("Port")] = record;
    }
    return entries;
}

// Uses the same "ip:port" form as the serverEntries keys, so simulated servers can be looked up in
// a decoded reply.
std::string key(const SimulatedServer& server) {
    return server.ip + ":" + std::to_string(server.port);
}

// ASCII upper case, used to compare the dt flag without regard to case.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the client would show of a server must be what the simulation holds.
void expectEntryMatches(const DecodedRecord& entry, const SimulatedServer& server,
                        bool withPlayers) {
    SCOPED_TRACE(key(server));
    const auto field = [&](const char* name) {
        const auto found = entry.fields.find(name);
        return found == entry.fields.end() ? std::string("<none>") : found->second;
    };
    EXPECT_EQ(field("Name"), server.name);
    EXPECT_EQ(field("Version"), server.version);
    EXPECT_EQ(field("NumTeams"), std::to_string(server.players.size()));
    EXPECT_EQ(field("MaxTeams"), std::to_string(server.maxTeams));
    EXPECT_EQ(field("NumSpectators"), std::to_string(server.numSpectators));
    EXPECT_EQ(field("MaxSpectators"), std::to_string(server.maxSpectators));
    EXPECT_EQ(field("GameMode"), std::to_string(server.gameMode));
    EXPECT_EQ(field("ScoreMode"), std::to_string(server.scoreMode));
    EXPECT_EQ(field("GameTime"), std::to_string(server.gameTime));
    // The phase is compared as its integer value.
    EXPECT_EQ(field("GameInProgress"), std::to_string(static_cast<int>(server.phase)));
    EXPECT_EQ(upper(field("dt")) == "YES", server.passworded);
    EXPECT_EQ(entry.playerData, withPlayers);
    // Names and scores must come in the simulation's order, with scores as signed decimals after
    // the decoder's mapping.
    if (withPlayers) {
        std::vector<std::string> names, scores;
        for (const SimulatedPlayer& player : server.players) {
            names.push_back(player.name);
            scores.push_back(std::to_string(player.score));
        }
        EXPECT_EQ(entry.playerNames, names);
        EXPECT_EQ(entry.playerScores, scores);
    } else {
        EXPECT_TRUE(entry.playerNames.empty());
    }
}

// The client's two requests, byte for byte.
std::string serverListRequest() {
    // Fixed bytes of a server-list request. The tests below expect readMetaRequest to return
    // command mb, game Trevane and version 1.1 from it, and a length of 33.
    return bytesOf({0x3C, 0x01, 0x6D, 0x03, 0x02, 0x64, 0x68, 0x04, 0x07}) + "Trevane" +
           bytesOf({0x02, 0x64, 0x69, 0x04, 0x03}) + "1.1" +
           bytesOf({0x01, 0x63, 0x04, 0x02, 0x6D, 0x62, 0x00, 0x3E, 0x00});
}

std::string playerListRequest(const std::string& ip, std::uint16_t port) {
    // Apart from the fixed bytes, only the address and port vary. The address goes in as text
    // after a single length byte, and the port as the four digits from encodeWireInteger.
    const std::array<std::uint8_t, 4> digits = encodeWireInteger(port);
    return bytesOf({0x3C, 0x01, 0x6D, 0x05, 0x02, 0x64, 0x68, 0x04, 0x07}) + "Trevane" +
           bytesOf({0x02, 0x64, 0x69, 0x04, 0x03}) + "1.1" +
           bytesOf({0x01, 0x63, 0x04, 0x02, 0x6D, 0x68, 0x02, 0x64, 0x61, 0x04,
                    static_cast<int>(ip.size())}) +
           ip + bytesOf({0x02, 0x64, 0x62, 0x01, digits[0], digits[1], digits[2], digits[3]}) +
           bytesOf({0x00, 0x3E, 0x00});
}

// --- Packet writer and request reader ------------------------------------------------------

TEST(MetaPacket, WireIntegers) {
    struct Case {
        std::uint64_t value;
        std::string bytes;
    };
    // Digits are the value mod 255 from the low end, so 255 becomes 00 01 and 5010 becomes A5 13
    // (165 + 19 * 255). All four bytes 0xFF are the largest value, and larger inputs are clamped
    // to it.
    const std::vector<Case> cases = {
        {0, bytesOf({0, 0, 0, 0})},
        {254, bytesOf({0xFE, 0, 0, 0})},
        {255, bytesOf({0, 1, 0, 0})},
        {5010, bytesOf({0xA5, 0x13, 0, 0})},
        {4228250624, bytesOf({0xFE, 0xFE, 0xFE, 0xFE})}, // 255^4 - 1: no digit 255 needed
        {4244897280, bytesOf({0xFF, 0xFF, 0xFF, 0xFF})},
        {scoreOnWire(-1), bytesOf({0xFF, 0xFF, 0xFF, 0xFF})},
        {scoreOnWire(-10), bytesOf({0xF6, 0xFF, 0xFF, 0xFF})},
        {scoreOnWire(2147483647), bytesOf({0x7F, 0x81, 0x82, 0x81})},
        {9999999999, bytesOf({0xFF, 0xFF, 0xFF, 0xFF})}, // clamped
    };
    for (const Case& c : cases) {
        const std::array<std::uint8_t, 4> digits = encodeWireInteger(c.value);
        const std::string bytes(digits.begin(), digits.end());
        EXPECT_EQ(hex(bytes), hex(c.bytes)) << c.value;
        // Decoding must give the value back, or kLargestWireInteger where the value was clamped.
        EXPECT_EQ(decodeWireInteger(digits.data()), std::min(c.value, kLargestWireInteger));
    }
}

TEST(MetaPacket, WriterLaysOutFieldsListsAndEmbeddedPackets) {
    PacketWriter element("p");
    element.addText("pn", "Ann");
    element.addInteger("ps", 12);
    const std::string ann = element.finish();
    // The player element of the client's own documentation example.
    EXPECT_EQ(hex(ann), "3C 01 70 02 02 70 6E 04 03 41 6E 6E 02 70 73 01 0C 00 00 00 00 3E 00");

    PacketWriter entry("m");
    entry.addText("c", "mc");
    entry.addByte("dj", 3);
    // addList takes element packets that are already finished.
    entry.addList("p", {ann});
    const std::string packet = entry.finish();
    EXPECT_EQ(hex(packet), "3C 01 6D 03 01 63 04 02 6D 63 02 64 6A 00 03 01 3C 01 70 00 01 " +
                               hex(ann) + " 00 3E 00 00 3E 00");

    PacketWriter outer("m");
    // finishedSize and embeddedCost predict the datagram's size before anything is added: 14 bytes
    // around the packet. finish() is checked against the same number below.
    EXPECT_EQ(outer.finishedSize() + outer.embeddedCost(packet.size()), 7 + 7 + packet.size());
    outer.addEmbedded(packet);
    const std::string datagram = outer.finish();
    EXPECT_EQ(datagram.size(), 7 + 7 + packet.size());
    // The first seven bytes are fixed. The next three are taken from the datagram itself because
    // they belong to the four-byte length at offset 7, which the decode below checks.
    EXPECT_EQ(hex(datagram.substr(0, 10)), "3C 01 6D 01 01 30 01 " + hex(datagram.substr(7, 3)));
    EXPECT_EQ(decodeWireInteger(reinterpret_cast<const std::uint8_t*>(datagram.data() + 7)),
              packet.size());

    ClientDecoder decoder;
    decoder.decodeDatagram(datagram);
    ASSERT_EQ(decoder.records.size(), 2u); // the entry, then the outer packet without command
    EXPECT_EQ(decoder.records[0].fields.at("CMD"), "mc");
    EXPECT_EQ(decoder.records[0].fields.at("NumTeams"), "3");
    EXPECT_EQ(decoder.records[0].playerNames, std::vector<std::string>{"Ann"});
    EXPECT_EQ(decoder.records[0].playerScores, std::vector<std::string>{"12"});
    EXPECT_EQ(decoder.records[1].fields.count("CMD"), 0u);
}

TEST(MetaPacket, ReadsTheClientsRequests) {
    EXPECT_EQ(serverListRequest().size(), 33u);
    const std::optional<MetaRequest> list = readMetaRequest(serverListRequest());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->command, "mb");
    EXPECT_EQ(list->game, "Trevane");
    EXPECT_EQ(list->version, "1.1");

    // The port comes back as decimal text.
    const std::optional<MetaRequest> players = readMetaRequest(playerListRequest("10.0.0.5", 5010));
    ASSERT_TRUE(players);
    EXPECT_EQ(players->command, "mh");
    EXPECT_EQ(players->address, "10.0.0.5");
    EXPECT_EQ(players->port, "5010");
}

TEST(MetaPacket, RefusesMalformedRequests) {
    const std::string good = serverListRequest();
    // Prefixes of the good request shorter than its size minus 3 are added below, so every cut
    // lacks at least the trailing three bytes.
    std::vector<std::string> bad = {
        "",
        "x",
        "m" + good.substr(1),
        bytesOf({0x3C, 0x01, 0x78, 0x00, 0x00, 0x3E, 0x00}),             // named "x"
        bytesOf({0x3C, 0x01, 0x6D, 0x01, 0x01, 0x3C, 0x01}),             // a list
        bytesOf({0x3C, 0x01, 0x6D, 0x01, 0x01, 0x30, 0x00, 0x05, 0x3C}), // embedded packet
        good.substr(0, 3) + "\x05" + good.substr(4), // five counted: three and the end mark held
        bytesOf({0x3C, 0x01, 0x6D, 0x01, 0x01, 0x63, 0x04, 0xFF, 0x6D, 0x62}), // text too long
    };
    // Cut anywhere inside the counted fields.
    for (std::size_t length = 0; length < good.size() - 3; ++length)
        bad.push_back(good.substr(0, length));
    for (const std::string& bytes : bad)
        EXPECT_FALSE(readMetaRequest(bytes)) << hex(bytes);
}

TEST(MetaPacket, AnyBytesAreSafeToAnswer) {
    // Random bytes and every single-byte change of both requests: never a crash, and only
    // well-formed requests get an answer.
    ServerSimulation simulation(20, 3);
    // A fixed seed gives the same random inputs on every run.
    std::mt19937 random(7);
    std::vector<std::string> inputs;
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        // Half of the inputs start with 0x3C, so they get past the first-byte check and reach
        // deeper reading.
        if (i % 2 == 0 && !bytes.empty())
            bytes[0] = '\x3C';
        inputs.push_back(bytes);
    }
    for (const std::string& request :
         {serverListRequest(), playerListRequest(simulation.servers()[0].ip, 5010)}) {
        for (std::size_t at = 0; at < request.size(); ++at) {
            // Each offset of both requests takes seven values, among them the type bytes 0x00,
            // 0x01 and 0x04 and the marks 0x3C and 0x3E that the decoder treats specially.
            for (const int value : {0x00, 0x01, 0x04, 0x3C, 0x3E, 0x7F, 0xFF}) {
                std::string changed = request;
                changed[at] = static_cast<char>(value);
                inputs.push_back(changed);
            }
        }
    }
    for (const std::string& bytes : inputs) {
        // A changed request may get a reply only if readMetaRequest accepts it as one of the two
        // commands.
        const std::vector<std::string> replies = simulation.answer(bytes);
        if (!replies.empty()) {
            const std::optional<MetaRequest> request = readMetaRequest(bytes);
            ASSERT_TRUE(request) << hex(bytes);
            EXPECT_TRUE(request->command == "mb" || request->command == "mh");
        }
    }
}

// --- Simulation and replies ----------------------------------------------------------------

TEST(ServerSimulation, ServerListReplyReportsEveryOnlineServerOnce) {
    // Counts run from one server up to the 10000 that the options allow. After advancing by 5,
    // each datagram must fit kMaxDatagramSize and decode without throwing.
    for (const int count : {1, 7, 60, 10000}) {
        SCOPED_TRACE(count);
        ServerSimulation simulation(count, 42);
        simulation.advance(5);
        const std::vector<std::string> datagrams = simulation.serverListReply();
        bool sawEmbedded = false, sawSingle = false;
        for (const std::string& datagram : datagrams) {
            ASSERT_LE(datagram.size(), kMaxDatagramSize);
            ClientDecoder decoder;
            ASSERT_NO_THROW(decoder.decodeDatagram(datagram)) << hex(datagram.substr(0, 64));
            // More than two records means a datagram carried at least two embedded entries besides
            // its outer record. Exactly one record means an entry sent as a datagram of its own.
            sawEmbedded |= decoder.records.size() > 2;
            sawSingle |= decoder.records.size() == 1;
        }
        std::map<std::string, DecodedRecord> entries;
        ASSERT_NO_THROW(entries = serverEntries(datagrams));
        std::size_t online = 0;
        for (std::size_t i = 0; i < simulation.servers().size(); ++i) {
            const SimulatedServer& server = simulation.servers()[i];
            if (!server.online) {
                EXPECT_EQ(entries.count(key(server)), 0u);
                continue;
            }
            ++online;
            ASSERT_EQ(entries.count(key(server)), 1u) << key(server);
            // Player lists are expected for servers reported alone and for every fourth server
            // from index 2.
            expectEntryMatches(entries.at(key(server)), server, server.reportedAlone || i % 4 == 2);
        }
        EXPECT_EQ(entries.size(), online);
        // Only replies with 60 or more servers are required to use both forms.
        if (count >= 60) {
            EXPECT_TRUE(sawEmbedded);
            EXPECT_TRUE(sawSingle);
        }
    }
}

TEST(ServerSimulation, RepliesUseEveryFormTheClientReads) {
    ServerSimulation simulation(200, 9);
    const std::vector<std::string> datagrams = simulation.serverListReply();
    std::string all;
    for (const std::string& datagram : datagrams)
        all += datagram;
    // Keys are written as length-prefixed text, so searching for the length byte followed by the
    // key finds any field written with that key.
    const auto has = [&](std::string_view key) {
        return all.find(std::string(1, static_cast<char>(key.size())) + std::string(key)) !=
               std::string::npos;
    };
    // Several keys must appear in both their short and long forms, along with pn, ps and the list
    // key "<".
    for (const char* k : {"CMD", "Name", "NumTeams", "MaxTeams", "IP", "Port", "GameTime", "c",
                          "dg", "dj", "dl", "dc", "db", "dy", "dv", "dt", "pn", "ps", "<"})
        EXPECT_TRUE(has(k)) << k;

    const std::map<std::string, DecodedRecord> entries = serverEntries(datagrams);
    int passworded = 0, full = 0, negative = 0, playing = 0;
    for (const auto& [address, entry] : entries) {
        if (entry.fields.count("dt") != 0 && upper(entry.fields.at("dt")) == "YES")
            ++passworded;
        // A server counts as full when NumTeams equals MaxTeams.
        if (entry.fields.at("NumTeams") == entry.fields.at("MaxTeams"))
            ++full;
        if (entry.fields.at("GameInProgress") == "1")
            ++playing;
        for (const std::string& score : entry.playerScores)
            negative += score.starts_with("-") ? 1 : 0;
    }
    EXPECT_GT(passworded, 0);
    EXPECT_GT(full, 0);
    EXPECT_GT(playing, 0);
    EXPECT_GT(negative, 0) << "negative scores travel as radix-255 digits with 255";
}

TEST(ServerSimulation, SameSeedSameServersAndTheyChangeOverTime) {
    ServerSimulation a(100, 5), b(100, 5), c(100, 6);
    // The same seed must give identical bytes, and a different seed different bytes.
    EXPECT_EQ(a.serverListReply(), b.serverListReply());
    EXPECT_NE(a.serverListReply(), c.serverListReply());

    const std::map<std::string, DecodedRecord> before = serverEntries(a.serverListReply());
    a.advance(1);
    b.advance(1);
    EXPECT_EQ(a.serverListReply(), b.serverListReply());
    const std::map<std::string, DecodedRecord> after = serverEntries(a.serverListReply());
    // Counts running servers whose GameTime changed after one step.
    int changedTime = 0;
    for (const auto& [address, entry] : after) {
        const auto old = before.find(address);
        if (old != before.end() && entry.fields.at("GameInProgress") == "1" &&
            old->second.fields.at("GameTime") != entry.fields.at("GameTime"))
            ++changedTime;
    }
    EXPECT_GT(changedTime, 0) << "game time runs on running servers";

    // Over a simulated hour servers come and go, players join and leave, scores move.
    std::set<std::string> seenOnline, seenOffline;
    std::map<std::string, std::set<std::size_t>> playerCounts;
    std::map<std::string, std::set<std::string>> phases;
    // Sixty advances of 60 make one simulated hour. Each server's online state, player count and
    // phase are sampled after every step.
    for (int minute = 0; minute < 60; ++minute) {
        a.advance(60);
        for (const SimulatedServer& server : a.servers()) {
            (server.online ? seenOnline : seenOffline).insert(key(server));
            playerCounts[key(server)].insert(server.players.size());
            phases[key(server)].insert(std::to_string(static_cast<int>(server.phase)));
        }
    }
    std::size_t cameAndWent = 0, playersMoved = 0, cycled = 0;
    for (const SimulatedServer& server : a.servers()) {
        cameAndWent += seenOnline.count(key(server)) && seenOffline.count(key(server));
        playersMoved += playerCounts[key(server)].size() > 1;
        // cycled counts the servers seen in three distinct phases.
        cycled += phases[key(server)].size() == 3;
    }
    EXPECT_GT(cameAndWent, 0u);
    EXPECT_GT(playersMoved, 0u);
    EXPECT_GT(cycled, 0u);
}

TEST(ServerSimulation, PlayerListReplyCarriesThatServersPlayers) {
    ServerSimulation simulation(40, 11);
    // After 30 steps some servers are offline, so both branches below are exercised.
    simulation.advance(30);
    int answered = 0;
    for (const SimulatedServer& server : simulation.servers()) {
        const std::vector<std::string> replies =
            simulation.answer(playerListRequest(server.ip, server.port));
        // An offline server gets no reply at all.
        if (!server.online) {
            EXPECT_TRUE(replies.empty());
            continue;
        }
        ASSERT_EQ(replies.size(), 1u);
        const std::map<std::string, DecodedRecord> entries = serverEntries(replies);
        ASSERT_EQ(entries.size(), 1u);
        expectEntryMatches(entries.begin()->second, server, true);
        ++answered;
    }
    EXPECT_GT(answered, 0);
    // Neither an unknown address nor a known address with another port gets a reply.
    EXPECT_TRUE(simulation.answer(playerListRequest("10.9.9.9", 5010)).empty());
    EXPECT_TRUE(simulation.answer(playerListRequest(simulation.servers()[0].ip, 1)).empty());
}

TEST(MetaServerAddresses, LoopbackAlwaysLanUnlessLoopbackOnlyNeverOthers) {
    struct Case {
        const char* address;
        bool listenable;
        bool listenableLoopbackOnly;
    };
    const std::vector<Case> cases = {
        {"127.0.1.1", true, true},     {"127.0.0.1", true, true},     {"10.1.2.3", true, false},
        {"172.16.0.9", true, false},   {"172.31.255.1", true, false}, {"172.32.0.1", false, false},
        {"192.168.1.20", true, false}, {"169.254.3.4", true, false},  {"8.8.8.8", false, false},
        {"0.0.0.0", false, false},
    };
    for (const Case& c : cases) {
        in_addr address{};
        // inet_pton stores the address in network byte order, which is the form
        // isListenableHostAddress receives through s_addr.
        ASSERT_EQ(inet_pton(AF_INET, c.address, &address), 1);
        EXPECT_EQ(isListenableHostAddress(address.s_addr, false), c.listenable) << c.address;
        EXPECT_EQ(isListenableHostAddress(address.s_addr, true), c.listenableLoopbackOnly)
            << c.address;
    }
}

// --- Options -------------------------------------------------------------------------------

TEST(MetaServerOptions, ParsesTheMetaserverOptions) {
    std::string error;
    // With no arguments both servers are on, the metaserver uses port 5008, and it is not limited
    // to loopback.
    const std::optional<ServerOptions> defaults = parseOptions({}, error);
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->chatEnabled);
    EXPECT_TRUE(defaults->meta.enabled);
    EXPECT_EQ(defaults->meta.port, 5008);
    EXPECT_FALSE(defaults->meta.loopbackOnly);

    // Options may be given as "--name=value" or as two arguments. The seed accepts the largest
    // 64-bit unsigned value.
    const std::optional<ServerOptions> set =
        parseOptions({"--no-chat", "--meta-port=6000", "--meta-servers", "10000", "--meta-seed",
                      "18446744073709551615", "--meta-step-ms", "20", "--meta-loopback-only"},
                     error);
    ASSERT_TRUE(set) << error;
    EXPECT_FALSE(set->chatEnabled);
    EXPECT_EQ(set->meta.port, 6000);
    EXPECT_EQ(set->meta.serverCount, 10000);
    EXPECT_EQ(set->meta.seed, 18446744073709551615ull);
    EXPECT_EQ(set->meta.stepMs, 20);
    EXPECT_TRUE(set->meta.loopbackOnly);
    EXPECT_FALSE(parseOptions({"--no-meta"}, error)->meta.enabled);

    // Out-of-range ports, more than 10000 servers, a signed or exponent seed, a zero step, a value
    // given to a flag, a host address that is not an address, and turning off both servers must
    // all be refused with an error text.
    const std::vector<std::vector<std::string>> bad = {
        {"--meta-port", "65536"},      {"--meta-port", "-1"},      {"--meta-port"},
        {"--meta-servers", "10001"},   {"--meta-servers", "x"},    {"--meta-seed", "-3"},
        {"--meta-seed", "1e3"},        {"--meta-step-ms", "0"},    {"--no-chat=1"},
        {"--meta-host-address", "me"}, {"--no-chat", "--no-meta"},
    };
    for (const auto& args : bad) {
        EXPECT_FALSE(parseOptions(args, error)) << args.front();
        EXPECT_FALSE(error.empty());
    }
}

// --- The server process --------------------------------------------------------------------

// A blocking UDP socket on 127.0.0.1 with a receive time-out.
class UdpClient {
public:
    // Asks for an 8 MiB receive buffer so a large reply is not dropped before receive reads it.
    // SO_RCVBUFFORCE needs the CAP_NET_ADMIN capability; without it, the plain SO_RCVBUF request
    // is capped by the kernel's limit. Binding to loopback with port 0 takes an ephemeral port.
    UdpClient() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int bytes = 8 << 20;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    ~UdpClient() { ::close(m_fd); }

    // address defaults to loopback but can be any IPv4 address text. The whole datagram must go
    // out in one sendto.
    void send(int port, std::string_view bytes, const char* address = "127.0.0.1") {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address, &to.sin_addr);
        ASSERT_EQ(::sendto(m_fd, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Datagrams until none has come for quietMs.
    std::vector<std::string> receive(int quietMs = 500, std::string* from = nullptr) {
        // SO_RCVTIMEO makes recvfrom fail once quietMs pass without a datagram, and that failure
        // ends the loop. The timeout applies to each call afresh, so a long burst of datagrams is
        // read whole.
        timeval timeout{quietMs / 1000, (quietMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::vector<std::string> datagrams;
        // 65536 bytes hold any UDP datagram.
        char buffer[65536];
        while (true) {
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&sender), &length);
            if (n < 0)
                return datagrams;
            // from ends up holding the sender of the last datagram received.
            if (from != nullptr) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
                *from = text;
            }
            datagrams.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
};

// A simulation step far longer than any test, so the process's servers stay at step 0.
const std::vector<std::string> kFrozenMeta = {"--no-chat",
                                              "--meta-port",
                                              "0",
                                              "--meta-loopback-only",
                                              "--meta-servers",
                                              "60",
                                              "--meta-seed",
                                              "77",
                                              "--meta-step-ms",
                                              "100000000",
                                              "--exit-on-stdin-eof",
                                              "--idle-exit",
                                              "30"};

// The process runs with the frozen options, so its reply must equal, byte for byte, what an
// unadvanced simulation with 60 servers and seed 77 produces.
TEST(MetaServerProcess, AnswersBothRequestsExactlyAsTheSimulationSays) {
    ServerProcess server(kFrozenMeta);
    ASSERT_GT(server.metaPort(), 0) << "metaserver did not report its port";
    const ServerSimulation expected(60, 77);
    UdpClient client;

    client.send(server.metaPort(), serverListRequest());
    const std::vector<std::string> datagrams = client.receive();
    EXPECT_EQ(datagrams, expected.serverListReply());
    EXPECT_FALSE(serverEntries(datagrams).empty());

    const SimulatedServer& first = expected.servers()[0];
    // The first simulated server is looked up by its address and port. The single-reply check
    // expects it to be online at step 0.
    client.send(server.metaPort(), playerListRequest(first.ip, first.port));
    const std::vector<std::string> players = client.receive();
    ASSERT_EQ(players.size(), 1u);
    const std::map<std::string, DecodedRecord> entries = serverEntries(players);
    ASSERT_EQ(entries.count(key(first)), 1u);
    expectEntryMatches(entries.at(key(first)), first, true);
}

TEST(MetaServerProcess, IgnoresGarbageAndGoesOn) {
    ServerProcess server(kFrozenMeta);
    ASSERT_GT(server.metaPort(), 0);
    UdpClient client;
    std::mt19937 random(1);
    // 300 random datagrams of up to 199 bytes, then 6000 bytes of 0x3C. None of them may be
    // answered within 300 ms.
    for (int i = 0; i < 300; ++i) {
        std::string bytes(random() % 200, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        client.send(server.metaPort(), bytes);
    }
    client.send(server.metaPort(), std::string(6000, '\x3C'));
    EXPECT_TRUE(client.receive(300).empty());
    client.send(server.metaPort(), serverListRequest());
    // A good request afterwards must still get the unchanged step-0 reply.
    EXPECT_EQ(client.receive(), ServerSimulation(60, 77).serverListReply());
}

TEST(MetaServerProcess, ServersChangeOverTime) {
    // Steps of 20 ms, so the 300 ms pause covers many steps.
    ServerProcess server({"--no-chat", "--meta-port", "0", "--meta-loopback-only", "--meta-servers",
                          "30", "--meta-step-ms", "20", "--exit-on-stdin-eof"});
    ASSERT_GT(server.metaPort(), 0);
    UdpClient client;
    client.send(server.metaPort(), serverListRequest());
    const std::map<std::string, DecodedRecord> before = serverEntries(client.receive());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.send(server.metaPort(), serverListRequest());
    const std::map<std::string, DecodedRecord> after = serverEntries(client.receive());
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    int changed = 0;
    for (const auto& [address, entry] : after) {
        const auto old = before.find(address);
        // An address that is new, or whose fields or scores differ, counts as a change.
        changed += old == before.end() || old->second.fields != entry.fields ||
                   old->second.playerScores != entry.playerScores;
    }
    EXPECT_GT(changed, 0);
}

TEST(MetaServerProcess, TenThousandServersArriveWhole) {
    // No seed is given, and the expected simulation uses seed 1, so the test relies on 1 being the
    // default.
    ServerProcess server({"--no-chat", "--meta-port", "0", "--meta-loopback-only", "--meta-servers",
                          "10000", "--meta-step-ms", "100000000", "--exit-on-stdin-eof"});
    ASSERT_GT(server.metaPort(), 0);
    UdpClient client;
    client.send(server.metaPort(), serverListRequest());
    const std::vector<std::string> datagrams = client.receive();
    const ServerSimulation expected(10000, 1);
    // The same number of datagrams, and every online server decoded once, shows that nothing was
    // lost on the way through the receive buffer.
    EXPECT_EQ(datagrams.size(), expected.serverListReply().size());
    std::size_t online = 0;
    for (const SimulatedServer& s : expected.servers())
        online += s.online;
    EXPECT_EQ(serverEntries(datagrams).size(), online);
}

TEST(MetaServerProcess, ListensOnTheHostNamesAddressToo) {
    // 127.0.1.1 is what the host name gives on many desktops; the reply must come from the
    // address the request went to.
    ServerProcess server({"--no-chat", "--meta-port", "0", "--meta-host-address", "127.0.1.1",
                          "--meta-servers", "5", "--exit-on-stdin-eof"});
    ASSERT_GT(server.metaPort(), 0);
    EXPECT_EQ(server.nextLine(), "metaserver on 127.0.1.1:" + std::to_string(server.metaPort()));
    UdpClient client;
    client.send(server.metaPort(), serverListRequest(), "127.0.1.1");
    std::string from;
    EXPECT_FALSE(serverEntries(client.receive(500, &from)).empty());
    // receive sets from to the address of the datagram's sender.
    EXPECT_EQ(from, "127.0.1.1");

    // Neither the wildcard nor a public address is ever taken, and a LAN address that no
    // interface has is passed over rather than keeping the server from starting.
    for (const char* address : {"0.0.0.0", "8.8.8.8", "10.255.255.254"}) {
        ServerProcess other({"--no-chat", "--meta-port", "0", "--meta-host-address", address,
                             "--exit-on-stdin-eof"});
        ASSERT_GT(other.metaPort(), 0);
        // Closing stdin stops the server. nextLine giving nullopt means no further line was
        // printed, so no listener on that address was announced.
        other.closeStdin();
        EXPECT_EQ(other.nextLine(), std::nullopt) << address;
    }
}

TEST(MetaServerProcess, StopsWhenIdleOrWhenStdinCloses) {
    // --idle-exit 1 with no client: the process must stop on its own with status 0.
    ServerProcess idle(
        {"--no-chat", "--meta-port", "0", "--meta-loopback-only", "--idle-exit", "1"});
    ASSERT_GT(idle.metaPort(), 0);
    EXPECT_EQ(idle.waitForExit(), 0);

    ServerProcess piped(
        {"--no-chat", "--meta-port", "0", "--meta-loopback-only", "--exit-on-stdin-eof"});
    ASSERT_GT(piped.metaPort(), 0);
    piped.closeStdin();
    EXPECT_EQ(piped.waitForExit(), 0);
}

TEST(MetaServerProcess, RunsBesideTheChatServerInOneProcess) {
    ServerProcess server({"--listen", "127.0.0.1:0", "--meta-port", "0", "--meta-loopback-only",
                          "--exit-on-stdin-eof"});
    ASSERT_GT(server.port(), 0);
    // With both servers on, the metaserver's address line follows the chat port. Its port is read
    // from the text after the prefix.
    const std::optional<std::string> metaLine = server.nextLine();
    ASSERT_TRUE(metaLine);
    const std::string prefix = "metaserver on 127.0.0.1:";
    ASSERT_TRUE(metaLine->starts_with(prefix)) << *metaLine;
    const int metaPort = std::atoi(metaLine->c_str() + prefix.size());

    test::ChatClient chat(server.port());
    EXPECT_EQ(chat.read(), "/Protocol");
    UdpClient client;
    client.send(metaPort, serverListRequest());
    EXPECT_FALSE(serverEntries(client.receive()).empty());

    server.closeStdin();
    EXPECT_EQ(server.waitForExit(), 0);
}

TEST(MetaServerProcess, TakenPortEndsAMetaserverAloneButNotTheChatServer) {
    // A socket on 127.0.0.1 whose port the server is then asked for.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // bound is used twice: first with the loopback address and port 0 for bind, then filled by
    // getsockname with the port the kernel chose.
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &length);
    // probe stays open until the end of the test, so the port is taken during both server runs.
    const std::string port = std::to_string(ntohs(bound.sin_port));

    // A metaserver alone on a taken port exits with status 1, unlike the status 2 given for bad
    // options.
    EXPECT_EQ(test::runServerToExit({"--no-chat", "--meta-port", port, "--meta-loopback-only"}), 1);
    // With the chat server also on, the taken meta port does not keep the process from serving
    // chat.
    ServerProcess both({"--listen", "127.0.0.1:0", "--meta-port", port, "--meta-loopback-only",
                        "--exit-on-stdin-eof"});
    EXPECT_GT(both.port(), 0);
    test::ChatClient chat(both.port());
    EXPECT_EQ(chat.read(), "/Protocol");
    ::close(probe);
}

} // namespace
} // namespace korvex::devserver
