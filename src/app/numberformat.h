#pragma once

namespace korvex {

// One number format for the whole process whatever the user's locale says: "." for decimals,
// in the C library's printf and scanf and in QLocale. Called by main once the application
// object exists, because that takes the locale from the environment.
void useOneNumberFormat();

} // namespace korvex
