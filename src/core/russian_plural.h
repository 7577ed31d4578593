#pragma once

#include <QString>

// A count with its noun in the Russian plural form the count asks for:
// 1 строка, 2 строки, 5 строк, 11 строк, 21 строка.
QString russianCount(qint64 count, const QString& one, const QString& few, const QString& many);

// Where a count of points stands: alone («3 балла»), or after «от», «из» («от 4 баллов»).
enum class NounCase { Nominative, Genitive };

// Points with «балл» in the form the number and the case ask for: «1 балл», «3 балла»,
// «5 баллов»; «от 1 балла», «от 4 баллов», «из 21 балла»; a fraction takes the genitive
// singular either way: «1,5 балла».
QString pointsText(double points, NounCase nounCase = NounCase::Nominative);
