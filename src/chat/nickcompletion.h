#pragma once
// Nick completion in the input line. Tab completes the word before the cursor to the first
// nick of the shown channel that begins with it, letter case ignored; Tab again goes on to
// the next such nick (Shift+Tab back), in the nick list's order, round and round. A nick
// completed at the start of the line is followed by ": ", elsewhere by a blank. Where nothing
// is left to complete, Tab is not taken, so the keyboard can still leave the input line.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

struct InputEdit {
    std::string text;
    std::size_t cursor = 0;

    friend bool operator==(const InputEdit&, const InputEdit&) = default;
};

class NickCompletion final {
public:
    enum class Direction { Forward, Backward };

    // input: the line and its cursor now; nicks: the shown channel's nicks in list order.
    // The new line, or nullopt when nothing completes (the key then does its usual work).
    std::optional<InputEdit> complete(const InputEdit& input, const std::vector<std::string>& nicks,
                                      Direction direction = Direction::Forward);
    // Any other key ends the cycle; the next Tab starts from what is typed then.
    void reset() { m_cycle.reset(); }
    bool cycling() const { return m_cycle.has_value(); }

private:
    struct Cycle {
        std::string before; // the line up to the completed word
        std::string suffix; // ": " or " " (less when a blank follows already)
        std::string after;  // the line after the cursor
        std::vector<std::string> matches;
        std::size_t index = 0;
        InputEdit produced; // the line as the last Tab left it
    };
    InputEdit apply(const Cycle& cycle) const;

    std::optional<Cycle> m_cycle;
};

} // namespace korvex
