// A grade's or a score's text read as a number, as the statistics and the key read them.
#include "grade_number.h"

#include <cmath>

std::optional<double> gradeNumber(const QString& grade) {
    QString text = grade.trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
