/*
 * Pins down the packet codec: the request encoders against exact bytes, the radix-255 integer
 * form, and the byte scan that sizes a list element. It also checks decodeDatagram against the
 * field trace it reports and the server records it keeps. Parameterized cases build each datagram
 * with the bytes.h helpers and list the expected trace of depth, key and value, the servers as
 * one-line summaries, and whether decoding stopped early. Later tests cut a valid datagram at
 * every byte, pad it to the size limit, and push it past the depth and record limits.
 */
#include "browser/packetcodec.h"

#include "bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace korvex {
namespace {

using namespace testbytes;

// One reported field as the tests compare it. depth counts the embedded packets and list elements
// around it, with 0 for the outer packet.
struct Field {
    int depth;
    std::string key;
    std::string value;
    bool operator==(const Field&) const = default;
};

// googletest finds this overload by argument-dependent lookup and uses it to print fields in
// failure messages, with keys and values escaped so that zero bytes stay visible.
void PrintTo(const Field& f, std::ostream* os) {
    *os << "{" << f.depth << " " << ::testing::PrintToString(f.key) << "="
        << ::testing::PrintToString(f.value) << "}";
}

using Trace = std::vector<Field>;

// The fields of a fully read end mark 00 3E 00: key 00, type 3E, value 00.
Field endMark(int depth) {
    return {depth, std::string(1, '\0'), std::string(1, '\0')};
}
// The type and value that close a list belong to an empty key.
Field listClose(int depth) {
    return {depth, "", std::string(1, '\0')};
}

// What a test compares of a kept server entry.
std::string summary(const ServerRecord& r) {
    std::string s = r.address() + " " + r.name + " " + r.numTeams + "/" + r.maxTeams;
    s += " names=";
    for (const auto& n : r.playerNames)
        s += n + ",";
    s += " scores=";
    for (const auto& n : r.playerScores)
        s += n + ",";
    // The empty-list case expects this flag from any player list, even one with no elements.
    if (r.hasPlayerData)
        s += " +players";
    return s;
}

struct Decoded {
    Trace trace;
    std::vector<std::string> servers;
    bool stoppedEarly = false;
};

Decoded decode(const std::string& bytes, const DecodeLimits& limits = {}) {
    // Copies each reported field into the trace as it arrives and reduces the kept servers to
    // summaries, so one value holds everything a case compares.
    Decoded d;
    const DecodedDatagram result = decodeDatagram(
        bytes,
        [&](const DecodedField& f) {
            d.trace.push_back({f.depth, std::string(f.key), std::string(f.value)});
        },
        limits);
    for (const ServerRecord& r : result.servers)
        d.servers.push_back(summary(r));
    d.stoppedEarly = result.stoppedEarly;
    return d;
}

// ---- encoders ------------------------------------------------------------------------------

const std::string kServerListRequest = hex("3C 01 6D 03"
                                           "02 64 68 04 07 54 72 65 76 61 6E 65"
                                           "02 64 69 04 03 31 2E 31"
                                           "01 63 04 02 6D 62"
                                           "00 3E 00");

// The server list request has no variable part, so its 33 bytes are compared whole.
TEST(RequestEncoding, ServerListRequestIsTheFixed33Bytes) {
    EXPECT_EQ(kServerListRequest.size(), 33u);
    EXPECT_EQ(encodeServerListRequest(), kServerListRequest);
}

TEST(RequestEncoding, PlayerListRequestCarriesAddressAndRadix255Port) {
    const std::string head = hex("3C 01 6D 05") + textField("dh", "Trevane") +
                             textField("di", "1.1") + textField("c", "mh");
    // The port goes out as a four-digit radix-255 integer. 5010 is 19 × 255 + 165, so its digits
    // are A5 13, low digit first.
    EXPECT_EQ(encodePlayerListRequest("10.0.0.5", "5010"),
              head + textField("da", "10.0.0.5") + intField("db", "A5 13 00 00") + kEndMark);
    // An empty address stays an empty text, and a port that is not a number encodes as zero.
    EXPECT_EQ(encodePlayerListRequest("", "port"),
              head + textField("da", "") + intField("db", "00 00 00 00") + kEndMark);
}

TEST(RequestEncoding, PacketIntegerIsRadix255LowDigitFirst) {
    struct Case {
        const char* text;
        const char* digits;
    };
    // Each case traces one rule. 255 carries into the second digit, and 65025 = 255² carries into
    // the third. A plus sign is accepted, while a minus sign, a leading blank or any letter gives
    // zero. 2147483647 is 129·255³ + 130·255² + 129·255 + 127, and one more gives zero.
    const Case cases[] = {
        {"5010", "A5 13 00 00"},       {"0", "00 00 00 00"},          {"abc", "00 00 00 00"},
        {"", "00 00 00 00"},           {"254", "FE 00 00 00"},        {"255", "00 01 00 00"},
        {"65025", "00 00 01 00"},      {"+7", "07 00 00 00"},         {"-5", "00 00 00 00"},
        {"2147483647", "7F 81 82 81"}, {"2147483648", "00 00 00 00"}, {" 5", "00 00 00 00"},
    };
    for (const Case& c : cases) {
        const auto digits = encodePacketInteger(c.text);
        EXPECT_EQ(std::string(digits.begin(), digits.end()), hex(c.digits)) << c.text;
    }
}

TEST(RequestEncoding, LongTextsAreCutTo255Bytes) {
    // A 300-byte text is cut to 255 bytes, the most its one-byte length prefix can hold.
    const std::string encoded =
        encodeDirectoryPacket("m", {{"k", OutgoingFieldType::Text, std::string(300, 'x')}});
    EXPECT_EQ(encoded, hex("3C 01 6D 01") + textField("k", std::string(255, 'x')) + kEndMark);
}

// ---- the list element scan -----------------------------------------------------------------

TEST(ListElementScan, EndsAtFirstEndMarkPairAfterTheFirstByte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t start;
        std::size_t length;
    };
    // A list element with a header, two fields and its own end mark. The case adds a second end
    // mark, so the scan must stop at the first one.
    const std::string example = hex("3C 01 70 02 02 70 6E 04 03 41 6E 6E 02 70 73 01 0C 00 00 00"
                                    "00 3E 00");
    // The length ends just past the 3E of the first 00 3E pair and takes one more byte only when
    // it is 00, as ExampleElement and NoClosingZero show. The scan reads bytes, not fields, so
    // integer digits that hold the pair end the element early.
    const Case cases[] = {
        {"ExampleElement", example + kEndMark, 0, 23},
        {"NoClosingZero", hex("3C 00 3E 01"), 0, 3},
        {"PairAtTheVeryEnd", hex("3C 00 3E"), 0, 3},
        {"PairRightAtStart", hex("00 3E 00 3C"), 0, 3},
        {"FirstByteAloneIsNoPair", hex("3E 00 3E 00"), 1, 3},
        {"IntegerThatLooksLikeAnEnd", hex("3C 01 70 01 02 70 73 01 00 3E 00 00"), 0, 11},
        {"NoPairTakesTheRest", hex("3C 01 70 00 41"), 1, 4},
        {"StartAtEnd", hex("3C"), 1, 0},
        {"StartBeyondEnd", hex("3C"), 5, 0},
    };
    // Without a pair the rest of the bytes is taken; a start at or past the end gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(findListElementLength(c.bytes, c.start), c.length) << c.name;
}

