// The printed test: the pupils' sheet with its questions, the answer sheet and the key.
#include "print/test_paper.h"

#include "paper_test.h"
#include "print/paper_layout.h"
#include "russian_plural.h"

#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Type sizes in points; the builder asks its writer for fonts of these sizes once, in its
// constructor.
constexpr qreal bodyPoints = 11;
constexpr qreal smallPoints = 9;
constexpr qreal titlePoints = 15;
// Fewer letters than this on an answer sheet would leave a choice without its boxes.
constexpr qsizetype minimumGridLetters = 4;

QString quoted(const QString& text) {
    return u"«"_s + text + u"»"_s;
}

QFont italic(QFont font) {
    font.setItalic(true);
    return font;
}

// The paper's layout measures: the question number's column and the score's margin.
struct Columns {
    // Also the indent at which a question's text, its options and its answer lines start.
    qreal number;
    // Kept free of wrapped text at the right, so the score drawn there has nothing under it.
    qreal margin;
    // Side of a box to tick on the pupils' sheet; the boxes for a matching's answers are 1.4 times
    // as large.
    qreal box;
};

// Lays a variant out as a section of blocks, each a list of rows. A row is a height and a function
// that draws it at a point given later, when the pages are painted. Many of these functions hold
// `this` for the fonts and measures, so the builder must neither move nor die before painting
// ends.
class TestPaperBuilder final {
public:
    TestPaperBuilder(QPagedPaintDevice& device, const Test& test)
        : m_writer(&device)
        , m_test(test)
        , m_body(m_writer.font(bodyPoints))
        , m_bold(m_writer.font(bodyPoints, true))
        , m_small(m_writer.font(smallPoints))
        , m_title(m_writer.font(titlePoints, true))
        , m_hint(italic(m_writer.font(smallPoints)))
        , m_columns{m_writer.mm(9), m_writer.mm(24), m_writer.mm(4)} {}

    // `variants` is how many are printed in all; it only decides whether the variant's number is
    // shown. The name line goes into the heading's own block, and each question gets a block of
    // its own.
    PaperSection sheet(const PaperVariant& variant, int variants) const {
        PaperSection section{sectionTitle(u"Тест"_s, variant, variants),
                             {heading(variant, variants)}};
        section.blocks.first().rows.append(nameLine());
        section.blocks.first().rows.append(m_writer.gap(4));
        for (const PaperQuestion& question : variant.questions)
            section.blocks.append(questionBlock(question));
        return section;
    }

