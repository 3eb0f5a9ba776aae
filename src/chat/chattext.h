#pragma once
// The chat protocol's text helpers are the shared ones.

#include "common/text.h"

namespace korvex::chat {
using korvex::ParseInt32;
using korvex::SameTextIgnoringCase;
using korvex::StrToIntDef;
using korvex::Trim;
using korvex::TrimView;
} // namespace korvex::chat