// ---- decoding ------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::string bytes;
    Trace trace;
    std::vector<std::string> servers;
    bool stoppedEarly = false;
};

// Prints only the case name, so a failing parameter is not dumped as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesFieldsAndServers) {
    const DecodeCase& c = GetParam();
    const Decoded d = decode(c.bytes);
    EXPECT_EQ(d.trace, c.trace);
    EXPECT_EQ(d.servers, c.servers);
    EXPECT_EQ(d.stoppedEarly, c.stoppedEarly);
    // The plain entry point keeps the same servers.
    const DecodedDatagram plain = decodeDatagram(c.bytes);
    ASSERT_EQ(plain.servers.size(), c.servers.size());
    for (std::size_t i = 0; i < c.servers.size(); ++i)
        EXPECT_EQ(summary(plain.servers[i]), c.servers[i]);
    EXPECT_EQ(plain.stoppedEarly, c.stoppedEarly);
}

// Six fields using the IP, Port and Name keys; dj and dl give the team counts 3 and 6 seen in
// kAlpha.
const std::string kAlphaFields = textField("c", "mc") + textField("IP", "10.0.0.5") +
                                 textField("Port", "5010") + textField("Name", "Alpha") +
                                 intField("dj", "03 00 00 00") + intField("dl", "06 00 00 00");
