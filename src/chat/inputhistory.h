#pragma once
// The lines sent from the input line in this run, recalled with Up and Down as a shell
// does: going up keeps the half-typed line as a draft, going down past the newest line
// brings it back, and changes made to a recalled line stay until the next line is sent.

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace korvex {

class InputHistory final {
public:
    static constexpr std::size_t kDefaultCapacity = 1000;

    explicit InputHistory(std::size_t capacity = kDefaultCapacity);

    // A line was sent: it becomes the newest entry (unless empty or equal to the newest; the
    // oldest goes when full) and recall starts again below the newest, with no draft.
    void add(const std::string& line);

    // current: what the input holds now. The text to show instead, or nullopt when there is
    // nothing further in that direction (the input then stays as it is).
    std::optional<std::string> older(const std::string& current);
    std::optional<std::string> newer(const std::string& current);

    std::size_t size() const { return m_lines.size(); }
    // Oldest first.
    const std::deque<std::string>& lines() const { return m_lines; }

private:
    void keep(const std::string& current); // what the input holds at the position left
    const std::string& textAt(std::size_t position) const;

    std::size_t m_capacity;
    std::deque<std::string> m_lines;            // oldest first
    std::size_t m_position = 0;                 // m_lines.size(): the draft
    std::string m_draft;                        // the line being typed before recall began
    std::map<std::size_t, std::string> m_edits; // recalled lines the user changed
};

} // namespace korvex
