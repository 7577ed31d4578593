#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Exact numbers as answers: read with a point or a comma, accepted as a pupil may write them.

// The number, with "." or "," before its fraction.
std::optional<double> numberOf(const QString& text);

// "3,14" and "3.14" for 3.14; a whole number once.
QStringList bothWays(const QString& number);