const Trace kAlphaTrace = {{0, "c", "mc"},       {0, "IP", "10.0.0.5"}, {0, "Port", "5010"},
                           {0, "Name", "Alpha"}, {0, "dj", "3"},        {0, "dl", "6"}};
const std::string kAlpha = "10.0.0.5:5010 Alpha 3/6 names= scores=";

// The list field of the worked example: one element, Ann with 12 points, then the list's close.
const std::string kAnnList = hex("01 3C 01 70 00 01"
                                 "3C 01 70 02 02 70 6E 04 03 41 6E 6E 02 70 73 01 0C 00 00 00"
                                 "00 3E 00"
                                 "00 3E 00");
// A complete list element naming Bob with 7 points, reused by the multi-element and embedded
// cases.
const std::string kBobElement =
    packet("p", 2, textField("pn", "Bob") + intField("ps", "07 00 00 00"));

// A server entry using the dc, db and dg keys for address, port and name; more adds fields before
// the end mark. Its count stays 4 even then, because packets, unlike list elements, read on past
// their count, as the embedded cases show.
std::string server(std::string_view ip, std::string_view name, const std::string& more = {}) {
    return packet("m", 4,
                  textField("c", "mc") + textField("dc", ip) + textField("db", "1") +
                      textField("dg", name) + more);
}

// The trace that one server() entry gives at the given depth, with its end mark included.
Trace serverTrace(int depth, std::string_view ip, std::string_view name) {
    return {{depth, "c", "mc"},
            {depth, "dc", std::string(ip)},
            {depth, "db", "1"},
            {depth, "dg", std::string(name)},
            endMark(depth)};
}

