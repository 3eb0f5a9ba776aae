#pragma once
// A small INI reader and writer over byte strings.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// Reads and writes one INI file. Every call opens the file anew; nothing is cached, so two
// objects (or another program) on the same path always see each other's writes.
//
// Layout understood:   [Section]          section header (name trimmed)
//                      Key = Value        a key line (name and value trimmed on read)
//                      ; text  or  # text a comment, kept as it is
// Any other line (no "=", before the first section, ...) is kept and otherwise ignored.
// Section and key names match without regard to ASCII letter case; with duplicates the first
// one wins, for reads and for writes.
class IniFile final {
public:
    static constexpr std::size_t kMaxValueLength = 2047;
    // A larger file is not ours: reads give the defaults and writes fail.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    explicit IniFile(std::string path);

    const std::string& path() const { return m_path; }

    // The value (at most kMaxValueLength bytes), or def when the file, the section or the key
    // is absent or the file cannot be read.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def) const;

    // Replaces the key's value, creating the file, the section or the key as needed; every
    // other byte of the file stays as it was. The new file replaces the old one atomically
    // and is on disk when this returns true. On false the old file is untouched.
    // Names and values that would break the line layout (line breaks, "=" or "]" in names)
    // are refused with false.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);

private:
    std::string m_path;
};

} // namespace korvex
