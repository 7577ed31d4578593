#pragma once

#include <QString>

// A count with its noun in the Russian plural form the count asks for:
// 1 строка, 2 строки, 5 строк, 11 строк, 21 строка.
QString russianCount(qint64 count, const QString& one, const QString& few, const QString& many);
// The form alone, for a word that agrees with a count it does not follow: «начал» 1, «начали» 2.
QString pluralForm(qint64 count, const QString& one, const QString& few, const QString& many);

// Where a count stands: alone («3 теста»), as the object of a verb or «через» («через 1
// минуту»), or after «из», «от» («из 21 теста», «от 4 баллов»).
enum class NounCase { Nominative, Accusative, Genitive };

// The nouns the interface counts; their forms are written once, in russian_plural.cpp.
enum class Noun { Test, Question, Grade, Pupil, Row, Variant, Minute };

// «3 теста», «из 5 вопросов», «через 1 минуту».
QString countOf(qint64 count, Noun noun, NounCase nounCase = NounCase::Nominative);

// Points with «балл» in the form the number and the case ask for: «1 балл», «3 балла»,
// «5 баллов»; «от 1 балла», «от 4 баллов», «из 21 балла»; a fraction takes the genitive
// singular either way: «1,5 балла».
QString pointsText(double points, NounCase nounCase = NounCase::Nominative);
