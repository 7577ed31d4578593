#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <QStringList>

// A text folded for the grades filter: case-folded, with "ё" read as "е".
QString foldForGradeFilter(const QString& text);

// The words of a filter text, folded; white space separates them.
QStringList gradeFilterWords(const QString& text);

// The grade rows ready for filtering: each row's four texts folded once, so that a
// keystroke costs one pass of plain substring searches over the rows.
class GradeFilterIndex final {
public:
    GradeFilterIndex() = default;
    explicit GradeFilterIndex(const QList<GradeRowTexts>& rows);

    // True when every word occurs in the pupil, the class, the test name or the grade of the row.
    bool matches(qsizetype row, const QStringList& words) const;
    // The candidates (row indices, in their order) that every word matches.
    QList<qsizetype> keep(const QList<qsizetype>& candidates, const QStringList& words) const;

private:
    QList<QString> m_folded;
};
