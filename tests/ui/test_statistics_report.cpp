// The statistics screen's school figures and its report, offscreen: the table of
// «успеваемость», «качество знаний» and «СОУ» per test, class and class within a test, and
// the report's PDF read back with pdftotext.
#include "event_wait.h"
#include "print/paper_output.h"
#include "screens/statistics.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// All four arguments are strings, so a swapped pair still compiles; the order is pupil, class,
// test, grade.
GradeRowTexts row(const QString& user, const QString& classText, const QString& test,
                  const QString& grade) {
    return {user, classText, test, grade};
}

// Two classes took «Дроби»; one grade is no grade of 2–5.
const QList<GradeRowTexts> rows = {
    row(u"Аня"_s, u"7А"_s, u"Дроби"_s, u"5"_s),     row(u"Боря"_s, u"7А"_s, u"Дроби"_s, u"4"_s),
    row(u"Вера"_s, u"7Б"_s, u"Дроби"_s, u"3"_s),    row(u"Гена"_s, u"7Б"_s, u"Дроби"_s, u"2"_s),
    row(u"Аня"_s, u"7А"_s, u"Слова"_s, u"зачёт"_s), row(u"Боря"_s, u"7А"_s, u"Слова"_s, u"5"_s),
};

// Gives an empty string when pdftotext cannot start, fails or runs past 30 seconds, so a check
// that some text is present fails, while a check that some text is absent would pass on it.
QString pdfText(const QString& path) {
    QProcess pdftotext;
    pdftotext.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    // Line breaks and no-break spaces become single spaces here, so phrases are found wherever the
    // page wrapped them, and a word cut in two shows up with a space inside it.
    return QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
}

// Every cell of the row must hold an item, as none is checked for null. No-break spaces are turned
// into plain ones so that the expected rows can be typed as "75 %".
QString line(const QTableWidget* table, int row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells.append(table->item(row, column)->text());
    return cells.join(u" | "_s).replace(u'\u00a0', u' ');
}

} // namespace

