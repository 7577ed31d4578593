#pragma once

#include "grade_statistics.h"

#include <QColor>
#include <QList>
#include <QString>

// A grade's column in the statistics table and its bar set in the chart.
struct GradeColumn {
    qsizetype GradeFigures::*count;
    QString title;
    QColor colour;
};

// One table for the four grades: the statistics table's columns, the chart's bar sets and their
// colours.
inline const QList<GradeColumn>& gradeColumns() {
    static const QList<GradeColumn> columns = {
        {&GradeFigures::fives, QStringLiteral("Пятёрки"), QColor(0x2e, 0x7d, 0x32)},
        {&GradeFigures::fours, QStringLiteral("Четвёрки"), QColor(0x15, 0x65, 0xc0)},
        {&GradeFigures::threes, QStringLiteral("Тройки"), QColor(0xef, 0x6c, 0x00)},
        {&GradeFigures::twos, QStringLiteral("Двойки"), QColor(0xc6, 0x28, 0x28)},
    };
    return columns;
}
