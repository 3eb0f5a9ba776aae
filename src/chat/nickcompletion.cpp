/*
 * Completes the partial word before the cursor against a nick list, and remembers the result so
 * that repeated calls cycle through the same matches. complete either moves an existing Cycle on
 * or builds a new one from the word, its matches, the text around it and a suffix. apply turns a
 * Cycle and its index into the edited line. Any change to the line or cursor between calls makes
 * it differ from produced, which starts a fresh search.
 */
#include "chat/nickcompletion.h"

#include "common/text.h"

#include <algorithm>

namespace korvex {

namespace {

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           sameTextIgnoringCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

} // namespace

std::optional<InputEdit> NickCompletion::complete(const InputEdit& input,
                                                  const std::vector<std::string>& nicks,
                                                  Direction direction) {
    if (m_cycle && m_cycle->produced == input) {
        // Still on the last completion: the next match. A lone match is in place already, so
        // the key is left to its usual work (the focus moves on).
        const std::size_t count = m_cycle->matches.size();
        if (count == 1) {
            m_cycle.reset();
            return std::nullopt;
        }
        // Adding count - 1 instead of subtracting 1 keeps the unsigned index from wrapping: with 3
        // matches, going back from index 0 gives 2.
        m_cycle->index = direction == Direction::Forward ? (m_cycle->index + 1) % count
                                                         : (m_cycle->index + count - 1) % count;
        m_cycle->produced = apply(*m_cycle);
        return m_cycle->produced;
    }
    m_cycle.reset();

    // A cursor beyond the text is treated as its end.
    const std::size_t cursor = std::min(input.cursor, input.text.size());
    std::size_t start = cursor;
    // Only blanks split words, so "@bo" is taken whole as the word to complete.
    while (start > 0 && input.text[start - 1] != ' ')
        --start;
    // With the cursor at the start or right after a blank there is no word, and nothing completes.
    if (start == cursor)
        return std::nullopt;
    const std::string word = input.text.substr(start, cursor - start);

    Cycle cycle;
    for (const std::string& nick : nicks) {
        // Duplicates in the list are dropped by exact-case comparison, so "Bob" and "bob" both
        // stay as separate matches.
        if (startsWithIgnoringCase(nick, word) &&
            std::find(cycle.matches.begin(), cycle.matches.end(), nick) == cycle.matches.end())
            cycle.matches.push_back(nick);
    }
    if (cycle.matches.empty())
        return std::nullopt;

    cycle.before = input.text.substr(0, start);
    cycle.after = input.text.substr(cursor);
    const bool blankFollows = !cycle.after.empty() && cycle.after.front() == ' ';
    // Example: "al" alone on the line gives "alice: ", and "hi al there" with the cursor after
    // "al" gives "hi alice there", since a blank already follows.
    if (start == 0)
        cycle.suffix = blankFollows ? ":" : ": ";
    else
        cycle.suffix = blankFollows ? "" : " ";
    // Going backward from a fresh start begins at the last match.
    cycle.index = direction == Direction::Forward ? 0 : cycle.matches.size() - 1;
    cycle.produced = apply(cycle);
    m_cycle = std::move(cycle);
    return m_cycle->produced;
}

InputEdit NickCompletion::apply(const Cycle& cycle) const {
    InputEdit edit;
    edit.text = cycle.before + cycle.matches[cycle.index] + cycle.suffix;
    // The cursor lands after the suffix and before the rest of the old line.
    edit.cursor = edit.text.size();
    edit.text += cycle.after;
    return edit;
}

} // namespace korvex