    PaperSection answerSheet(const PaperVariant& variant, int variants) const {
        PaperSection section{sectionTitle(u"Бланк ответов"_s, variant, variants),
                             {heading(variant, variants, u"Бланк ответов"_s)}};
        section.blocks.first().rows.append(nameLine());
        section.blocks.first().rows.append(m_writer.gap(4));
        // The grid is as wide as the question with the most choices needs: options of five and a
        // matching with six right items give six columns, while a test of free answers alone keeps
        // the minimum of four.
        qsizetype letters = minimumGridLetters;
        for (const PaperQuestion& question : variant.questions)
            letters = std::max({letters, question.options.size(), question.right.size()});
        const qreal cell = m_writer.mm(7);
        const qreal label = m_writer.mm(14);
        // No more columns than fit between the label and the right edge, rounded down: on a width
        // of 180 mm, (180 - 14) / 7 = 23.7 gives 23. This has to come before the rows are made, as
        // their functions copy `letters`.
        letters = std::min(letters, qsizetype((m_writer.width() - label) / cell));

        PaperBlock header;
        // Captured by value, since this runs after answerSheet has returned and its locals are
        // gone. The letters are centred in the same cells, `label + i * cell`, as the boxes below,
        // which keeps each letter over its column.
        header.rows.append({cell, [=, this](QPainter& p, const QPointF& at) {
                                drawTextLine(p, at, u"№"_s, m_bold);
                                for (qsizetype i = 0; i < letters; ++i)
                                    centred(p,
                                            QRectF(at.x() + label + i * cell, at.y(), cell, cell),
                                            optionLetter(i), m_bold);
                            }});
        section.blocks.append(header);
        for (const PaperQuestion& question : variant.questions) {
            PaperBlock block;
            // Makes one row of the grid: a name and `count` boxes. The function it returns inside
            // the row copies the name and the count, because both are gone by the time the row is
            // painted.
            const auto boxes = [=, this](const QString& name, qsizetype count) {
                return PaperRow{cell, [=, this](QPainter& p, const QPointF& at) {
                                    drawTextLine(p, at + QPointF(0, cell * 0.15), name, m_body);
                                    // A question with fewer choices than the widest gets only its
                                    // own boxes. Each starts 0.15 of a cell in and is 0.7 wide,
                                    // which leaves 0.15 on the other side: 4.9 mm boxes with 1.05
                                    // mm around them in a 7 mm cell.
                                    for (qsizetype i = 0; i < std::min(count, letters); ++i)
                                        p.drawRect(QRectF(at.x() + label + i * cell + cell * 0.15,
                                                          at.y() + cell * 0.15, cell * 0.7,
                                                          cell * 0.7));
                                }};
            };
            switch (question.kind) {
            case QuestionKind::Choice:
                block.rows.append(boxes(QString::number(question.number), question.options.size()));
                break;
            case QuestionKind::Matching:
                // A matching takes a row for each left item, with a box for each right one:
                // question 7 with three left items gives rows 7.1, 7.2 and 7.3.
                for (qsizetype i = 0; i < question.left.size(); ++i)
                    block.rows.append(
                        boxes(u"%1.%2"_s.arg(question.number).arg(i + 1), question.right.size()));
                break;
            case QuestionKind::FreeAnswer:
                // Capturing by value copies the question itself, not the loop's reference to it,
                // so the number is still there at painting.
                block.rows.append({cell, [=, this](QPainter& p, const QPointF& at) {
                                       drawTextLine(p, at + QPointF(0, cell * 0.15),
                                                    QString::number(question.number), m_body);
                                       // The line to write on lies level with the bottom edge of
                                       // the other rows' boxes, 0.15 + 0.7 = 0.85 of the cell
                                       // down.
                                       const qreal y = at.y() + cell * 0.85;
                                       p.drawLine(QPointF(at.x() + label, y),
                                                  QPointF(at.x() + m_writer.width(), y));
                                   }});
                break;
            }
            section.blocks.append(block);
        }
        return section;
    }

    // Gives each question's answer in the layout of the sheet, number at the left and score at the
    // right, then the total and the grades' thresholds in a last block.
    PaperSection key(const PaperVariant& variant, int variants) const {
        PaperSection section{sectionTitle(u"Ключ"_s, variant, variants),
                             {heading(variant, variants, u"Ключ ответов"_s)}};
        section.blocks.first().rows.append(m_writer.gap(3));
        for (const PaperQuestion& question : variant.questions) {
            PaperBlock block{numbered(question, answerKeyText(question), m_body)};
            // The answer line of a matching is followed by its pairs spelled out, so the teacher
            // need not look the letters up on the sheet.
            if (question.kind == QuestionKind::Matching) {
                QStringList pairs;
                for (qsizetype i = 0; i < question.left.size(); ++i) {
                    // `correct` runs parallel to `left`: its i-th entry is the letter of the right
                    // item for the i-th left one. value() gives an empty string when `correct` is
                    // the shorter, where at() would fail.
                    const QString letter = question.correct.value(i);
                    const auto right = std::find_if(
                        question.right.begin(), question.right.end(),
                        [&](const PaperOption& option) { return option.letter == letter; });
                    // With left item "H2O", letter "Б" and a right item "Б" reading "вода", the
                    // pair is "H2O — вода". A letter that no right item carries prints as a
                    // question mark, as there is no option to read a text from.
                    pairs.append(question.left.at(i) + u" — "_s +
                                 (right == question.right.end() ? u"?"_s : right->text));
                }
                block.rows += m_writer.paragraph(pairs.join(u"; "_s), m_small, m_columns.number,
                                                 m_columns.margin);
            }
            block.rows.append(m_writer.gap(2));
            section.blocks.append(block);
        }
        // The total is written the Russian way whatever the system's locale: 12.5 becomes "12,5",
        // and with the 'g' format a whole 12 stays "12".
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        PaperBlock grades{{m_writer.gap(3)}};
        const double total = totalScore(variant.questions);
        grades.rows +=
            m_writer.paragraph(u"Всего: "_s + scoreText(russian.toString(total, 'g', 10)), m_bold);
        // From the best grade down. The thresholds are strings and go into the text as the test
        // keeps them, unlike the total, which is a number to be formatted.
        const QList<std::pair<QString, QString>> thresholds = {{u"5"_s, m_test.score5},
                                                               {u"4"_s, m_test.score4},
                                                               {u"3"_s, m_test.score3},
                                                               {u"2"_s, m_test.score2}};
        // The preposition «от» takes the genitive, hence the noun case passed to scoreText.
        for (const auto& [grade, from] : thresholds)
            grades.rows += m_writer.paragraph(
                u"Оценка «%1» — от %2"_s.arg(grade, scoreText(from, NounCase::Genitive)), m_body);
        section.blocks.append(grades);
        return section;
    }

private:
    // With two variants or more the title reads like "Тест «Дроби», вариант 2"; with one it ends
    // at the closing quote.
    QString sectionTitle(const QString& paper, const PaperVariant& variant, int variants) const {
        QString title = paper + u' ' + quoted(m_test.testName);
        if (variants > 1)
            title += u", вариант %1"_s.arg(variant.number);
        return title;
    }

