// The reconnect delays and the advice that follows a connection error.

#include "chat/connectionadvice.h"
#include "chat/reconnectbackoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

// A random source that hands out the values it was given, then repeats the last.
struct ScriptedRandom {
    std::vector<double> values;
    std::size_t next = 0;
    double operator()() {
        const double v = values.at(std::min(next, values.size() - 1));
        ++next;
        return v;
    }
};

std::vector<std::int64_t> delays(ReconnectBackoff& backoff, int count, std::int64_t now = 0) {
    std::vector<std::int64_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(backoff.nextDelayMs(now));
    return out;
}

TEST(ReconnectBackoff, DoublesFromTwoSecondsToTheCapWithoutJitter) {
    ReconnectBackoff backoff(ScriptedRandom{{0.0}});
    EXPECT_EQ(delays(backoff, 9), (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000, 60000,
                                                             60000, 60000, 60000}));
    EXPECT_EQ(backoff.attempts(), 9);
}

TEST(ReconnectBackoff, JitterShortensEachDelayByAtMostAFifth) {
    struct Case {
        double random;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {0.5, {1800, 3600, 7200, 14400, 28800, 54000, 54000}},
        {0.999999, {1601, 3201, 6401, 12801, 25601, 48001, 48001}},
        {1.0, {1600, 3200, 6400, 12800, 25600, 48000, 48000}},  // clamped into range
        {7.0, {1600, 3200, 6400, 12800, 25600, 48000, 48000}},  // a broken source
        {-3.0, {2000, 4000, 8000, 16000, 32000, 60000, 60000}}, // ditto
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.random);
        ReconnectBackoff backoff(ScriptedRandom{{c.random}});
        EXPECT_EQ(delays(backoff, 7), c.expected);
    }
}

TEST(ReconnectBackoff, EveryDelayStaysWithinItsBand) {
    // Many clients of one server: their delays spread over the band and never pass the cap.
    std::uint32_t state = 12345;
    ReconnectBackoff backoff([&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0;
    });
    for (int round = 0; round < 50; ++round) {
        backoff.reset();
        std::int64_t base = 2000;
        for (int i = 0; i < 10; ++i) {
            const std::int64_t d = backoff.nextDelayMs(0);
            EXPECT_LE(d, base);
            EXPECT_GE(d, base - base / 5);
            base = std::min<std::int64_t>(base * 2, 60000);
        }
    }
}

TEST(ReconnectBackoff, AStableSessionStartsOverAShortOneDoesNot) {
    ReconnectBackoff backoff(ScriptedRandom{{0.0}});
    EXPECT_EQ(delays(backoff, 3, 1000), (std::vector<std::int64_t>{2000, 4000, 8000}));
    // Up for 59.999 s: still flapping, the delays go on growing.
    backoff.sessionStarted(10'000);
    EXPECT_EQ(backoff.nextDelayMs(69'999), 16000);
    // Up for a minute: the next loss starts from the first delay again.
    backoff.sessionStarted(100'000);
    EXPECT_EQ(backoff.nextDelayMs(160'000), 2000);
    EXPECT_EQ(backoff.nextDelayMs(162'000), 4000);
    // A session counts once: failed attempts after it keep growing.
    EXPECT_EQ(backoff.nextDelayMs(500'000), 8000);
    backoff.reset();
    EXPECT_EQ(backoff.nextDelayMs(0), 2000);
}

TEST(ReconnectBackoff, LimitsCanBeShortenedAndOddLimitsStaySane) {
    ReconnectBackoff backoff(ScriptedRandom{{0.0}}, {50, 300, 1000});
    EXPECT_EQ(delays(backoff, 5), (std::vector<std::int64_t>{50, 100, 200, 300, 300}));
    backoff.setLimits({0, 0, 0});
    backoff.reset();
    EXPECT_EQ(delays(backoff, 2), (std::vector<std::int64_t>{1, 1}));
    backoff.setLimits({5000, 1000, 0}); // a first delay over the cap is cut to it
    backoff.reset();
    EXPECT_EQ(delays(backoff, 2), (std::vector<std::int64_t>{1000, 1000}));
    // Thousands of failures neither overflow nor pass the cap.
    ReconnectBackoff many(ScriptedRandom{{0.0}});
    std::int64_t last = 0;
    for (int i = 0; i < 5000; ++i)
        last = many.nextDelayMs(0);
    EXPECT_EQ(last, 60000);
}

TEST(ConnectionAdvice, TellsWhatToDoForTheCommonFailures) {
    struct Case {
        int code;
        std::string advice;
    };
    const std::string unreachable = "The chat server cannot be reached. Check your network "
                                    "connection and the server's address in Settings.";
    const std::string notFound = "No chat server of that name was found. Check its address in "
                                 "Settings and your network connection.";
    const std::vector<Case> cases = {
        {10061, "Is the chat server running? Settings holds its address."},
        {10060, "The chat server did not answer. Is its address in Settings right, and does no "
                "firewall stand in the way?"},
        {10054, "The chat server or the network cut the connection. If this keeps happening, "
                "check your network connection."},
        {10050, unreachable},
        {10051, unreachable},
        {10065, unreachable},
        {11001, notFound},
        {11002, notFound},
        {11003, notFound},
        {11004, notFound},
        {0, ""},
        {10053, ""},
        {10055, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(std::string(connectionAdvice(c.code)), c.advice);
    }
}

} // namespace
} // namespace korvex
