#pragma once
// Writing a whole file so that readers see the old content or the new, never a part: the bytes
// go to a temporary file beside it, which then replaces the old one.

#include <string>
#include <string_view>

namespace korvex {

// False when the file could not be written or replaced; the old file then stays as it was.
bool replaceFileContent(const std::string& path, std::string_view bytes);

} // namespace korvex
