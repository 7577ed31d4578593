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
    // The grades 5, 4, 3 and 2: the only ones the school's figures count.
    qsizetype graded() const { return fives + fours + threes + twos; }
    // The part of all rows that `count` makes, 0 for no rows.
    double share(qsizetype count) const { return total() ? double(count) / double(total()) : 0; }

    bool operator==(const GradeFigures&) const = default;
};

struct TestFigures {
    QString testName;
    GradeFigures figures;

    bool operator==(const TestFigures&) const = default;
};

// The rows of one class, or of one class within one test (then testName is set).
struct ClassFigures {
    QString testName;
    QString classText;
    GradeFigures figures;

    bool operator==(const ClassFigures&) const = default;
};

struct GradeStatistics {
    QList<TestFigures> tests;        // in the order each test first appears in the rows
    QList<ClassFigures> classes;     // "5А" before "10Б", as the class order sorts them
    QList<ClassFigures> testClasses; // per test in the order of `tests`, its classes in order
    GradeFigures all;

    bool operator==(const GradeStatistics&) const = default;
};

// The figures of each test and of all rows together.
GradeStatistics gradeStatistics(const QList<GradeRowTexts>& rows);

// The value of a grade text as a number: "4", " 5 ", "4.5" and "4,5" read; anything else none.
std::optional<double> gradeNumber(const QString& grade);

// The figures a Russian school reports, over the grades 2 to 5 alone (any other value is
// counted apart): each is none when there is no such grade.
struct SchoolFigures {
    std::optional<double> progress; // «успеваемость»: the share of 3, 4 and 5
    std::optional<double> quality;  // «качество знаний»: the share of 4 and 5
    std::optional<double> learning; // «СОУ»: 5 → 100 %, 4 → 64 %, 3 → 36 %, 2 → 16 %, averaged

    bool operator==(const SchoolFigures&) const = default;
};
SchoolFigures schoolFigures(const GradeFigures& figures);

// Every row of the pupil named in `pupil` (the same name in the same class), in the order of
// `rows`: a pupil is a name within a class, as the statistics count pupils.
QList<GradeRowTexts> pupilRows(const QList<GradeRowTexts>& rows, const GradeRowTexts& pupil);

// Which rows a report is about, in words for its heading: «Класс 5А, тест «Дроби»» when the
// rows share a class and a test, the words of `filter` when they were chosen by it, «Все
// оценки» when neither narrows them.
QString gradeRowsInWords(const QList<GradeRowTexts>& rows, const QString& filter);
