// The school's figures of grade rows («успеваемость», «качество знаний», «СОУ») per test, per
// class and per class within a test, and the rows of one pupil.
#include "event_wait.h"
#include "grade_statistics.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

GradeRowTexts row(const QString& user, const QString& classText, const QString& test,
                  const QString& grade) {
    return {user, classText, test, grade};
}

GradeFigures counts(qsizetype fives, qsizetype fours, qsizetype threes, qsizetype twos,
                    qsizetype others = 0) {
    return {.fives = fives, .fours = fours, .threes = threes, .twos = twos, .others = others};
}

// Two tests, three classes given out of order, a pupil in two classes, grades outside 2–5.
const QList<GradeRowTexts> school = {
    row(u"Аня"_s, u"7Б"_s, u"Дроби"_s, u"5"_s),  row(u"Боря"_s, u"10А"_s, u"Слова"_s, u"2"_s),
    row(u"Вера"_s, u"7А"_s, u"Дроби"_s, u"4"_s), row(u"Гена"_s, u"7Б"_s, u"Дроби"_s, u"3"_s),
    row(u"Аня"_s, u"7Б"_s, u"Слова"_s, u"4"_s),  row(u"Дима"_s, u"7А"_s, u"Дроби"_s, u"зачёт"_s),
    row(u"Аня"_s, u"7А"_s, u"Дроби"_s, u"2"_s),  row(u"Вера"_s, u"7А"_s, u"Слова"_s, u"6"_s),
};

} // namespace

class SchoolFiguresTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures_data() {
        QTest::addColumn<GradeFigures>("counts");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("quality");
        QTest::addColumn<double>("learning");
        QTest::newRow("fives only") << counts(3, 0, 0, 0) << 1.0 << 1.0 << 1.0;
        QTest::newRow("one of each") << counts(1, 1, 1, 1) << 0.75 << 0.5 << 2.16 / 4;
        QTest::newRow("twos only") << counts(0, 0, 0, 2) << 0.0 << 0.0 << 0.16;
        QTest::newRow("threes and fours") << counts(0, 1, 3, 0) << 1.0 << 0.25 << 1.72 / 4;
        // Values outside 2–5 count neither for nor against a class.
        QTest::newRow("others aside") << counts(1, 0, 0, 1, 5) << 0.5 << 0.5 << 0.58;
    }
    void figures() {
        QFETCH(GradeFigures, counts);
        QFETCH(double, progress);
        QFETCH(double, quality);
        QFETCH(double, learning);
        const SchoolFigures figures = schoolFigures(counts);
        QVERIFY(figures.progress && figures.quality && figures.learning);
        QCOMPARE(*figures.progress, progress);
        QCOMPARE(*figures.quality, quality);
        QCOMPARE(*figures.learning, learning);
    }

    void noGradeTwoToFiveHasNoFigures() {
        QCOMPARE(schoolFigures(counts(0, 0, 0, 0, 4)), SchoolFigures{});
        QCOMPARE(schoolFigures(GradeFigures{}), SchoolFigures{});
    }

    void classesInTheClassOrderAndWithinEachTest() {
        const GradeStatistics statistics = gradeStatistics(school);
        QStringList classes;
        for (const ClassFigures& group : statistics.classes) {
            QVERIFY(group.testName.isEmpty());
            classes.append(group.classText);
        }
        QCOMPARE(classes, (QStringList{u"7А"_s, u"7Б"_s, u"10А"_s}));
        // 7А: Вера 4, Дима «зачёт», Аня 2, Вера 6 — two of 2–5, two apart, three pupils.
        GradeFigures seventhA = counts(0, 1, 0, 1, 2);
        seventhA.pupils = 3;
        seventhA.mean = 4.0;
        QCOMPARE(statistics.classes.at(0).figures, seventhA);

        QStringList groups;
        for (const ClassFigures& group : statistics.testClasses)
            groups.append(group.testName + u" — "_s + group.classText);
        QCOMPARE(groups, (QStringList{u"Дроби — 7А"_s, u"Дроби — 7Б"_s, u"Слова — 7А"_s,
                                      u"Слова — 7Б"_s, u"Слова — 10А"_s}));
        const GradeFigures fractions7b = statistics.testClasses.at(1).figures;
        QCOMPARE(fractions7b.graded(), 2);
        QCOMPARE(fractions7b.pupils, 2);
        QCOMPARE(*schoolFigures(fractions7b).quality, 0.5);
        QCOMPARE(*schoolFigures(fractions7b).learning, 0.68);
        // The same name in two classes is two pupils, each counted in their own class.
        QCOMPARE(statistics.tests.at(0).figures.pupils, 5);
        QCOMPARE(statistics.all.pupils, 6);
        QVERIFY(gradeStatistics({}).testClasses.isEmpty());
    }

    void pupilRowsAreOneNameInOneClass() {
        const QList<GradeRowTexts> rows = pupilRows(school, row(u"Аня"_s, u"7Б"_s, {}, {}));
        QCOMPARE(rows, (QList<GradeRowTexts>{school.at(0), school.at(4)}));
        QCOMPARE(pupilRows(school, row(u"Аня"_s, u"7А"_s, {}, {})),
                 QList<GradeRowTexts>{school.at(6)});
        QVERIFY(pupilRows(school, row(u"аня"_s, u"7Б"_s, {}, {})).isEmpty());
    }

    void rowsInWords_data() {
        QTest::addColumn<QList<GradeRowTexts>>("rows");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("words");
        const QList<GradeRowTexts> fractions5a = {row(u"Аня"_s, u"5А"_s, u"Дроби"_s, u"5"_s),
                                                  row(u"Боря"_s, u"5А"_s, u"Дроби"_s, u"4"_s)};
        QTest::newRow("one class, one test")
            << fractions5a << u"5а дроби"_s << u"Класс 5А, тест «Дроби», отбор «5а дроби»"_s;
        QTest::newRow("no filter") << fractions5a << u"  "_s << u"Класс 5А, тест «Дроби»"_s;
        QTest::newRow("a few of each")
            << school.mid(0, 3) << QString() << u"Классы 7Б, 10А, 7А, тесты «Дроби», «Слова»"_s;
        QList<GradeRowTexts> many;
        for (int i = 0; i < 5; ++i)
            many.append(row(u"Аня"_s, QString::number(i + 5) + u"А"_s, u"Т%1"_s.arg(i), u"5"_s));
        QTest::newRow("too many to list") << many << QString() << u"Все оценки"_s;
        QTest::newRow("none") << QList<GradeRowTexts>() << u"ёж"_s << u"Отбор «ёж»"_s;
    }
    void rowsInWords() {
        QFETCH(QList<GradeRowTexts>, rows);
        QFETCH(QString, filter);
        QFETCH(QString, words);
        QCOMPARE(gradeRowsInWords(rows, filter), words);
    }

    // From 100 000 rows a report's figures are a worker's: the same as worked out at once, and
    // those of the latest request alone when requests come while one is worked out.
    void reportFiguresOffThreadAreTheLatestRequests() {
        QList<GradeRowTexts> many;
        for (qsizetype i = 0; many.size() < GradeReportWork::offThreadRows; ++i) {
            GradeRowTexts next = school.at(i % school.size());
            next.user += QString::number(i % 997);
            many.append(next);
        }
        QList<GradeRowTexts> more = many;
        more.append(row(u"Жора"_s, u"9А"_s, u"Слова"_s, u"5"_s));
        GradeReportWork work;
        int ready = 0;
        connect(&work, &GradeReportWork::ready, this, [&ready] { ++ready; });

        QVERIFY(!work.request(many, u"дроби"_s));
        QVERIFY(!work.request(more, {}));
        QTRY_COMPARE_WITH_TIMEOUT(ready, 1, eventWaitMs);
        // Nothing further is worked out, and what a worker finished has been told: no second
        // `ready` for the request overtaken.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(eventWaitMs));
        QCoreApplication::processEvents();
        QCOMPARE(ready, 1);
        QCOMPARE(*work.figures(), gradeReportFigures(more, {}));

        // A school's rows asked for while a district's are worked out wait for them, then win.
        QVERIFY(!work.request(many, {}));
        QVERIFY(!work.request(school, u"дроби"_s));
        QTRY_COMPARE_WITH_TIMEOUT(ready, 2, eventWaitMs);
        QCOMPARE(*work.figures(), gradeReportFigures(school, u"дроби"_s));
        QVERIFY(work.request(school, {}));
        QCOMPARE(*work.figures(), gradeReportFigures(school, {}));
        QCOMPARE(ready, 2);
    }

    // The rows on show given as their places among all: the figures of those rows, in that
    // order, at once for a few and on a worker for many.
    void reportFiguresOfTheRowsAtTheirPlaces() {
        QList<GradeRowTexts> all;
        QList<qsizetype> shown;
        QList<GradeRowTexts> picked;
        for (qsizetype i = 0; shown.size() < GradeReportWork::offThreadRows; ++i) {
            all.append(school.at(i % school.size()));
            if (i % 3 != 1) {
                shown.append(i);
                picked.append(all.last());
            }
        }
        GradeReportWork work;
        QVERIFY(work.request(school, {7, 0, 2}, u"дроби"_s));
        // Вера 7А «Слова» 6, Аня 7Б «Дроби» 5, Вера 7А «Дроби» 4, worked out by hand.
        QCOMPARE(work.figures()->caption,
                 u"Классы 7А, 7Б, тесты «Слова», «Дроби», отбор «дроби»"_s);
        GradeFigures three = counts(1, 1, 0, 0, 1);
        three.pupils = 2;
        three.mean = 5.0;
        QCOMPARE(work.figures()->statistics.all, three);
        QCOMPARE(*work.figures(),
                 gradeReportFigures({school.at(7), school.at(0), school.at(2)}, u"дроби"_s));
        QSignalSpy ready(&work, &GradeReportWork::ready);
        QVERIFY(!work.request(all, shown, {}));
        QVERIFY(ready.wait(30000));
        QCOMPARE(*work.figures(), gradeReportFigures(picked, {}));
        // By hand: of each 24 rows (three rounds of the school's 8) the 16 at places i % 3 != 1
        // hold each of the school's rows twice; the pupils are the school's 6.
        QCOMPARE(picked.size() % 16, 0);
        const qsizetype rounds = picked.size() / 16 * 2;
        GradeFigures whole = counts(rounds, 2 * rounds, rounds, 2 * rounds, 2 * rounds);
        whole.pupils = 6;
        whole.mean = (5.0 + 2 + 4 + 3 + 4 + 2 + 6) / 7;
        QCOMPARE(work.figures()->statistics.all, whole);
    }
};

QTEST_GUILESS_MAIN(SchoolFiguresTest)
#include "test_school_figures.moc"
