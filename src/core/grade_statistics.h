#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <optional>

// How a set of grade rows splits into the grades 5, 4, 3 and 2.
struct GradeFigures {
    qsizetype fives = 0;
    qsizetype fours = 0;
    qsizetype threes = 0;
    qsizetype twos = 0;
    qsizetype others = 0;       // any value but 5, 4, 3 and 2
    qsizetype pupils = 0;       // distinct pupils (name and class)
    std::optional<double> mean; // of the values that read as numbers; none without any

    qsizetype total() const { return fives + fours + threes + twos + others; }
    // The part of all rows that `count` makes, 0 for no rows.
    double share(qsizetype count) const { return total() ? double(count) / double(total()) : 0; }

    bool operator==(const GradeFigures&) const = default;
};

struct TestFigures {
    QString testName;
    GradeFigures figures;

    bool operator==(const TestFigures&) const = default;
};

struct GradeStatistics {
    QList<TestFigures> tests; // in the order each test first appears in the rows
    GradeFigures all;

    bool operator==(const GradeStatistics&) const = default;
};

// The figures of each test and of all rows together.
GradeStatistics gradeStatistics(const QList<GradeRowTexts>& rows);

// The value of a grade text as a number: "4", " 5 ", "4.5" and "4,5" read; anything else none.
std::optional<double> gradeNumber(const QString& grade);
