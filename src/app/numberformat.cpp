/*
 * Sets both the C library's numeric locale and Qt's default locale to C.
 */
#include "app/numberformat.h"

#include <QLocale>

#include <clocale>

namespace korvex {

void useOneNumberFormat() {
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace korvex