    // The pupils' sheet passes no `paper` and so begins with the test's name; the other two papers
    // put their own name above it.
    PaperBlock heading(const PaperVariant& variant, int variants, const QString& paper = {}) const {
        PaperBlock block;
        if (!paper.isEmpty())
            block.rows += m_writer.paragraph(paper, m_bold, 0, 0, Qt::AlignHCenter);
        block.rows += m_writer.paragraph(m_test.testName, m_title, 0, 0, Qt::AlignHCenter);
        // Both strings go into a single arg() call, which fills the places in one pass: a "%2"
        // typed in the class would stay as text. Chained calls would replace it.
        block.rows +=
            m_writer.paragraph(u"Класс %1 · Автор: %2"_s.arg(m_test.classNumber, m_test.author),
                               m_small, 0, 0, Qt::AlignHCenter);
        if (variants > 1)
            block.rows += m_writer.paragraph(u"Вариант %1"_s.arg(variant.number), m_bold, 0, 0,
                                             Qt::AlignHCenter);
        block.rows.append(m_writer.gap(4));
        return block;
    }

    // Taller than a line of text by 0.6, which leaves room for handwriting.
    PaperRow nameLine() const {
        return {m_writer.lineHeight(m_body) * 1.6, [this](QPainter& p, const QPointF& at) {
                    drawTextLine(p, at,
                                 u"Фамилия, имя ______________________   Класс ______   "
                                 u"Дата ____________"_s,
                                 m_body);
                }};
    }

    void centred(QPainter& p, const QRectF& box, const QString& text, const QFont& font) const {
        p.setFont(font);
        p.drawText(box, Qt::AlignCenter, text);
    }

    // The question's number in its column and its text beside, the score in the margin.
    QList<PaperRow> numbered(const PaperQuestion& question, const QString& text,
                             const QFont& font) const {
        // The text is wrapped between the two columns, so the number and the score can be drawn
        // later on the first row without touching it.
        QList<PaperRow> rows = m_writer.paragraph(text, font, m_columns.number, m_columns.margin);
        // A question without text may give no rows; one blank line then stands in, since first()
        // needs a row and the number and score need a place.
        if (rows.isEmpty())
            rows.append({m_writer.lineHeight(font), [](QPainter&, const QPointF&) {}});
        // The old function is copied out before the row gets a new one that calls it and then adds
        // the number and the score. Wrapped lines after the first keep their own functions.
        const auto first = rows.first().draw;
        const QString score = scoreText(question.score);
        rows.first().draw = [=, this](QPainter& p, const QPointF& at) {
            first(p, at);
            drawTextLine(p, at, QString::number(question.number) + u'.', m_bold);
            // Set against the right edge: the score's own width is taken off the page's.
            const qreal x = m_writer.width() - m_writer.textWidth(score, m_small);
            // The small type is moved down by the difference of the line heights, so both lines
            // end level: with lines of 5 and 4 mm the score starts 1 mm lower.
            drawTextLine(p,
                         at + QPointF(x, m_writer.lineHeight(font) - m_writer.lineHeight(m_small)),
                         score, m_small);
        };
        return rows;
    }

