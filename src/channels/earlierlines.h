#pragma once
// A channel's lines from earlier runs, shown once when it is first joined in a run: the end of
// its current log file (not yet replaced by this run's), or of its newest archive file when
// that one is empty or missing.

#include "channels/logfiles.h"
#include "channels/logtail.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// The archive file of the latest day for a channel; empty when there is none.
QString newestArchivePath(const LogFiles& files, std::string_view channelName);

// Oldest first, without line ends; none when no file holds any.
std::vector<std::string> readEarlierLines(const LogFiles& files, std::string_view channelName,
                                          LogTailLimits limits = {});

} // namespace korvex
