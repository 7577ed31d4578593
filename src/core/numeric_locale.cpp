/*
 * Resets only number formatting; the C library's other locale categories stay.
 */
#include "numeric_locale.h"

#include <clocale>

void keepCNumericLocale() {
    std::setlocale(LC_NUMERIC, "C");
}