Trace concat(std::initializer_list<Trace> parts) {
    Trace all;
    for (const Trace& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Two server entries embedded under keys 0 and 1 in an outer packet that is no server itself; the
// truncation and limit tests reuse it.
const std::string kTwoEmbedded =
    packet("m", 2, embedded("0", server("1.1.1.1", "A")) + embedded("1", server("2.2.2.2", "B")));
// An embedding field is reported with the embedded packet's byte length as its value, followed by
// the embedded fields one level deeper.
const Trace kTwoEmbeddedTrace = concat({{{0, "0", std::to_string(server("1.1.1.1", "A").size())}},
                                        serverTrace(1, "1.1.1.1", "A"),
                                        {{0, "1", std::to_string(server("2.2.2.2", "B").size())}},
                                        serverTrace(1, "2.2.2.2", "B"),
                                        {endMark(0)}});

// Well-formed cases pin the decoder's rules. A packet with command mc becomes a server while mb
// does not, and a later CMD field overrides the command. The top-level end mark is optional, and
// its field count is no limit. An empty text or unknown type code consumes only its length byte or
// code. A list element stops at its own count, and any list marks player data. Each embedded entry
// makes its own record, while embedded bytes lacking a start mark or not named m are skipped.
INSTANTIATE_TEST_SUITE_P(
    WellFormed, Decoding,
    ::testing::Values(
        DecodeCase{"ServerListRequestIsNoServer",
                   kServerListRequest,
                   {{0, "dh", "Trevane"}, {0, "di", "1.1"}, {0, "c", "mb"}, endMark(0)},
                   {}},
        DecodeCase{"ServerEntry",
                   packet("m", 6, kAlphaFields),
                   concat({kAlphaTrace, {endMark(0)}}),
                   {kAlpha}},
        DecodeCase{
            "TopLevelWithoutEndMark", hex("3C 01 6D 06") + kAlphaFields, kAlphaTrace, {kAlpha}},
        DecodeCase{"IntegerAndByteForms",
                   packet("m", 7,
                          intField("a", "00 01 00 00") + lp("b") + hex("06 FF FF FF FF") +
                              intField("d", "A5 13 00 00") + lp("e") + hex("00 FF") + lp("f") +
                              hex("03 07") + lp("g") + hex("3E 41") + lp("h") +
                              hex("01 FE FE FE FE")),
                   {{0, "a", "255"},
                    {0, "b", "4244897280"},
                    {0, "d", "5010"},
                    {0, "e", "255"},
                    {0, "f", "7"},
                    {0, "g", "A"},
                    {0, "h", "4228250624"},
                    endMark(0)},
                   {}},
        DecodeCase{"EmptyTextConsumesOneByte",
                   packet("m", 2, textField("t", "") + textField("u", "hi")),
                   {{0, "t", ""}, {0, "u", "hi"}, endMark(0)},
                   {}},
        DecodeCase{"ZeroLengthKeyIsOneByteZero",
                   packet("m", 1, hex("00 04 01 78") + textField("Name", "x")),
                   {{0, std::string(1, '\0'), "x"}, {0, "Name", "x"}, endMark(0)},
                   {}},
        DecodeCase{"UnknownTypeConsumesOnlyItsCode",
                   packet("m", 2, lp("k") + hex("07") + textField("z", "q")),
                   {{0, "k", ""}, {0, "z", "q"}, endMark(0)},
                   {}},
        DecodeCase{"TopLevelReadsPastItsFieldCount",
                   packet("m", 1, textField("a", "1") + textField("b", "2") + textField("c", "3")),
                   {{0, "a", "1"}, {0, "b", "2"}, {0, "c", "3"}, endMark(0)},
                   {}},
        DecodeCase{
            "ListElementOfTheWorkedExample",
            packet("m", 8, kAnnList + kAlphaFields),
            concat({{{1, "pn", "Ann"}, {1, "ps", "12"}, listClose(0)}, kAlphaTrace, {endMark(0)}}),
            {"10.0.0.5:5010 Alpha 3/6 names=Ann, scores=12, +players"}},
        DecodeCase{
            "ListElementStopsAtItsFieldCount",
            packet("m", 2,
                   hex("01 3C 01 70 00 01") +
                       packet("p", 2,
                              textField("pn", "Ann") + intField("ps", "0C 00 00 00") +
                                  textField("pn", "Zed")) +
                       kEndMark + kAlphaFields),
            concat({{{1, "pn", "Ann"}, {1, "ps", "12"}, listClose(0)}, kAlphaTrace, {endMark(0)}}),
            {"10.0.0.5:5010 Alpha 3/6 names=Ann, scores=12, +players"}},
        DecodeCase{
            "ListElementReadsItsEndMarkWhenCountIsHigh",
            packet("m", 2,
                   hex("01 3C 01 70 00 01") + packet("p", 9, textField("pn", "Ann")) + kEndMark +
                       kAlphaFields),
            concat({{{1, "pn", "Ann"}, endMark(1), listClose(0)}, kAlphaTrace, {endMark(0)}}),
            {"10.0.0.5:5010 Alpha 3/6 names=Ann, scores= +players"}},
        DecodeCase{
            "TwoListElementsWithWrappedScore",
            packet("m", 2,
                   hex("01 3C 01 70 04 01 32") +
                       packet("p", 2, textField("pn", "Ann") + intField("ps", "FF FF FF FF")) +
                       kBobElement + kEndMark + kAlphaFields),
            concat({{{1, "pn", "Ann"},
                     {1, "ps", "4244897280"},
                     {1, "pn", "Bob"},
                     {1, "ps", "7"},
                     listClose(0)},
                    kAlphaTrace,
                    {endMark(0)}}),
            {"10.0.0.5:5010 Alpha 3/6 names=Ann,Bob, scores=-1,7, +players"}},
        DecodeCase{"EmptyListStillMarksPlayerData",
                   packet("m", 2, hex("01 3C 01 70 00 00") + kEndMark + kAlphaFields),
                   concat({{listClose(0)}, kAlphaTrace, {endMark(0)}}),
                   {kAlpha + " +players"}},
        DecodeCase{"ListCountNotANumberReadsNoElement",
                   packet("m", 2, hex("01 3C 01 70 04 01 78") + kEndMark + kAlphaFields),
                   concat({{listClose(0)}, kAlphaTrace, {endMark(0)}}),
                   {kAlpha + " +players"}},
        DecodeCase{"EmbeddedServersEachMakeARecord",
                   kTwoEmbedded,
                   kTwoEmbeddedTrace,
                   {"1.1.1.1:1 A / names= scores=", "2.2.2.2:1 B / names= scores="}},
        DecodeCase{
            "EmbeddedPacketWithItsOwnPlayerList",
            packet("m", 1,
                   embedded("7", server("3.3.3.3", "C",
                                        hex("01 3C 01 70 00 01") + kBobElement + kEndMark))),
            concat({{{0, "7",
                      std::to_string(server("3.3.3.3", "C",
                                            hex("01 3C 01 70 00 01") + kBobElement + kEndMark)
                                         .size())}},
                    {{1, "c", "mc"}, {1, "dc", "3.3.3.3"}, {1, "db", "1"}, {1, "dg", "C"}},
                    {{2, "pn", "Bob"}, {2, "ps", "7"}, listClose(1), endMark(1), endMark(0)}}),
            {"3.3.3.3:1 C / names=Bob, scores=7, +players"}},
        DecodeCase{"EmbeddedBytesWithoutStartMarkAreSkipped",
                   packet("m", 4, kAlphaFields + embedded("0", "AAAAA") + textField("Name", "Z")),
                   concat({kAlphaTrace, {{0, "0", "5"}, {0, "Name", "Z"}, endMark(0)}}),
                   {"10.0.0.5:5010 Z 3/6 names= scores="}},
        DecodeCase{"EmbeddedPacketNotNamedMIsIgnored",
                   packet("m", 1, embedded("0", packet("x", 1, textField("c", "mc")))),
                   {{0, "0", "13"}, endMark(0)},
                   {}},
        DecodeCase{"EmbeddedLengthNotANumberSkipsNothing",
                   packet("m", 3, textField("0", "abc") + textField("1", "-3") + kAlphaFields),
                   concat({{{0, "0", "abc"}, {0, "1", "-3"}}, kAlphaTrace, {endMark(0)}}),
                   {kAlpha}},
        DecodeCase{"CommandOverriddenLaterIsNoServer",
                   packet("m", 7, kAlphaFields + textField("CMD", "mx")),
                   concat({kAlphaTrace, {{0, "CMD", "mx"}, endMark(0)}}),
                   {}},
        DecodeCase{"NoStartMark", hex("3D") + packet("m", 6, kAlphaFields), {}, {}},
        DecodeCase{"NotNamedM", packet("x", 6, kAlphaFields), {}, {}},
        DecodeCase{"EmptyDatagram", "", {}, {}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Malformed cases all stop early. The trace keeps the fields read before the fault, and the
// servers keep only entries finished before it, so a cut inside the outer packet's own fields
// loses the Alpha record. An embedding length or list count beyond the remaining bytes, a score
// given as unreadable text, and a type code with no value where a score is expected all end the
// datagram there.
INSTANTIATE_TEST_SUITE_P(
    Malformed, Decoding,
    ::testing::Values(
        DecodeCase{"LoneStartMark", hex("3C"), {}, {}, true},
        DecodeCase{"NameCut", hex("3C 05 6D"), {}, {}, true},
        DecodeCase{"NoFieldCount", hex("3C 01 6D"), {}, {}, true},
        DecodeCase{"NoFieldAtAll", hex("3C 01 6D 00"), {}, {}, true},
        DecodeCase{"KeyCut", hex("3C 01 6D 01 05 41"), {}, {}, true},
        DecodeCase{"TypeCodeMissing", hex("3C 01 6D 01 01 41"), {}, {}, true},
        DecodeCase{"TextValueCut",
                   hex("3C 01 6D 07") + kAlphaFields + lp("Name") + hex("04 05 41 6C"),
                   kAlphaTrace,
                   {},
                   true},
        DecodeCase{"IntegerCut",
                   hex("3C 01 6D 07") + kAlphaFields + lp("dj") + hex("01 03 00"),
                   kAlphaTrace,
                   {},
                   true},
        DecodeCase{"EndMarkWithoutLastByte",
                   hex("3C 01 6D 06") + kAlphaFields + hex("00 3E"),
                   kAlphaTrace,
                   {},
                   true},
        DecodeCase{"EmbeddedLengthBeyondTheRestKeepsEarlierServers",
                   hex("3C 01 6D 02") + embedded("0", server("1.1.1.1", "A")) +
                       hex("01 31 00 50 3C 01 6D 01"),
                   concat({{{0, "0", std::to_string(server("1.1.1.1", "A").size())}},
                           serverTrace(1, "1.1.1.1", "A"),
                           {{0, "1", "80"}}}),
                   {"1.1.1.1:1 A / names= scores="},
                   true},
        DecodeCase{"ListCountBeyondTheRest",
                   packet("m", 2,
                          textField("c", "mc") + hex("01 3C 01 70 00 05") +
                              packet("p", 1, textField("pn", "Ann")) + kEndMark),
                   {{0, "c", "mc"}, {1, "pn", "Ann"}},
                   {},
                   true},
        DecodeCase{"ListElementCut",
                   hex("3C 01 6D 02") + textField("c", "mc") +
                       hex("01 3C 01 70 00 01 3C 01 70 01 02 70 6E 04 05 41"),
                   {{0, "c", "mc"}},
                   {},
                   true},
        DecodeCase{
            "UnreadableScoreEndsTheDatagramKeepingFinishedServers",
            packet("m", 3,
                   embedded("0", server("1.1.1.1", "A")) +
                       embedded("1", server("2.2.2.2", "B", textField("ps", "abc"))) +
                       embedded("2", server("3.3.3.3", "C"))),
            concat({{{0, "0", std::to_string(server("1.1.1.1", "A").size())}},
                    serverTrace(1, "1.1.1.1", "A"),
                    {{0, "1",
                      std::to_string(server("2.2.2.2", "B", textField("ps", "abc")).size())}},
                    {{1, "c", "mc"},
                     {1, "dc", "2.2.2.2"},
                     {1, "db", "1"},
                     {1, "dg", "B"},
                     {1, "ps", "abc"}}}),
            {"1.1.1.1:1 A / names= scores="},
            true},
        DecodeCase{"UnreadableScoreInAListDropsItsServer",
                   packet("m", 2,
                          hex("01 3C 01 70 00 01") + packet("p", 1, lp("ps") + hex("07")) +
                              kEndMark + kAlphaFields),
                   {{1, "ps", ""}},
                   {},
                   true}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Every cut of a valid datagram reads only a prefix of its fields and keeps only servers that
// were finished before the cut.
TEST(Decoding, EveryTruncationGivesAPrefix) {
    // The reference run; every cut must report a prefix of its trace and servers.
    const Decoded full = decode(kTwoEmbedded);
    ASSERT_EQ(full.servers.size(), 2u);
    // Cuts between the outer packet's fields leave a shorter but complete datagram.
    const std::size_t afterFirst = 4 + embedded("0", server("1.1.1.1", "A")).size();
    const std::size_t afterSecond = kTwoEmbedded.size() - kEndMark.size();
    for (std::size_t cut = 0; cut < kTwoEmbedded.size(); ++cut) {
        const Decoded part = decode(kTwoEmbedded.substr(0, cut));
        ASSERT_LE(part.trace.size(), full.trace.size()) << cut;
        EXPECT_TRUE(std::equal(part.trace.begin(), part.trace.end(), full.trace.begin())) << cut;
        ASSERT_LE(part.servers.size(), full.servers.size()) << cut;
        EXPECT_TRUE(std::equal(part.servers.begin(), part.servers.end(), full.servers.begin()))
            << cut;
        // An empty datagram is not stopped early either, as the EmptyDatagram case shows.
        const bool complete = cut == 0 || cut == afterFirst || cut == afterSecond;
        EXPECT_EQ(part.stoppedEarly, !complete) << cut;
    }
}

// A valid server padded with text fields to exactly `size` bytes.
std::string paddedServer(std::size_t size) {
    std::string fields = kAlphaFields;
    // The bytes left for padding after the start mark, name, count byte, Alpha's fields and the
    // end mark.
    std::size_t left = size - (4 + kAlphaFields.size() + kEndMark.size());
    int count = 6;
    while (left > 0) {
        // A text field with key "z" is 4 bytes plus its text of 0..255 bytes.
        std::size_t text = std::min<std::size_t>(left - 4, 255);
        // A remainder of 1 to 3 bytes could not hold another field, so this text shrinks by 4 and
        // the next field gets 5 to 7 bytes.
        if (left - (4 + text) > 0 && left - (4 + text) < 4)
            text -= 4;
        fields += textField("z", std::string(text, 'z'));
        left -= 4 + text;
        ++count;
    }
    // The count byte wraps once there are more than 255 fields; the top-level packet reads past
    // its count anyway.
    return hex("3C 01 6D") + byte(count % 256) + fields + kEndMark;
}

TEST(Decoding, DatagramSizeLimit) {
    const std::string largest = paddedServer(kMaxDatagramSize);
    ASSERT_EQ(largest.size(), kMaxDatagramSize);
    // A datagram of exactly kMaxDatagramSize bytes is decoded in full.
    EXPECT_EQ(decode(largest).servers, std::vector<std::string>{kAlpha});

    const std::string tooLong = paddedServer(kMaxDatagramSize + 1);
    ASSERT_EQ(tooLong.size(), kMaxDatagramSize + 1);
    // One byte more and nothing is decoded at all, and the datagram is not reported as stopped
    // early.
    const Decoded d = decode(tooLong);
    EXPECT_TRUE(d.trace.empty());
    EXPECT_TRUE(d.servers.empty());
    EXPECT_FALSE(d.stoppedEarly);
}

// Each level embeds the next; the innermost is a server entry.
std::string nestedChain(int levels) {
    // Each level wraps the previous one in an integer field under key 0 whose two low radix-255
    // digits give its length, so an embedded length may also come as an integer. For example, a
    // 600-byte inner packet gives digits 90 and 2, since 600 = 2·255 + 90.
    std::string inner = server("9.9.9.9", "Deep");
    for (int i = 0; i < levels; ++i)
        inner = hex("3C 01 6D 01") + lp("0") + hex("01") +
                byte(static_cast<int>(inner.size() % 255)) +
                byte(static_cast<int>(inner.size() / 255)) + hex("00 00") + inner;
    return inner;
}

TEST(Decoding, NestingDepthIsBounded) {
    // 400 levels stay within the size limit but go far past the default depth.
    const std::string chain = nestedChain(400);
    ASSERT_LE(chain.size(), kMaxDatagramSize);

    const Decoded bounded = decode(chain);
    EXPECT_TRUE(bounded.servers.empty());
    EXPECT_FALSE(bounded.stoppedEarly);
    int deepest = 0;
    for (const Field& f : bounded.trace)
        deepest = std::max(deepest, f.depth);
    // Decoding goes down to the default maxDepth and no further, without error: no server is kept
    // and nothing is reported as stopped early.
    EXPECT_EQ(deepest, DecodeLimits{}.maxDepth);

    DecodeLimits unbounded;
    unbounded.maxDepth = 1000;
    EXPECT_EQ(decode(chain, unbounded).servers,
              std::vector<std::string>{"9.9.9.9:1 Deep / names= scores="});

    DecodeLimits shallow;
    shallow.maxDepth = 0;
    // With maxDepth 0 no embedded packet is entered, which leaves only the outer packet's three
    // fields.
    const Decoded top = decode(kTwoEmbedded, shallow);
    EXPECT_TRUE(top.servers.empty());
    EXPECT_EQ(top.trace.size(), 3u); // the two embedding fields and the end mark
}

TEST(Decoding, RecordsPerDatagramAreBounded) {
    DecodeLimits limits;
    limits.maxRecords = 2; // the outer packet's own record and the first embedded one
    // B would be the third record, so it is dropped and decoding reports stopping early.
    const Decoded d = decode(kTwoEmbedded, limits);
    EXPECT_EQ(d.servers, std::vector<std::string>{"1.1.1.1:1 A / names= scores="});
    EXPECT_TRUE(d.stoppedEarly);
}

// Requests decode to the fields they were built from.
TEST(Decoding, PlayerListRequestRoundTrip) {
    // The port 05010 goes out as an integer, so it decodes back as 5010 without the leading zero.
    const Decoded d = decode(encodePlayerListRequest("10.0.0.5", "05010"));
    EXPECT_EQ(d.trace, (Trace{{0, "dh", "Trevane"},
                              {0, "di", "1.1"},
                              {0, "c", "mh"},
                              {0, "da", "10.0.0.5"},
                              {0, "db", "5010"},
                              endMark(0)}));
    EXPECT_TRUE(d.servers.empty());
    EXPECT_FALSE(d.stoppedEarly);
}

} // namespace
} // namespace korvex
