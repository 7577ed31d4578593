// The statistics of grade rows: counts of each grade, means and pupils, per test, per class and
// overall, and the school's figures made of them.
#include "grade_statistics.h"

#include "grade_order.h"

#include <QHash>
#include <QSet>
#include <QtConcurrentRun>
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

    // Classes come in the class order; within a test, the classes that took it, in that order.
    QList<QString> classes;
    QHash<QString, Tally> byClass;
    QHash<QString, QList<QString>> classesOfTest;
    QHash<std::pair<QString, QString>, Tally> byTestClass;
    for (const qsizetype index : gradeRowOrder(rows, GradeOrder::Class)) {
        const GradeRowTexts& row = rows.at(index);
        auto found = byClass.find(row.classText);
        if (found == byClass.end()) {
            classes.append(row.classText);
            found = byClass.insert(row.classText, Tally{});
        }
        found->add(row);
        const std::pair key{row.testName, row.classText};
        auto inTest = byTestClass.find(key);
        if (inTest == byTestClass.end()) {
            classesOfTest[row.testName].append(row.classText);
            inTest = byTestClass.insert(key, Tally{});
        }
        inTest->add(row);
    }
    for (const QString& classText : classes)
        statistics.classes.append({{}, classText, byClass.value(classText).result()});
    for (const QString& name : names) {
        for (const QString& classText : classesOfTest.value(name))
            statistics.testClasses.append(
                {name, classText, byTestClass.value({name, classText}).result()});
    }
    return statistics;
}

SchoolFigures schoolFigures(const GradeFigures& figures) {
    const qsizetype graded = figures.graded();
    if (!graded)
        return {};
    const auto share = [&](qsizetype count) { return double(count) / double(graded); };
    // Whole weights in per cent, so that equal counts give equal figures to the last bit.
    const qsizetype weighted =
        100 * figures.fives + 64 * figures.fours + 36 * figures.threes + 16 * figures.twos;
    return {.progress = share(figures.fives + figures.fours + figures.threes),
            .quality = share(figures.fives + figures.fours),
            .learning = double(weighted) / double(100 * graded)};
}

QList<GradeRowTexts> pupilRows(const QList<GradeRowTexts>& rows, const GradeRowTexts& pupil) {
    QList<GradeRowTexts> found;
    for (const GradeRowTexts& row : rows) {
        if (row.user == pupil.user && row.classText == pupil.classText)
            found.append(row);
    }
    return found;
}

QString gradeRowsInWords(const QList<GradeRowTexts>& rows, const QString& filter) {
    // A few names are worth listing; past that the filter's words say it better.
    constexpr qsizetype listed = 3;
    const auto distinct = [&](QString GradeRowTexts::*field) {
        QStringList names;
        for (const GradeRowTexts& row : rows) {
            if (!names.contains(row.*field) && names.size() <= listed)
                names.append(row.*field);
        }
        return names;
    };
    const auto quoted = [](QStringList names) {
        for (QString& name : names)
            name = u"«"_s + name + u"»"_s;
        return names;
    };
    QStringList parts;
    const QStringList classes = distinct(&GradeRowTexts::classText);
    if (classes.size() == 1)
        parts.append(u"класс "_s + classes.first());
    else if (classes.size() > 1 && classes.size() <= listed)
        parts.append(u"классы "_s + classes.join(u", "_s));
    const QStringList tests = distinct(&GradeRowTexts::testName);
    if (tests.size() == 1)
        parts.append(u"тест "_s + quoted(tests).first());
    else if (tests.size() > 1 && tests.size() <= listed)
        parts.append(u"тесты "_s + quoted(tests).join(u", "_s));
    if (!filter.simplified().isEmpty())
        parts.append(u"отбор «"_s + filter.simplified() + u"»"_s);
    QString text = parts.isEmpty() ? u"все оценки"_s : parts.join(u", "_s);
    text[0] = text[0].toUpper();
    return text;
}

GradeReportFigures gradeReportFigures(const QList<GradeRowTexts>& rows, const QString& filter) {
    return {.statistics = gradeStatistics(rows), .caption = gradeRowsInWords(rows, filter)};
}

GradeReportWork::GradeReportWork(QObject* parent)
    : QObject(parent) {
    connect(&m_job, &QFutureWatcher<GradeReportFigures>::finished, this,
            &GradeReportWork::finished);
}

GradeReportWork::~GradeReportWork() {
    // The job holds its own copy of the rows and hands its figures to nobody: it may end alone.
    m_job.disconnect(this);
}

bool GradeReportWork::request(QList<GradeRowTexts> rows, QString filter) {
    return ask(std::move(rows), std::nullopt, std::move(filter));
}

bool GradeReportWork::request(QList<GradeRowTexts> rows, QList<qsizetype> shown, QString filter) {
    return ask(std::move(rows), std::move(shown), std::move(filter));
}

bool GradeReportWork::ask(QList<GradeRowTexts> rows, std::optional<QList<qsizetype>> shown,
                          QString filter) {
    releaseGradeRows(std::exchange(m_rows, std::move(rows)));
    m_shown = std::move(shown);
    m_filter = std::move(filter);
    ++m_asked;
    // While figures are worked out, their end starts the latest request.
    const bool atOnce = !m_running && askedRows() < offThreadRows;
    if (atOnce)
        answerAtOnce();
    else if (!m_running)
        start();
    return atOnce;
}

qsizetype GradeReportWork::askedRows() const {
    return m_shown ? m_shown->size() : m_rows.size();
}

GradeReportFigures GradeReportWork::figuresOf(const QList<GradeRowTexts>& rows,
                                              const std::optional<QList<qsizetype>>& shown,
                                              const QString& filter) {
    if (!shown)
        return gradeReportFigures(rows, filter);
    QList<GradeRowTexts> picked;
    picked.reserve(shown->size());
    for (const qsizetype row : *shown)
        picked.append(rows.at(row));
    return gradeReportFigures(picked, filter);
}

void GradeReportWork::answerAtOnce() {
    m_figures = figuresOf(m_rows, m_shown, m_filter);
    m_shown.reset();
    releaseGradeRows(std::exchange(m_rows, {}));
}

void GradeReportWork::start() {
    m_running = true;
    m_jobAsked = m_asked;
    // The worker's copy is the rows' last holder here: where no one else holds them, they are
    // freed on its thread.
    m_job.setFuture(QtConcurrent::run(&GradeReportWork::figuresOf, std::exchange(m_rows, {}),
                                      std::exchange(m_shown, std::nullopt), m_filter));
}

void GradeReportWork::finished() {
    if (!m_running)
        return;
    m_running = false;
    // Taken rather than copied: the future would otherwise hold them until the next figures.
    GradeReportFigures figures = m_job.future().takeResult();
    if (m_jobAsked == m_asked)
        m_figures = std::move(figures);
    else if (askedRows() >= offThreadRows)
        return start(); // the latest request's rows are a worker's too
    else
        answerAtOnce();
    Q_EMIT ready();
}
