/*
 * Whole-file helpers for the settings tests: writeBytes replaces a file's contents byte for byte,
 * readBytes returns every byte of a file, and countEntries counts the direct entries of a
 * directory.
 */
#pragma once
// Small file helpers shared by the settings tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace korvex::testing {

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so the result is an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::size_t countEntries(const std::string& dir) {
    std::size_t n = 0;
    // directory_iterator throws std::filesystem::filesystem_error when dir is missing or
    // unreadable.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

} // namespace korvex::testing
