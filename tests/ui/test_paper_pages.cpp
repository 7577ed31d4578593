// The test's papers page by page, read back from their PDFs with poppler: where a question may
// break, each paper's own page numbers, the hint of several answers, and ink dark enough for a
// photocopier.
#include "paper_test.h"
#include "pdf_probe.h"
#include "print/paper_layout.h"
#include "print/paper_output.h"
#include "print/test_paper.h"

#include <QApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The pages that hold `text`, from 1.
QList<int> pagesHolding(const QStringList& pages, const QString& text) {
    QList<int> found;
    for (qsizetype page = 0; page < pages.size(); ++page) {
        if (pages.at(page).contains(text))
            found.append(int(page + 1));
    }
    return found;
}

const Test paperTest{.testName = u"Страницы"_s,
                     .tableName = u"pages"_s,
                     .score5 = u"21"_s,
                     .score4 = u"11"_s,
                     .score3 = u"4"_s,
                     .score2 = u"1"_s,
                     .classNumber = u"6Б"_s,
                     .author = u"Петрова"_s};

// `count` choice questions; the n-th text runs to `words(n)` words and has `options` options,
// each text unlike any other so that a page shows whose it is.
QList<Question> choiceQuestions(int count, int options, const std::function<int(int)>& words) {
    QList<Question> questions;
    for (int n = 1; n <= count; ++n) {
        QStringList text{u"Вопрос%1"_s.arg(n)};
        for (int word = 1; word < words(n); ++word)
            text.append(u"слово"_s);
        QStringList answers;
        for (int option = 0; option < options; ++option)
            answers.append(u"ответ%1x%2"_s.arg(n).arg(option));
        questions.append({u"ch"_s, text.join(u' ') + u'?', u"1"_s, answers, {answers.first()}});
    }
    return questions;
}

} // namespace

class PaperPagesTest final : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir;

    QString write(const QList<Question>& questions, const TestPaperRequest& request,
                  QList<TestPaperPages>* parts = nullptr) {
        const QString path = dir->filePath(u"лист.pdf"_s);
        const bool saved = savePaperPdf(path, paperTest.testName, [&](QPagedPaintDevice& device) {
            const QList<TestPaperPages> painted =
                paintTestPaper(device, paperTest, questions, request);
            if (parts)
                *parts = painted;
        });
        return saved ? path : QString();
    }

