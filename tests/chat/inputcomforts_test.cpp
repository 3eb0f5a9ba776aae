// The input line's rules: the history of sent lines, nick completion and the Latin-1 guard.

#include "chat/inputhistory.h"
#include "chat/latin1guard.h"
#include "chat/nickcompletion.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace korvex {

// gtest uses this to print an InputEdit in failure messages, with a bar at the cursor: text "bo"
// with cursor 1 prints "b|o".
void PrintTo(const InputEdit& edit, std::ostream* os) {
    *os << '"' << edit.text.substr(0, edit.cursor) << '|' << edit.text.substr(edit.cursor) << '"';
}

namespace {

// --- InputHistory -------------------------------------------------------------------------

// One key at a time: Up or Down with what the input holds, and what it holds afterwards.
struct HistoryStep {
    // Send adds the input to the history and clears the line; Up and Down ask the history for an
    // older or a newer line.
    enum Key { Up, Down, Send } key;
    std::string input; // the text in the input when the key is pressed
    std::string shown; // the text in the input afterwards
};

// Replays the steps in order against one history. A step whose lookup gives nothing leaves the
// input as it was, which is how the tables show the ends of the history. Each mismatch names its
// step index.
void runSteps(InputHistory& history, const std::vector<HistoryStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const HistoryStep& step = steps[i];
        std::string shown = step.input;
        if (step.key == HistoryStep::Send) {
            history.add(step.input);
            shown.clear();
        } else {
            const auto next =
                step.key == HistoryStep::Up ? history.older(step.input) : history.newer(step.input);
            if (next)
                shown = *next;
        }
        EXPECT_EQ(shown, step.shown) << "step " << i;
    }
}

TEST(InputHistory, UpRecallsTheLastSentLineAndDownReturnsToTheDraft) {
    InputHistory history;
    using S = HistoryStep;
    runSteps(history, {
                          {S::Up, "", ""}, // nothing sent yet: the input stays
                          {S::Send, "first", ""},
                          {S::Send, "second", ""},
                          {S::Up, "half typ", "second"},
                          {S::Up, "second", "first"},
                          {S::Up, "first", "first"}, // oldest: stays
                          {S::Down, "first", "second"},
                          {S::Down, "second", "half typ"}, // past the newest: the draft again
                          {S::Down, "half typ", "half typ"},
                      });
}

TEST(InputHistory, ChangesToARecalledLineStayUntilTheNextSend) {
    InputHistory history;
    using S = HistoryStep;
    // Read the table this way. "two" is recalled and edited to "two!", and from then on Up and
    // Down both bring back "two!" at that place. Only after Send does the original "two" show
    // again, with "two!" stored as a new newest line.
    runSteps(history, {
                          {S::Send, "one", ""},
                          {S::Send, "two", ""},
                          {S::Up, "", "two"},
                          {S::Up, "two!", "one"}, // "two" edited, then left
                          {S::Down, "one", "two!"},
                          {S::Down, "two!", ""},
                          {S::Up, "", "two!"},
                          {S::Send, "two!", ""}, // sent: edits are forgotten
                          {S::Up, "", "two!"},
                          {S::Up, "two!", "two"},
                          {S::Up, "two", "one"},
                      });
    // Sending the edited text added it as a line of its own; the recalled line "two" was not
    // changed in place.
    EXPECT_EQ(history.lines(), (std::deque<std::string>{"one", "two", "two!"}));
}

TEST(InputHistory, SkipsEmptyLinesAndRepeatsAndKeepsTheNewestWhenFull) {
    InputHistory history(3);
    // A trace with capacity 3: the empty line, the second "a" and the second "c" are skipped,
    // leaving a, b, c, d. The fourth line then pushes out the oldest, "a".
    for (const char* line : {"a", "", "a", "b", "c", "c", "d"})
        history.add(line);
    EXPECT_EQ(history.lines(), (std::deque<std::string>{"b", "c", "d"}));
    // older() takes the current input and walks back from the newest line. Called on the oldest
    // line it returns nullopt rather than the same line again.
    EXPECT_EQ(history.older(""), std::optional<std::string>("d"));
    EXPECT_EQ(history.older("d"), std::optional<std::string>("c"));
    EXPECT_EQ(history.older("c"), std::optional<std::string>("b"));
    EXPECT_EQ(history.older("b"), std::nullopt);
}

