// The PDF of a test of 40 questions in 3 variants with their answer sheets and keys, against
// a baseline in the same run: the same texts drawn on as many pages of a QPdfWriter one line
// each, with no layout, so the ratio is what laying out the papers costs above Qt's own PDF.
// With a path, the papers are also kept there.
#include "print/paper_output.h"
#include "print/test_paper.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Used both by best() and by the printed summary, so the report follows a change here.
constexpr int rounds = 5;
constexpr int questionCount = 40;

// Designated initialisers must keep the order in which the fields of Test are declared.
const Test benchTest{.testName = u"Итоговая контрольная по математике"_s,
                     .tableName = u"math_final_7"_s,
                     .score5 = u"70"_s,
                     .score4 = u"55"_s,
                     .score3 = u"35"_s,
                     .score2 = u"0"_s,
                     .classNumber = u"7А"_s,
                     .author = u"иванова мария петровна"_s};

// The kind follows i % 3, which mixes the kinds evenly and repeatably: of 40 questions 14 are
// "ch", 13 "co" and 13 "wr".
QList<Question> benchQuestions() {
    QList<Question> questions;
    for (int i = 1; i <= questionCount; ++i) {
        const QString text = u"Вопрос %1. Прочитайте условие задачи внимательно и ответьте, чему "
                             u"равно значение выражения при данных значениях переменных?"_s.arg(i);
        switch (i % 3) {
        case 0:
            questions.append({u"wr"_s, text, u"1"_s, {}, {QString::number(i * 3)}, {}, {}});
            break;
        case 1:
            // For i = 4 the choices are 4, 5, 8 and a phrase, and the list after them holds 8
            // alone.
            questions.append(
                {u"ch"_s,
                 text,
                 u"2"_s,
                 {u"%1"_s.arg(i), u"%1"_s.arg(i + 1), u"%1"_s.arg(i * 2), u"ни одно из чисел"_s},
                 {u"%1"_s.arg(i * 2)},
                 {},
                 {}});
            break;
        default:
            questions.append({u"co"_s,
                              text,
                              u"3"_s,
                              {},
                              {u"%1 см"_s.arg(i), u"%1 см"_s.arg(i + 2), u"%1 см"_s.arg(i + 4)},
                              {u"сторона квадрата"_s, u"его диагональ"_s, u"радиус круга"_s},
                              {u"%1 см"_s.arg(i + 4), u"%1 см"_s.arg(i), u"%1 см"_s.arg(i + 2)}});
        }
    }
    return questions;
}

// Returns the shortest of the rounds in nanoseconds, since other work on the machine can only
// lengthen a round. f runs once a round, so it must be repeatable: here each round writes its PDF
// over the last one.
template <typename F> qint64 best(F&& f) {
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        f();
        fastest = std::min(fastest, timer.nsecsElapsed());
    }
    return fastest;
}

} // namespace

int main(int argc, char** argv) {
    // Drawing text with QPainter needs a GUI application object, so it comes before any font or
    // painter.
    QApplication application(argc, argv);
    QTemporaryDir dir;
    const QList<Question> questions = benchQuestions();
    const TestPaperRequest request{.variants = 3};
    // Without an argument the papers go into the temporary directory, which is deleted when main
    // returns.
    const QString papers =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(u"papers.pdf"_s);
    int pages = 0;
    const qint64 paper = best([&] {
        savePaperPdf(papers, benchTest.testName, [&](QPagedPaintDevice& device) {
            // Each round sets pages anew from the last page of the last entry returned, so the
            // summary shows the final round's count.
            pages = paintTestPaper(device, benchTest, questions, request).last().last;
        });
    });
    // The baseline: every text of the questions once for each paper of each variant, unlaid.
    const qint64 plain = best([&] {
        // Writer and painter live inside the timed function: the painter, declared later, is
        // destroyed first, and finishing the file counts towards the time.
        QPdfWriter pdf(dir.filePath(u"plain.pdf"_s));
        // Set before the painter begins, so that the coordinates below are in 1/300 inch.
        pdf.setResolution(300);
        QPainter painter(&pdf);
        QFont font(u"DejaVu Sans"_s, 11);
        painter.setFont(font);
        constexpr int perPage = 50;
        int line = 0;
        // Nine passes over the questions; the first factor has to match request.variants.
        for (int variant = 0; variant < 3 * 3; ++variant) {
            for (const Question& question : questions) {
                for (const QString& text : QStringList{question.question} + question.answers +
                                               question.comparable + question.correctAnswer) {
                    // Checked before drawing, so a page is added only when another text needs it
                    // and none is left blank at the end.
                    if (line == perPage) {
                        pdf.newPage();
                        line = 0;
                    }
                    // Baselines run from 60 in steps of 50 units, a sixth of an inch: the 50th
                    // line of a page lies at 60 + 50 * 49 = 2510.
                    painter.drawText(QPointF(0, 60 + 50 * line++), text);
                }
            }
        }
    });
    std::printf("test of %d questions in 3 variants, sheets, answer sheets and keys: %d pages\n",
                questionCount, pages);
    std::printf("papers PDF: %.1f ms (the target is under 2000 ms)\n", double(paper) / 1e6);
    std::printf("baseline, the same texts drawn unlaid: %.1f ms\n", double(plain) / 1e6);
    std::printf("ratio papers / baseline: %.2f (best of %d rounds each)\n",
                double(paper) / double(plain), rounds);
    return 0;
}
