#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// A text folded for the grades filter: case-folded, with "ё" read as "е".
QString foldForGradeFilter(const QString& text);

// A folded text with the Latin letters that look like Cyrillic ones (a, b, c, e, h, k, m, o,
// p, t, x, y) read as those: a class typed «5a» on the Latin layout is «5а».
QString cyrillicLookAlikes(const QString& folded);

// The words of a filter text, folded; white space separates them.
QStringList gradeFilterWords(const QString& text);

// The grade rows ready for filtering. Rows share few distinct texts (a class, a test, a
// pupil recur in many rows), so each distinct text is folded once and a keystroke searches
// the distinct texts, then looks each row's four texts up.
class GradeFilterIndex final {
public:
    GradeFilterIndex() = default;
    explicit GradeFilterIndex(const QList<GradeRowTexts>& rows);

    // The candidates (row indices, in their order) in which every word occurs in the pupil,
    // the class (Latin look-alikes read as Cyrillic), the test name or the grade.
    QList<qsizetype> keep(const QList<qsizetype>& candidates, const QStringList& words) const;

private:
    struct Field {
        QList<QString> folded; // the distinct texts of the field, folded
        QList<int> textOfRow;  // each row's text among them
    };
    std::array<Field, 4> m_fields;
};