TEST(InputHistory, StaysBoundedUnderManyLines) {
    InputHistory history;
    for (int i = 0; i < 5000; ++i)
        history.add(std::to_string(i));
    // The front is "4000" after 5000 lines, so kDefaultCapacity is 1000 here and the oldest lines
    // were dropped.
    EXPECT_EQ(history.size(), InputHistory::kDefaultCapacity);
    EXPECT_EQ(history.lines().front(), "4000");
    // "x" was never recalled, so it is taken as a draft and the newest line comes first.
    EXPECT_EQ(history.older("x"), std::optional<std::string>("4999"));
}

// --- NickCompletion -----------------------------------------------------------------------

InputEdit at(const std::string& text, std::size_t cursor = std::string::npos) {
    // npos, the default, puts the cursor at the end of the text.
    return {text, cursor == std::string::npos ? text.size() : cursor};
}

// expected is nullopt where complete() should decline and leave the line alone.
struct CompletionCase {
    const char* name;
    InputEdit input;
    std::optional<InputEdit> expected;
};

// Prints only the case name, so gtest's parameter output names the case rather than dumping the
// struct.
void PrintTo(const CompletionCase& c, std::ostream* os) {
    *os << c.name;
}

class NickCompletionTest : public ::testing::TestWithParam<CompletionCase> {};

// Mixed case, two close pairs (Alice/alfred and Bob/bobby) and a nick ending in a symbol.
const std::vector<std::string> kNicks = {"Alice", "alfred", "Bob", "bobby", "Zed^"};

TEST_P(NickCompletionTest, CompletesTheWordBeforeTheCursor) {
    // Each case gets a fresh completion, so no cycling state carries over from an earlier case.
    NickCompletion completion;
    EXPECT_EQ(completion.complete(GetParam().input, kNicks), GetParam().expected);
}

// Matches are taken in list order and keep the nick's own case, so "bo" gives "Bob", not "bobby".
// The word gets ": " at line start and " " mid line. If a blank already follows the cursor, none
// is added and the cursor stops before that blank: "say al now" with cursor 6 gives "say Alice
// now" with cursor 9. A cursor past the end counts as the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, NickCompletionTest,
    ::testing::Values(CompletionCase{"line start adds colon", at("bo"), at("Bob: ")},
                      CompletionCase{"case ignored", at("ZE"), at("Zed^: ")},
                      CompletionCase{"mid line adds blank", at("hi al"), at("hi Alice ")},
                      CompletionCase{"whole nick typed", at("bobby"), at("bobby: ")},
                      CompletionCase{"text after cursor kept", at("al there", 2),
                                     InputEdit{"Alice: there", 6}},
                      CompletionCase{"blank after cursor not doubled", at("say al now", 6),
                                     InputEdit{"say Alice now", 9}},
                      CompletionCase{"no match", at("hi xy"), std::nullopt},
                      CompletionCase{"nothing before cursor", at(""), std::nullopt},
                      CompletionCase{"after a blank", at("hi "), std::nullopt},
                      CompletionCase{"cursor past the end", InputEdit{"bo", 99}, at("Bob: ")}));

// Cycling goes on only while the edit passed back is the one complete() last returned. Each
// further call moves to the next match and wraps after the last one; Backward steps the other way.
TEST(NickCompletion, TabAgainCyclesThroughTheMatchesAndShiftTabGoesBack) {
    NickCompletion completion;
    using D = NickCompletion::Direction;
    auto edit = completion.complete(at("AL"), kNicks);
    ASSERT_EQ(edit, at("Alice: "));
    edit = completion.complete(*edit, kNicks);
    ASSERT_EQ(edit, at("alfred: "));
    edit = completion.complete(*edit, kNicks); // round again
    ASSERT_EQ(edit, at("Alice: "));
    edit = completion.complete(*edit, kNicks, D::Backward);
    ASSERT_EQ(edit, at("alfred: "));
    EXPECT_TRUE(completion.cycling());

    // A lone match is in place: the next Tab is not taken, so it can move the focus on.
    completion.reset();
    edit = completion.complete(at("hey ze"), kNicks);
    ASSERT_EQ(edit, at("hey Zed^ "));
    EXPECT_EQ(completion.complete(*edit, kNicks), std::nullopt);
    // cycling() is false once the lone match has been declined.
    EXPECT_FALSE(completion.cycling());
}