private Q_SLOTS:
    void init() {
        dir.emplace();
        QVERIFY(dir->isValid());
    }

    // Questions of many lengths land at every height of a page: none is split unless it is
    // longer than a page, and that one says «продолжение» where it goes on.
    void aQuestionStaysOnItsPageUnlessLongerThanOne_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("longest"); // words of the longest question
        QTest::newRow("short, three options") << 60 << 3 << 9;
        QTest::newRow("a few lines, five options") << 50 << 5 << 60;
        QTest::newRow("up to half a page") << 24 << 8 << 400;
        QTest::newRow("one longer than a page") << 3 << 4 << 1200;
    }
    void aQuestionStaysOnItsPageUnlessLongerThanOne() {
        QFETCH(int, count);
        QFETCH(int, options);
        QFETCH(int, longest);
        // Lengths that step through a page unevenly, the longest last.
        const auto words = [=](int n) { return n == count ? longest : 2 + (n * 7) % 23; };
        const QString path =
            write(choiceQuestions(count, options, words), {.answerSheets = false, .keys = false});
        const QStringList pages = pdfProbe::pages(path);
        QVERIFY(pages.size() > 1);
        const int pageWords = 700; // at most, at 11 pt on A4
        for (int n = 1; n <= count; ++n) {
            const QList<int> start = pagesHolding(pages, u"%1. Вопрос%1 "_s.arg(n));
            QCOMPARE(start.size(), 1);
            const QList<int> end = pagesHolding(pages, u"ответ%1x%2"_s.arg(n).arg(options - 1));
            QCOMPARE(end.size(), 1);
            const QList<int> continued = pagesHolding(pages, u"Вопрос %1 (продолжение)"_s.arg(n));
            if (words(n) < pageWords) {
                QVERIFY2(start == end, qPrintable(u"вопрос %1"_s.arg(n)));
                QVERIFY(continued.isEmpty());
            } else {
                QVERIFY(end.first() > start.first());
                QCOMPARE(continued.size(), end.first() - start.first());
                QCOMPARE(continued.first(), start.first() + 1);
            }
        }
        QVERIFY(!pages.join(u' ').contains(u"Выберите все верные ответы"_s));
    }

    // A block's gaps between its rows take room too: one that fits the rest of a page by its
    // rows alone, but not with the gap between them, goes whole to the next page.
    void aBlockMovesWholeWhenItsInnerGapDoesNotFit() {
        const QString path = dir->filePath(u"блоки.pdf"_s);
        QVERIFY(savePaperPdf(path, u"Блоки"_s, [](QPagedPaintDevice& device) {
            const PaperWriter writer(&device);
            const QFont font = writer.font(11);
            const auto line = [&](const QString& text, qreal height) {
                return PaperRow{height, [text, font](QPainter& p, const QPointF& at) {
                                    drawTextLine(p, at, text, font);
                                }};
            };
            // What is left of the first page is some 38 mm, less than the foot.
            const PaperBlock filler{{line(u"начало"_s, device.height() - writer.mm(45))}};
            const PaperBlock question{{line(u"первая"_s, writer.mm(10)), writer.gap(40),
                                       line(u"вторая"_s, writer.mm(10))}};
            paintSections(device, {PaperSection{u"Блоки"_s, {filler, question}}});
        }));
        const QStringList pages = pdfProbe::pages(path);
        QCOMPARE(pages.size(), 2);
        QVERIFY2(pages.at(1).contains(u"первая"_s) && pages.at(1).contains(u"вторая"_s),
                 qPrintable(pages.join(u" | "_s)));
    }

    // Three pupils' variants with their answer sheets and keys: each paper counts its own
    // pages, so a pupil's two pages read «стр. 1 из 2», «стр. 2 из 2».
    void eachPaperNumbersItsOwnPages() {
        QList<TestPaperPages> parts;
        const QString path = write(choiceQuestions(30, 4, [](int n) { return 10 + n % 5; }),
                                   {.variants = 3}, &parts);
        const QStringList pages = pdfProbe::pages(path);
        QCOMPARE(parts.size(), 9);
        QCOMPARE(parts.last().last, pages.size());
        const QRegularExpression foot(u"— стр\\. (\\d+) из (\\d+)"_s);
        int sheets = 0;
        for (const TestPaperPages& part : parts) {
            sheets += part.part == TestPaperPart::Sheet;
            const int count = part.last - part.first + 1;
            if (part.part == TestPaperPart::Sheet)
                QVERIFY(count > 1);
            for (int page = part.first; page <= part.last; ++page) {
                const QRegularExpressionMatch match = foot.match(pages.at(page - 1));
                QVERIFY2(match.hasMatch(), qPrintable(pages.at(page - 1)));
                QCOMPARE(match.captured(1).toInt(), page - part.first + 1);
                QCOMPARE(match.captured(2).toInt(), count);
            }
        }
        QCOMPARE(sheets, 3);
    }

    // A question with several right options says so on the sheet; the key's thresholds take
    // the genitive after «от».
    void severalAnswersAreAskedForAndThresholdsReadRight() {
        QList<Question> questions = choiceQuestions(2, 4, [](int) { return 3; });
        questions[1].correctAnswer = {questions[1].answers.at(0), questions[1].answers.at(2)};
        const QString path = write(questions, {.answerSheets = false});
        const QStringList pages = pdfProbe::pages(path);
        QCOMPARE(pages.size(), 2);
        const QString sheet = pages.first();
        const qsizetype hint = sheet.indexOf(u"Выберите все верные ответы."_s);
        QVERIFY2(hint > sheet.indexOf(u"2. Вопрос2"_s), qPrintable(sheet));
        QCOMPARE(sheet.count(u"Выберите все верные ответы"_s), 1);
        for (const QString& threshold :
             {u"Оценка «5» — от 21 балла"_s, u"Оценка «4» — от 11 баллов"_s,
              u"Оценка «3» — от 4 баллов"_s, u"Оценка «2» — от 1 балла"_s})
            QVERIFY2(pages.last().contains(threshold), qPrintable(pages.last()));
    }

    // Every straight stroke of ink at least 3.5 mm long (a box's side, a line to write on) is
    // 60 % black or more at its darkest, counting the rows on either side that share a line
    // drawn between them, on pages rasterised at 100 dpi, as a copier's glass sees them.
    void linesAndBoxesAreDarkEnoughToCopy() {
        QList<Question> questions = choiceQuestions(3, 5, [](int) { return 4; });
        questions.append({u"wr"_s, u"Напишите столицу Франции."_s, u"2"_s, {}, {u"Париж"_s}});
        questions.append({u"co"_s,
                          u"Сопоставьте."_s,
                          u"2"_s,
                          {},
                          {u"Рим"_s, u"Париж"_s},
                          {u"Италия"_s, u"Франция"_s},
                          {u"Рим"_s, u"Париж"_s}});
        QList<TestPaperPages> parts;
        const QString path = write(questions, {.keys = false}, &parts);
        QCOMPARE(parts.size(), 2);
        constexpr int dpi = 100;
        const int stroke = int(3.5 / 25.4 * dpi);
        for (const TestPaperPages& part : parts) {
            const QImage page = pdfProbe::picture(path, part.first, dpi);
            QVERIFY(!page.isNull());
            const auto grey = [&](int x, int y) { return qGray(page.pixel(x, y)); };
            int strokes = 0;
            QStringList pale;
            for (int y = 1; y + 1 < page.height(); ++y) {
                for (int x = 0; x < page.width();) {
                    if (grey(x, y) >= 250) {
                        ++x;
                        continue;
                    }
                    const int start = x;
                    QList<int> run;
                    for (; x < page.width() && grey(x, y) < 250; ++x)
                        run.append(grey(x, y));
                    if (run.size() < stroke)
                        continue;
                    // A stroke is even along its length; a row through letters is not.
                    std::ranges::sort(run);
                    const int median = run.at(run.size() / 2);
                    const auto even = std::ranges::count_if(
                        run, [&](int value) { return std::abs(value - median) <= 30; });
                    if (even < run.size() * 4 / 5)
                        continue;
                    ++strokes;
                    int darkest = 255;
                    for (int row = y - 1; row <= y + 1; ++row) {
                        for (int along = start; along < x; ++along)
                            darkest = std::min(darkest, grey(along, row));
                    }
                    if (darkest > 102)
                        pale.append(u"%1,%2: %3"_s.arg(start).arg(y).arg(darkest));
                }
            }
            QVERIFY(strokes > 20);
            QVERIFY2(pale.isEmpty(), qPrintable(pale.join(u"; "_s)));
        }
    }
};

QTEST_MAIN(PaperPagesTest)
#include "test_paper_pages.moc"
