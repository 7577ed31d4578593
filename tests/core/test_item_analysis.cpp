// Item analysis over small classes worked out by hand: the share right, the discrimination of
// the upper and lower 27 % (ties at their border shared), the options and pairs given, and the
// questions marked with why.
#include "item_analysis.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The one right answer is «да», while pupil() gives «Да » with a capital and a trailing space for
// '+'. The rows therefore also rest on answers being compared without regard to case or outer
// spaces.
Question typedQuestion(const QString& score) {
    return Question{
        .type = u"wr"_s, .question = u"Вопрос"_s, .score = score, .correctAnswer = {u"да"_s}};
}

// Typed questions of these scores.
QList<Question> typedQuestions(const QStringList& scores) {
    QList<Question> questions;
    for (const QString& score : scores)
        questions.append(typedQuestion(score));
    return questions;
}

// A pupil of typed answers: '+' right, '-' wrong, ' ' not given.
AttemptAnswers pupil(const QString& name, QStringView marks) {
    // One mark stands for one question, in the order of the questions, so the string must be as
    // long as the question list. A blank adds an empty optional rather than nothing, which keeps
    // the later answers at their own questions.
    AttemptAnswers attempt{.pupil = name, .classNumber = u"5А"_s};
    for (const QChar mark : marks) {
        if (mark == u' ')
            attempt.answers.append(std::nullopt);
        else
            attempt.answers.append(PupilAnswer{.typed = mark == u'+' ? u"Да "_s : u"нет"_s});
    }
    return attempt;
}

// For rows of a single question: the list holds one answer, which may be chosen options or matched
// texts.
AttemptAnswers given(const QString& name, const PupilAnswer& answer) {
    return {.pupil = name, .classNumber = u"5А"_s, .answers = {answer}};
}

// The facility is derived here, so a row states counts alone: item(4, 1, …) expects 0.25. With no
// pupils the division would give NaN, hence the row without pupils uses ItemFigures{} instead.
// Options and pairs stay empty unless a row fills them in afterwards.
ItemFigures item(qsizetype pupils, qsizetype right, std::optional<double> discrimination,
                 QList<ItemConcern> concerns = {}) {
    return {.pupils = pupils,
            .right = right,
            .facility = double(right) / double(pupils),
            .discrimination = discrimination,
            .concerns = concerns};
}

constexpr auto hard = ItemConcern::Hard;
constexpr auto reversed = ItemConcern::Reversed;

} // namespace

// These stand at global scope, outside the unnamed namespace, because the macro specializes a Qt
// template, and before the test class, whose columns and QFETCH use the types.
Q_DECLARE_METATYPE(QList<Question>)
Q_DECLARE_METATYPE(QList<AttemptAnswers>)
Q_DECLARE_METATYPE(QList<ItemFigures>)

class ItemAnalysisTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row expects one ItemFigures per question, in the order of the questions, however the
    // pupils are ordered.
    void figures_data() {
        QTest::addColumn<QList<Question>>("questions");
        QTest::addColumn<QList<AttemptAnswers>>("attempts");
        QTest::addColumn<QList<ItemFigures>>("expected");

        // Four pupils: each group is one pupil (27 % of 4, rounded).
        QTest::newRow("all right") << typedQuestions({u"1"_s, u"2"_s})
                                   << QList{pupil(u"А"_s, u"++"), pupil(u"Б"_s, u"++"),
                                            pupil(u"В"_s, u"++"), pupil(u"Г"_s, u"++")}
                                   << QList{item(4, 4, 0), item(4, 4, 0)};
        // A wrong answer and a missing one weigh the same: both leave the pupil among the four and
        // out of the right ones. With everyone tied at 0 the discrimination is 0, which is not yet
        // Reversed; that concern is expected below zero.
        QTest::newRow("all wrong or not given")
            << typedQuestions({u"1"_s, u"1"_s})
            << QList{pupil(u"А"_s, u"--"), pupil(u"Б"_s, u"- "), pupil(u"В"_s, u"  "),
                     pupil(u"Г"_s, u"--")}
            << QList{item(4, 0, 0, {hard}), item(4, 0, 0, {hard})};
        // Totals 6, 4, 2, 1: the upper group is А, the lower Г, who alone has the last right.
        QTest::newRow("a reversed item")
            << typedQuestions({u"2"_s, u"2"_s, u"2"_s, u"1"_s})
            << QList{pupil(u"А"_s, u"+++-"), pupil(u"Б"_s, u"++--"), pupil(u"В"_s, u"+---"),
                     pupil(u"Г"_s, u"---+")}
            << QList{item(4, 3, 1), item(4, 2, 1), item(4, 1, 1, {hard}),
                     item(4, 1, -1, {hard, reversed})};
        // Totals 4, 2, 1, 1: В and Г share the one place of the lower group, half each.
        const QList<ItemFigures> lowerTie{item(4, 2, 1), item(4, 2, 0.5), item(4, 2, 0.5)};
        // Question 1 is right for А and Б, neither in the lower group: 1 − 0 = 1. Question 2 is
        // right for А and В, and В holds half of the lower place: 1 − 0.5 = 0.5. Question 3 gives
        // the same through Г.
        QTest::newRow("a tie at the lower border")
            << typedQuestions({u"2"_s, u"1"_s, u"1"_s})
            << QList{pupil(u"А"_s, u"+++"), pupil(u"Б"_s, u"+--"), pupil(u"В"_s, u"-+-"),
                     pupil(u"Г"_s, u"--+")}
            << lowerTie;
        // Filling the lower place by position in the list would favour В or Г, giving one of the
        // last two questions 0 and the other 1. Equal results in both orders show that tied pupils
        // are weighed, not picked.
        QTest::newRow("the same tie, the pupils in another order")
            << typedQuestions({u"2"_s, u"1"_s, u"1"_s})
            << QList{pupil(u"Г"_s, u"--+"), pupil(u"В"_s, u"-+-"), pupil(u"Б"_s, u"+--"),
                     pupil(u"А"_s, u"+++")}
            << lowerTie;
        // Eleven pupils: groups of three (2.97). Totals 3, 2, 2, 2, 2, 1 × 6: the upper group
        // holds А and two places shared by the four at 2; the lower group is three of the six
        // at 1, half each.
        QTest::newRow("ties at both borders")
            << typedQuestions({u"1"_s, u"1"_s, u"1"_s})
            << QList{pupil(u"А"_s, u"+++"), pupil(u"Б"_s, u"++-"), pupil(u"В"_s, u"++-"),
                     pupil(u"Г"_s, u"+-+"), pupil(u"Д"_s, u"+-+"), pupil(u"Е"_s, u"+--"),
                     pupil(u"Ж"_s, u"+--"), pupil(u"З"_s, u"-+-"), pupil(u"И"_s, u"-+-"),
                     pupil(u"К"_s, u"--+"), pupil(u"Л"_s, u"--+")}
            // Upper: А 1 + four × 0.5; lower: six × 0.5.
            << QList{item(11, 7, (1 + 2.0) / 3 - 1.0 / 3), item(11, 5, (1 + 1.0) / 3 - 1.0 / 3),
                     item(11, 5, (1 + 1.0) / 3 - 1.0 / 3)};
        // A single pupil cannot form two groups to compare, so the discrimination is absent rather
        // than 0. The facility still exists and still marks the second question Hard.
        QTest::newRow("one pupil")
            << typedQuestions({u"1"_s, u"1"_s}) << QList{pupil(u"А"_s, u"+-")}
            << QList{item(1, 1, std::nullopt), item(1, 0, std::nullopt, {hard})};
        // The question still gets its entry, with default figures; the result is not an empty
        // list.
        QTest::newRow("no pupils")
            << typedQuestions({u"1"_s}) << QList<AttemptAnswers>{} << QList{ItemFigures{}};

        // Г has an empty answer list, not even an empty optional, and still has to count as a
        // pupil who gave nothing.
        const Question choice{.type = u"ch"_s,
                              .question = u"Столица Италии"_s,
                              .score = u"1"_s,
                              .answers = {u"Милан"_s, u"Рим"_s, u"Турин"_s},
                              .correctAnswer = {u"Рим"_s}};
        // One right of four is 0.25, hence Hard. А alone fills the upper group, and the three tied
        // at 0 share the lower place without a right answer among them: 1 − 0 = 1.
        ItemFigures choiceFigures = item(4, 1, 1, {hard});
        // The options keep the question's order, and one nobody chose stays listed with 0. The
        // counts add up to 3, not 4, because Г chose nothing.
        choiceFigures.options = {{u"Милан"_s, 2}, {u"Рим"_s, 1}, {u"Турин"_s, 0}};
        QTest::newRow("a choice's options")
            << QList{choice}
            << QList{given(u"А"_s, {.chosen = {u"Рим"_s}}), given(u"Б"_s, {.chosen = {u"Милан"_s}}),
                     given(u"В"_s, {.chosen = {u"Милан"_s}}), AttemptAnswers{.pupil = u"Г"_s}}
            << QList{choiceFigures};

        // Pairs go by index: comparable.at(i) belongs with correctAnswer.at(i), and a pupil's
        // matched texts follow the same left-hand order.
        const Question matching{.type = u"co"_s,
                                .question = u"Страна и столица"_s,
                                .score = u"1"_s,
                                .correctAnswer = {u"Берлин"_s, u"Мадрид"_s, u"Варшава"_s},
                                .comparable = {u"Германия"_s, u"Испания"_s, u"Польша"_s}};
        // Totals 1, 0, 0: the lower group's one place is shared by Б and В.
        ItemFigures matchingFigures = item(3, 1, 1);
        // Pairs are counted one by one, though the question is right only as a whole: all three
        // pupils have Берлин, yet only А counts in right. Б swapped the other two, and the empty
        // texts of В match nothing. The facility of 1/3 draws no Hard, unlike the 1/4 above.
        matchingFigures.pairs = {
            {u"Германия — Берлин"_s, 3}, {u"Испания — Мадрид"_s, 1}, {u"Польша — Варшава"_s, 1}};
        QTest::newRow("a matching's pairs")
            << QList{matching}
            << QList{given(u"А"_s, {.matched = {u"Берлин"_s, u"Мадрид"_s, u"Варшава"_s}}),
                     given(u"Б"_s, {.matched = {u"Берлин"_s, u"Варшава"_s, u"Мадрид"_s}}),
                     given(u"В"_s, {.matched = {u"Берлин"_s, u""_s, u""_s}})}
            << QList{matchingFigures};
    }

    void figures() {
        QFETCH(QList<Question>, questions);
        QFETCH(QList<AttemptAnswers>, attempts);
        QFETCH(QList<ItemFigures>, expected);
        const QList<ItemFigures> found = itemAnalysis(questions, attempts);
        // Checked first, since QCOMPARE leaves the function on failure and the loop indexes
        // expected by the size of found.
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            const ItemFigures& f = found.at(i);
            const ItemFigures& e = expected.at(i);
            QCOMPARE(f.pupils, e.pupils);
            QCOMPARE(f.right, e.right);
            QCOMPARE(f.facility, e.facility);
            // Presence is compared before the values, so the dereference below is reached only
            // when both sides hold one. The fuzzy comparison is relative: an expected 0 has to be
            // met by exactly 0, not by a tiny rounding remainder.
            QCOMPARE(f.discrimination.has_value(), e.discrimination.has_value());
            if (e.discrimination)
                QCOMPARE(*f.discrimination, *e.discrimination); // fuzzy, as doubles compare
            QCOMPARE(f.options, e.options);
            QCOMPARE(f.pairs, e.pairs);
            // Lists compare in order, so Hard has to come before Reversed when a question has
            // both.
            QCOMPARE(f.concerns, e.concerns);
        }
    }
};

QTEST_GUILESS_MAIN(ItemAnalysisTest)
#include "test_item_analysis.moc"