// Each case gets a new directory and a new screen over the same six rows; cases that need other
// rows build a screen of their own.
class StatisticsReportTest final : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir;
    std::unique_ptr<GradeStatisticsScreen> screen;

    // Matches the whole text, the ellipsis included, and gives null when no action has it.
    QAction* action(const QString& text) const {
        for (QAction* candidate : screen->actions()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() {
        dir.emplace();
        QVERIFY(dir->isValid());
        // The second argument does not narrow the rows: «Слова» still has its figures below, and
        // the report only names «дроби» as the filter in its caption.
        screen = std::make_unique<GradeStatisticsScreen>(rows, u"дроби"_s);
        screen->resize(500, 800);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        // A fixed day keeps the suggested file name and the report's date line the same whenever
        // the test runs.
        screen->setDate(QDate(2026, 3, 2));
    }
    void cleanup() { screen.reset(); }

    // The cells are name, pupils, grades counted, «успеваемость», «качество знаний» and «СОУ». For
    // «Дроби» with 5, 4, 3, 2: three of four are above 2 (75 %), two are 4 or 5 (50 %), and
    // weights of 100, 64, 36 and 16 average 216 / 4 = 54.
    void schoolFiguresPerTestClassAndClassInTest_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("cells");
        QTest::newRow("test") << 0 << u"Дроби | 4 | 4 | 75 % | 50 % | 54 %"_s;
        // Both pupils count, but «зачёт» is left out of the grades, so the shares rest on the
        // single 5.
        QTest::newRow("another test") << 1 << u"Слова | 2 | 1 | 100 % | 100 % | 100 %"_s;
        // A pupil who took two tests counts once, hence 4 pupils with 5 grades; the last figure is
        // 316 / 5 = 63.2, shown as 63.
        QTest::newRow("all") << 2 << u"Все тесты | 4 | 5 | 80 % | 60 % | 63 %"_s;
        QTest::newRow("class") << 3 << u"Класс 7А | 2 | 3 | 100 % | 100 % | 88 %"_s;
        QTest::newRow("class in a test") << 6 << u"Дроби — 7Б | 2 | 2 | 50 % | 0 % | 26 %"_s;
        QTest::newRow("only grades outside 2–5")
            << 7 << u"Слова — 7А | 2 | 1 | 100 % | 100 % | 100 %"_s;
    }
    void schoolFiguresPerTestClassAndClassInTest() {
        QFETCH(int, row);
        QFETCH(QString, cells);
        QTableWidget* table = screen->schoolTable();
        QCOMPARE(table->accessibleName(), u"Успеваемость, качество знаний и СОУ"_s);
        // Two tests, the total, two classes, then three pairs of test and class; 7Б took no
        // «Слова», so that pair has no row.
        QCOMPARE(table->rowCount(), 8);
        QCOMPARE(line(table, row), cells);
    }

    // The tables are fitted from their widest cells alone: the sizes Qt's own fitting gives, at
    // a width where they fit whole (narrower, they are narrowed to it).
    void tablesFitTheirCellsAsQtWould() {
        screen->resize(1280, 800);
        // The header's text is waited for so that the sizes are read after the screen has taken up
        // the new width.
        QTRY_COMPARE_WITH_TIMEOUT(screen->table()->horizontalHeaderItem(1)->text(), u"Пятёрки"_s,
                                  eventWaitMs);
        for (auto* table :
             {screen->findChild<QTableWidget*>(u"statisticsTable"_s), screen->schoolTable()}) {
            QVERIFY(table);
            // Widths and heights go into one list, so a single comparison covers both.
            const auto sizes = [table] {
                QList<int> sizes;
                for (int column = 0; column < table->columnCount(); ++column)
                    sizes.append(table->columnWidth(column));
                for (int row = 0; row < table->rowCount(); ++row)
                    sizes.append(table->rowHeight(row));
                return sizes;
            };
            // Has to be read before Qt's fitting below, which overwrites the sizes being tested.
            const QList<int> fitted = sizes();
            table->resizeColumnsToContents();
            table->resizeRowsToContents();
            QCOMPARE(fitted, sizes());
        }
    }

    void gradesOutsideTwoToFiveAreSaidApart() {
        const QString note = screen->findChild<QLabel*>(u"schoolFiguresNote"_s)->text();
        QVERIFY2(note.endsWith(u"1 оценка не от 2 до 5 в них не входит."_s), qPrintable(note));
        // With a lone 5 nothing is left out, so the note ends without the sentence about excluded
        // grades.
        GradeStatisticsScreen clean({rows.at(0)});
        QVERIFY(clean.findChild<QLabel*>(u"schoolFiguresNote"_s)->text().endsWith(u"в среднем."_s));
        // Without rows the total is still the first row, with dashes where a share would have no
        // grades to divide by.
        GradeStatisticsScreen none({});
        QCOMPARE(line(none.schoolTable(), 0), u"Все тесты | 0 | 0 | — | — | —"_s);
    }

    void reportAsPdfHoldsBothTablesTheCaptionAndTheDate() {
        QVERIFY(action(u"Отчёт в PDF…"_s));
        QCOMPARE(action(u"Отчёт в PDF…"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        // Given without a suffix on purpose: the screen adds ".pdf", which the status text and the
        // reading below both expect.
        const QString path = dir->filePath(u"отчёт"_s);
        QString offered;
        // The chooser holds references to this method's locals, so it must not be called once the
        // case has returned.
        screen->setFileChooser(
            [&](QWidget*, const QString&, const QString& suggested, const QString&) {
                offered = suggested;
                return path;
            });
        QTest::keyClick(screen.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(QFileInfo(offered).fileName(), u"отчёт_2026-03-02.pdf"_s);
        // Read with no wait, so the report has to be written before the key press returns.
        QCOMPARE(screen->findChild<QLabel*>(u"reportStatus"_s)->text(),
                 u"Отчёт сохранён в файл «%1.pdf»."_s.arg(QDir::toNativeSeparators(path)));
        const QString text = pdfText(path + u".pdf"_s);
        for (const QString& expected :
             {u"Отчёт об оценках"_s, u"Классы 7А, 7Б, тесты «Дроби», «Слова», отбор «дроби»"_s,
              u"Дата: 2 марта 2026 г."_s, u"6 оценок, 4 ученика, 2 теста"_s, u"Пятёрки"_s,
              u"Качество знаний"_s, u"Дроби — 7Б"_s, u"Класс 7А"_s, u"54 %"_s, u"1 (50 %)"_s,
              u"в них не входит"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u"\n"_s + text));
    }

    // A long test's name makes the tables wider than the page: the columns narrow, but no
    // header's word is cut and no figure with its share is wrapped.
    void reportHeadersKeepTheirWordsWhole() {
        const QString name =
            u"Итоговая контрольная работа по теме «Линейные уравнения и неравенства»"_s;
        GradeStatisticsScreen wide({row(u"Аня"_s, u"7А"_s, name, u"5"_s),
                                    row(u"Боря"_s, u"7А"_s, name, u"4"_s),
                                    row(u"Вера"_s, u"7Б"_s, name, u"3"_s)});
        wide.resize(500, 800);
        wide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide));
        // This name already ends in ".pdf" and is read back as it is, so the suffix must not be
        // added twice.
        const QString path = dir->filePath(u"широкий.pdf"_s);
        wide.setFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        QTest::keyClick(&wide, Qt::Key_S, Qt::ControlModifier);
        const QString text = pdfText(path);
        // Guards the checks for absence below, which would all pass on the empty text of a failed
        // conversion.
        QVERIFY(text.contains(u"Успеваемость"_s));
        for (const QTableWidget* table : {wide.table(), wide.schoolTable()}) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString header = table->horizontalHeaderItem(column)->text();
                for (const QString& word : header.split(u' ')) {
                    // Tries each place a word could break: "Класс" would be looked for as "К
                    // ласс", "Кл асс" and so on.
                    for (qsizetype cut = 1; cut < word.size(); ++cut)
                        QVERIFY2(!text.contains(word.left(cut) + u' ' + word.mid(cut)),
                                 qPrintable(word + u"\n"_s + text));
                }
                for (int line = 0; line < table->rowCount(); ++line) {
                    const QString cell = table->item(line, column)->text().replace(u'\u00a0', u' ');
                    // The first column is exempt, since the long test name in it may wrap.
                    if (column > 0)
                        QVERIFY2(text.contains(cell), qPrintable(cell + u"\n"_s + text));
                }
            }
        }
    }

    void printReportOpensThePreview() {
        QString title;
        QString painted;
        screen->setPreview([&](QWidget*, const QString& shown, const PaperPainter& paint) {
            title = shown;
            const QString path = dir->filePath(u"просмотр.pdf"_s);
            {
                QPdfWriter pdf(path);
                paint(pdf);
            }
            painted = pdfText(path);
        });
        QTest::keyClick(screen.get(), Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(title, u"Отчёт об оценках"_s);
        QVERIFY(painted.contains(u"Успеваемость"_s));
        QCOMPARE(action(u"Печать отчёта…"_s)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    }

    // A district's rows: the screen says its figures are being worked out, its report waits for
    // them, and then they are the same as a school's of the same shares.
    void manyRowsFiguresComeFromAWorker() {
        QList<GradeRowTexts> district;
        // Whole copies of the six rows keep every share unchanged; a limit of 100, for example,
        // would give 102 rows.
        while (district.size() < GradeReportWork::offThreadRows)
            district.append(rows);
        GradeStatisticsScreen many(district);
        QVERIFY(!many.figuresReady());
        QCOMPARE(many.findChild<QLabel*>(u"statisticsSummary"_s)->text(),
                 u"Статистика считается…"_s);
        for (QAction* each : many.actions())
            QVERIFY(!each->isEnabled());
        // Nothing since the constructor has run the event loop, so a result delivered through it
        // cannot have come before the spy listens.
        QSignalSpy shown(&many, &GradeStatisticsScreen::figuresShown);
        QVERIFY(shown.wait(30000));
        QVERIFY(many.figuresReady());
        const qsizetype times = district.size() / rows.size();
        // The repeated names are still 4 pupils, while the grades grow with the copies: 17 copies
        // would give 68.
        QCOMPARE(line(many.schoolTable(), 0),
                 u"Дроби | 4 | %1 | 75 % | 50 % | 54 %"_s.arg(4 * times));
        for (QAction* each : many.actions())
            QVERIFY(each->isEnabled());
    }
};

// Runs each case between init and cleanup, once for every row of its _data method where it has
// one.
QTEST_MAIN(StatisticsReportTest)
#include "test_statistics_report.moc"
