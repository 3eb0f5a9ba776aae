#pragma once
// What the user can do about a failed or lost chat connection, as a notice that follows the
// error line in the log. Codes are the classic socket numbering (net/socketerrors.h).

#include <string_view>

namespace korvex {

// Empty when there is nothing useful to add.
std::string_view connectionAdvice(int code);

} // namespace korvex