TEST(NickCompletion, TypingAfterACompletionStartsAfresh) {
    NickCompletion completion;
    auto edit = completion.complete(at("b"), kNicks);
    ASSERT_EQ(edit, at("Bob: "));
    // The user typed on: the line is not what the completion left, so the word before the
    // cursor is completed on its own.
    EXPECT_EQ(completion.complete(at("Bob: hi al"), kNicks), at("Bob: hi Alice "));
    // Backwards from a fresh start takes the last match.
    completion.reset();
    // "b" matches Bob and bobby in that order in kNicks, so going backward gives bobby.
    EXPECT_EQ(completion.complete(at("b"), kNicks, NickCompletion::Direction::Backward),
              at("bobby: "));
}

TEST(NickCompletion, RepeatedNicksAreOfferedOnce) {
    NickCompletion completion;
    const std::vector<std::string> nicks = {"ann", "ann", "Anna"};
    // The duplicate "ann" is dropped before cycling, so the order is ann, Anna, then back to ann.
    auto edit = completion.complete(at("an"), nicks);
    ASSERT_EQ(edit, at("ann: "));
    edit = completion.complete(*edit, nicks);
    ASSERT_EQ(edit, at("Anna: "));
    EXPECT_EQ(completion.complete(*edit, nicks), at("ann: "));
}

// --- Latin1Guard --------------------------------------------------------------------------

TEST(Latin1Guard, TakesOutWhatCannotBeSentAndSaysSoOnce) {
    // One guard serves all the cases, because the notice is given once per guard, not once per
    // check.
    Latin1Guard guard;
    const struct {
        QString text;
        int cursor;
        QString kept;
        int keptCursor;
    } cases[] = {
        {QStringLiteral("caf\u00e9 \u00fc"), 6, QStringLiteral("caf\u00e9 \u00fc"), 6},
        {QStringLiteral("5 \u20ac now"), 3, QStringLiteral("5  now"), 2},
        {QStringLiteral("a\U0001F600b"), 3, QStringLiteral("ab"), 1}, // a surrogate pair
        {QStringLiteral("\u4e2d\u6587"), 2, QString(), 0},
        {QStringLiteral("x\u2014y"), 1, QStringLiteral("xy"), 1}, // cursor before it
    };
    // Four of the cases drop characters, yet only one check may return the notice.
    int notices = 0;
    for (const auto& c : cases) {
        // The cursor counts UTF-16 units and moves back by each unit taken out before it. In the
        // surrogate-pair case, cursor 3 sits after the pair; both of its units go, which leaves
        // "ab" with cursor 1. Removals after the cursor leave the cursor where it was.
        const Latin1Guard::Result result = guard.check(c.text, c.cursor);
        EXPECT_EQ(result.text, c.kept) << c.text.toStdString();
        EXPECT_EQ(result.cursor, c.keptCursor) << c.text.toStdString();
        // changed is expected exactly when characters were removed.
        EXPECT_EQ(result.changed, c.text != c.kept) << c.text.toStdString();
        if (!result.notice.isEmpty()) {
            ++notices;
            EXPECT_EQ(result.notice, Latin1Guard::notice());
        }
    }
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(guard.told());
    EXPECT_TRUE(Latin1Guard::notice().startsWith(QStringLiteral("** ")));
    EXPECT_EQ(Latin1Guard::notice().toLatin1(), Latin1Guard::notice().toUtf8()); // ASCII itself
}

} // namespace
} // namespace korvex
