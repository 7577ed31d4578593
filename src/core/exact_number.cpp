// Numbers read with either decimal separator and written both ways.
#include "exact_number.h"

#include <QLocale>

// Reads a number in the C locale after turning commas into points, so "3,14" is 3.14 and "1,000"
// is 1; the spellings for answers put the comma first.
std::optional<double> numberOf(const QString& text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(QString(text.trimmed()).replace(u',', u'.'), &ok);
    return ok ? std::optional(value) : std::nullopt;
}

QStringList bothWays(const QString& number) {
    QString point = number.trimmed();
    point.replace(u',', u'.');
    QString comma = point;
    comma.replace(u'.', u',');
    return comma == point ? QStringList{point} : QStringList{comma, point};
}
