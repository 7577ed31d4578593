#pragma once

#include "data.h"
#include "grade_number.h"
#include "grade_view.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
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

// What a report of grade rows shows: their statistics and the words of its heading.
struct GradeReportFigures {
    GradeStatistics statistics;
    QString caption; // gradeRowsInWords of the rows and the filter

    bool operator==(const GradeReportFigures&) const = default;
};
GradeReportFigures gradeReportFigures(const QList<GradeRowTexts>& rows, const QString& filter);

// A report's figures, worked out on a worker thread once the rows are many, so that opening the
// statistics of a district's million rows never stands the window still; below that, at once.
// Requests that come while one is worked out are not queued: once it is done the latest alone
// is worked out, and only figures that answer the latest request are handed out.
class GradeReportWork final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradeReportWork)

public:
    // The statistics of 100 000 rows take some tens of milliseconds, of a million ten times as
    // long: from there on, as the grades screen's own view.
    static constexpr qsizetype offThreadRows = GradeViews::offThreadRows;

    explicit GradeReportWork(QObject* parent = nullptr);
    ~GradeReportWork() override;

    // True when the figures are ready at once; else ready comes on a later turn.
    bool request(QList<GradeRowTexts> rows, QString filter);
    // The figures of the rows at `shown` among `rows`, in that order: the rows are picked where
    // the figures are worked out, so that a caller with a million rows on show copies none.
    bool request(QList<GradeRowTexts> rows, QList<qsizetype> shown, QString filter);
    // The figures of the latest request answered; none before the first.
    const std::optional<GradeReportFigures>& figures() const { return m_figures; }

Q_SIGNALS:
    void ready();

private:
    bool ask(QList<GradeRowTexts> rows, std::optional<QList<qsizetype>> shown, QString filter);
    qsizetype askedRows() const;
    static GradeReportFigures figuresOf(const QList<GradeRowTexts>& rows,
                                        const std::optional<QList<qsizetype>>& shown,
                                        const QString& filter);
    void answerAtOnce();
    void start();
    void finished();

    QList<GradeRowTexts> m_rows;             // of the latest request while it waits for a worker
    std::optional<QList<qsizetype>> m_shown; // none: all of m_rows
    QString m_filter;
    quint64 m_asked = 0; // requests made
    std::optional<GradeReportFigures> m_figures;

    QFutureWatcher<GradeReportFigures> m_job;
    bool m_running = false;
    quint64 m_jobAsked = 0;
};
