// The statistics of grade rows: counts of each grade, means and pupils, per test and overall.
#include "grade_statistics.h"

#include <QHash>
#include <QSet>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Running sums of one set of rows.
struct Tally {
    GradeFigures figures;
    double sum = 0;
    qsizetype numbers = 0;
    QSet<QString> pupils;

    void add(const GradeRowTexts& row) {
        const QString grade = row.grade.trimmed();
        if (grade == u"5")
            ++figures.fives;
        else if (grade == u"4")
            ++figures.fours;
        else if (grade == u"3")
            ++figures.threes;
        else if (grade == u"2")
            ++figures.twos;
        else
            ++figures.others;
        if (const auto number = gradeNumber(grade)) {
            sum += *number;
            ++numbers;
        }
        // A pupil is a name in a class: two Ivanovs in two classes are two pupils.
        pupils.insert(row.user + u'\n' + row.classText);
    }

    GradeFigures result() const {
        return {.fives = figures.fives,
                .fours = figures.fours,
                .threes = figures.threes,
                .twos = figures.twos,
                .others = figures.others,
                .pupils = pupils.size(),
                .mean = numbers ? std::optional(sum / double(numbers)) : std::nullopt};
    }
};

} // namespace

std::optional<double> gradeNumber(const QString& grade) {
    QString text = grade.trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

GradeStatistics gradeStatistics(const QList<GradeRowTexts>& rows) {
    Tally all;
    QList<QString> names;
    QHash<QString, Tally> byTest;
    for (const GradeRowTexts& row : rows) {
        all.add(row);
        auto found = byTest.find(row.testName);
        if (found == byTest.end()) {
            names.append(row.testName);
            found = byTest.insert(row.testName, Tally{});
        }
        found->add(row);
    }
    GradeStatistics statistics;
    statistics.all = all.result();
    for (const QString& name : names)
        statistics.tests.append({name, byTest.value(name).result()});
    return statistics;
}
