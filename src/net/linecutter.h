#pragma once
// Cuts a byte stream into lines at a line-end sequence. Pure buffer logic, no socket, so the
// framing can be tested on its own.
//
//   stream = *line [tail]
//   line   = *byte line-end      ; delivered with its line end
//   tail   = *byte               ; no line end yet, kept for the next read

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

class LineCutter final {
public:
    explicit LineCutter(std::string lineEnd = "\r\n");

    // An empty line end never matches: the input is then only ever a tail.
    void setLineEnd(std::string_view lineEnd);
    const std::string& lineEnd() const { return m_lineEnd; }

    void append(std::string_view bytes);

    // The next complete line, line end included, or nothing. The view stays valid until the
    // next append(), compact(), clear() or takeRest().
    std::optional<std::string_view> next();

    // Drops the lines already handed out; call once per read, after the lines were taken.
    void compact();

    // Bytes held that were not handed out as lines.
    std::size_t pending() const { return m_buf.size() - m_start; }

    // Whether more than `limit` bytes are held that were not handed out.
    bool exceeds(std::int64_t limit) const;

    // Everything not handed out yet (the unterminated tail after next() ran dry); empties it.
    std::string takeRest();
    void clear();

private:
    std::string m_buf;
    std::string m_lineEnd;
    std::size_t m_start = 0; // first byte not handed out
    std::size_t m_scan = 0;  // where the search for the next line end resumes
};

} // namespace korvex