    // A lettered item wrapped from `indent`, with a box to tick before it when `box`.
    QList<PaperRow> lettered(const PaperOption& option, qreal indent, qreal right, bool box) const {
        // A box of 4 mm moves the text by 7.2 mm, which leaves 3.2 mm between them; without a box
        // the text starts at the indent itself.
        const qreal text = indent + (box ? m_columns.box * 1.8 : 0);
        QList<PaperRow> rows =
            m_writer.paragraph(option.letter + u") "_s + option.text, m_body, text, right);
        if (box && !rows.isEmpty()) {
            const auto first = rows.first().draw;
            const qreal side = m_columns.box;
            const qreal line = m_writer.lineHeight(m_body);
            rows.first().draw = [=](QPainter& p, const QPointF& at) {
                first(p, at);
                // Centred on the first line's height, so an option that wraps keeps its box beside
                // its letter.
                p.drawRect(QRectF(at.x() + indent, at.y() + (line - side) / 2, side, side));
            };
        }
        return rows;
    }

    // Puts the question's text first, then a hint where several options are right, then what the
    // pupil fills in for this kind of question, and a gap before the next one.
    PaperBlock questionBlock(const PaperQuestion& question) const {
        PaperBlock block{numbered(question, question.text, m_bold),
                         u"Вопрос %1 (продолжение)"_s.arg(question.number)};
        const qreal indent = m_columns.number;
        // A pupil who sees only boxes takes it that one is right.
        if (question.kind == QuestionKind::Choice && question.correct.size() > 1)
            block.rows += m_writer.paragraph(u"Выберите все верные ответы."_s, m_hint, indent,
                                             m_columns.margin);
        block.rows.append(m_writer.gap(1.5));
        switch (question.kind) {
        case QuestionKind::Choice:
            for (const PaperOption& option : question.options)
                block.rows += lettered(option, indent, m_columns.margin, true);
            break;
        case QuestionKind::Matching: {
            // Two columns side by side, each wrapped in its own width.
            const qreal half = (m_writer.width() - indent - m_columns.margin) / 2;
            // Rows go on to the end of the longer side: three left items against five right ones
            // give five pairs, the last two with nothing at the left.
            const qsizetype count = std::max(question.left.size(), question.right.size());
            for (qsizetype i = 0; i < count; ++i) {
                QList<PaperRow> left;
                // The right limit is measured from the page's right edge. On a width of 180 mm
                // each half is (180 - 9 - 24) / 2 = 73.5, so the left text runs from 9 to 82.5 and
                // the right from 82.5 to 156. The number is filled in before the item's text, so a
                // percent sign in the text is not taken for a place.
                if (i < question.left.size())
                    left = m_writer.paragraph(u"%1) %2"_s.arg(i + 1).arg(question.left.at(i)),
                                              m_body, indent, m_writer.width() - indent - half);
                QList<PaperRow> right;
                if (i < question.right.size())
                    right = lettered(question.right.at(i), indent + half, m_columns.margin, false);
                // The two sides are joined line by line into common rows, so the next pair starts
                // below the longer item: one line against three makes three rows.
                for (qsizetype line = 0; line < std::max(left.size(), right.size()); ++line) {
                    // Past the end of the shorter side value() gives a default row with no draw
                    // function, which is why both are tested before the call.
                    const PaperRow a = left.value(line);
                    const PaperRow b = right.value(line);
                    block.rows.append(
                        {std::max(a.height, b.height), [a, b](QPainter& p, const QPointF& at) {
                             if (a.draw)
                                 a.draw(p, at);
                             if (b.draw)
                                 b.draw(p, at);
                         }});
                }
            }
            // Boxes of 5.6 mm, large enough for a letter to be written in.
            const qreal side = m_columns.box * 1.4;
            block.rows.append(m_writer.gap(1.5));
            // All the boxes share one row, so `x` moves along it by measured widths: "1 —", a
            // space, the box, 4 mm, then "2 —" and so on, one box for each left item.
            block.rows.append({side * 1.3, [=, this](QPainter& p, const QPointF& at) {
                                   qreal x = at.x() + indent;
                                   drawTextLine(p, QPointF(x, at.y()), u"Ответ:"_s, m_body);
                                   x += m_writer.textWidth(u"Ответ:  "_s, m_body);
                                   for (qsizetype i = 0; i < question.left.size(); ++i) {
                                       const QString number = u"%1 —"_s.arg(i + 1);
                                       drawTextLine(p, QPointF(x, at.y()), number, m_body);
                                       x += m_writer.textWidth(number + u' ', m_body);
                                       p.drawRect(QRectF(x, at.y(), side, side));
                                       x += side + m_writer.mm(4);
                                   }
                               }});
            break;
        }
        case QuestionKind::FreeAnswer:
            // Two lines to write on, 9 mm apart, each drawn 8 mm down its row and ending before
            // the score's margin.
            for (int line = 0; line < 2; ++line)
                block.rows.append(
                    {m_writer.mm(9), [this, indent](QPainter& p, const QPointF& at) {
                         const qreal y = at.y() + m_writer.mm(8);
                         p.drawLine(QPointF(at.x() + indent, y),
                                    QPointF(at.x() + m_writer.width() - m_columns.margin, y));
                     }});
            break;
        }
        block.rows.append(m_writer.gap(5));
        return block;
    }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // fonts and columns below are made by it.
    PaperWriter m_writer;
    Test m_test;
    QFont m_body;
    QFont m_bold;
    QFont m_small;
    QFont m_title;
    QFont m_hint;
    Columns m_columns;
};

} // namespace

