#pragma once

#include <QString>
#include <optional>

// The value of a grade text as a number: "4", " 5 ", "4.5" and "4,5" read; anything else none.
std::optional<double> gradeNumber(const QString& grade);
