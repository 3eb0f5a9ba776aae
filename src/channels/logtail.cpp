#include "channels/logtail.h"

#include <QFile>

#include <algorithm>

namespace korvex {

std::vector<std::string> readLogTail(const QString& path, LogTailLimits limits) {
    std::vector<std::string> lines;
    QFile file(path);
    if (limits.lines == 0 || !file.open(QIODevice::ReadOnly))
        return lines;
    const qint64 size = file.size();
    if (size <= 0)
        return lines;

    // Blocks from the end until enough line ends are seen or the byte limit is reached.
    constexpr qint64 kBlock = 16 * 1024;
    const qint64 limit = std::min<qint64>(size, static_cast<qint64>(limits.bytes));
    std::string tail; // the last `tail.size()` bytes of the file
    std::size_t breaks = 0;
    qint64 start = size;
    while (start > size - limit && breaks <= limits.lines) {
        const qint64 from = std::max(size - limit, start - kBlock);
        if (!file.seek(from))
            return lines;
        std::string block(static_cast<std::size_t>(start - from), '\0');
        if (file.read(block.data(), static_cast<qint64>(block.size())) !=
            static_cast<qint64>(block.size()))
            return lines;
        breaks += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
        tail.insert(0, block);
        start = from;
    }

    // Whole lines only: a start inside the file is inside a line, which is dropped.
    std::size_t pos = 0;
    if (start > 0) {
        const auto firstBreak = tail.find('\n');
        pos = firstBreak == std::string::npos ? tail.size() : firstBreak + 1;
    }
    while (pos < tail.size()) {
        auto end = tail.find('\n', pos);
        const bool complete = end != std::string::npos;
        if (!complete)
            end = tail.size();
        std::size_t textEnd = end;
        if (textEnd > pos && tail[textEnd - 1] == '\r')
            --textEnd;
        lines.emplace_back(tail, pos, textEnd - pos);
        pos = complete ? end + 1 : end;
    }
    if (lines.size() > limits.lines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(limits.lines));
    return lines;
}

} // namespace korvex
