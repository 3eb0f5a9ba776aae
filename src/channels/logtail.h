#pragma once
// The end of a log file, read backwards in blocks so that a file of any size costs only what
// is returned: the last lines before the file's end, oldest first, without their CR LF.

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace korvex {

struct LogTailLimits {
    std::size_t lines = 200;
    std::size_t bytes = 256 * 1024; // read at most this much from the end
};

// An unreadable or missing file gives no lines. A first line cut by the byte limit is left
// out, so only whole lines come back.
std::vector<std::string> readLogTail(const QString& path, LogTailLimits limits = {});

} // namespace korvex