QList<TestPaperPages> paintTestPaper(QPagedPaintDevice& device, const Test& test,
                                     const QList<Question>& questions,
                                     const TestPaperRequest& request) {
    // Has to live until paintSections returns, as the rows' functions point back to it.
    const TestPaperBuilder builder(device, test);
    // Zero or a negative number prints one variant, and a number above the limit prints the limit.
    const int variants = std::clamp(request.variants, 1, maxPaperVariants);
    QList<PaperSection> sections;
    QList<TestPaperPages> parts;
    // Keeps both lists in step, so that an index means the same paper in each. The page numbers
    // are zeros until the painting is done.
    const auto add = [&](TestPaperPart part, int variant, PaperSection section) {
        sections.append(std::move(section));
        parts.append({part, variant, 0, 0});
    };
    // Each variant is made once and shared by its sheet, answer sheet and key, so the three agree
    // on the order of questions and letters.
    QList<PaperVariant> all;
    for (int number = 1; number <= variants; ++number)
        all.append(paperVariant(test, questions, number));
    for (const PaperVariant& variant : all) {
        if (request.sheets)
            add(TestPaperPart::Sheet, variant.number, builder.sheet(variant, variants));
        if (request.answerSheets)
            add(TestPaperPart::AnswerSheet, variant.number, builder.answerSheet(variant, variants));
    }
    if (request.keys) {
        for (const PaperVariant& variant : all)
            add(TestPaperPart::Key, variant.number, builder.key(variant, variants));
    }
    // With none of the papers asked for, the device is left unpainted.
    if (sections.isEmpty())
        return {};
    // Pages are known only after painting. The result is read by the sections' index, which is
    // also the index in `parts`.
    const QList<SectionPages> pages = paintSections(device, sections);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        parts[i].first = pages.at(i).first;
        parts[i].last = pages.at(i).last;
    }
    return parts;
}
