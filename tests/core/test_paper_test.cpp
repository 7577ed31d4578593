// A test laid out for paper: variant 1 as written, the other variants shuffled the same way
// on every run, and each variant's key naming the answers of its own order.
#include "paper_test.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The table name takes part in the shuffling, as the tests below show by changing nothing else. A
// new name here would therefore change the orders written out in aVariantIsTheSameOnEveryRun.
const Test fractions{.testName = u"Дроби"_s,
                     .tableName = u"math_fractions_7"_s,
                     .score5 = u"9"_s,
                     .score4 = u"7"_s,
                     .score3 = u"5"_s,
                     .score2 = u"0"_s,
                     .classNumber = u"7А"_s,
                     .author = u"иванова"_s};

// The values fill Question by position, and neighbouring members share a type, so two swapped
// arguments would still compile. The order is type, text, score, options, correct answers, left
// column, right column as shown.
Question question(const QString& type, const QString& text, const QString& score,
                  const QStringList& answers, const QStringList& correct,
                  const QStringList& comparable = {}, const QStringList& comparableTo = {}) {
    return {type, text, score, answers, correct, comparable, comparableTo};
}

// The texts must stay distinct, because the tests find a question again by its text. The second
// question lists its correct answers in another order than its options, and the third shows its
// right column in another order than its answers, so a key that merely copies an order is caught.
// One score is written with a decimal comma on purpose.
const QList<Question> questions = {
    question(u"wr"_s, u"Сократите 2/4"_s, u"1"_s, {}, {u"1/2"_s, u"0,5"_s}),
    question(u"ch"_s, u"Какие дроби больше 1/2?"_s, u"2"_s,
             {u"1/3"_s, u"2/3"_s, u"3/4"_s, u"1/4"_s}, {u"3/4"_s, u"2/3"_s}),
    question(u"co"_s, u"Соотнесите дробь и процент"_s, u"3"_s, {},
             {u"50 %"_s, u"25 %"_s, u"10 %"_s}, {u"1/2"_s, u"1/4"_s, u"1/10"_s},
             {u"10 %"_s, u"50 %"_s, u"25 %"_s}),
    question(u"ch"_s, u"Чему равно 1/2 + 1/2?"_s, u"1,5"_s, {u"1"_s, u"2/4"_s, u"1/4"_s}, {u"1"_s}),
    question(u"wr"_s, u"Запишите 0,75 дробью"_s, u"2"_s, {}, {u"3/4"_s}),
};

// An unknown letter gives a text that no question contains, so a wrong key fails in the comparison
// that follows.
QString optionText(const QList<PaperOption>& options, const QString& letter) {
    for (const PaperOption& option : options) {
        if (option.letter == letter)
            return option.text;
    }
    return u"нет такой буквы"_s;
}

} // namespace

class PaperTestTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstVariantIsTheTestAsWritten() {
        const PaperVariant first = paperVariant(fractions, questions, 1);
        QCOMPARE(first.number, 1);
        QCOMPARE(first.questions.size(), questions.size());
        for (qsizetype i = 0; i < questions.size(); ++i) {
            // Printed numbers start at 1, list positions at 0.
            QCOMPARE(first.questions.at(i).number, i + 1);
            QCOMPARE(first.questions.at(i).text, questions.at(i).question);
        }
        const PaperQuestion& choice = first.questions.at(1);
        QCOMPARE(choice.kind, QuestionKind::Choice);
        QCOMPARE(
            choice.options,
            (QList<PaperOption>{
                {u"а"_s, u"1/3"_s}, {u"б"_s, u"2/3"_s}, {u"в"_s, u"3/4"_s}, {u"г"_s, u"1/4"_s}}));
        // The key goes in the letters' order, whatever the order of the correct answers.
        QCOMPARE(answerKeyText(choice), u"б) 2/3; в) 3/4"_s);
        const PaperQuestion& matching = first.questions.at(2);
        QCOMPARE(matching.left, (QStringList{u"1/2"_s, u"1/4"_s, u"1/10"_s}));
        QCOMPARE(
            matching.right,
            (QList<PaperOption>{{u"а"_s, u"10 %"_s}, {u"б"_s, u"50 %"_s}, {u"в"_s, u"25 %"_s}}));
        // The answers to 1/2, 1/4 and 1/10 are 50 %, 25 % and 10 %. In the column as shown these
        // stand at б, в and а, which gives the key.
        QCOMPARE(answerKeyText(matching), u"1 — б, 2 — в, 3 — а"_s);
        QCOMPARE(answerKeyText(first.questions.at(0)), u"1/2 / 0,5"_s);
        // 1 + 2 + 3 + 1.5 + 2 = 9.5, so the «1,5» has to be read with its comma as a fraction.
        QCOMPARE(totalScore(first.questions), 9.5);
    }

    // Here the right column is stored in the order of the answers. Printed like that, the key
    // would be 1 — а, 2 — б, 3 — в and the sheet would give itself away, so even variant 1 has to
    // reorder it.
    void aMatchingShownInTheAnswersOrderIsShuffledEvenAsWritten() {
        const Question aligned = question(u"co"_s, u"Пары"_s, u"1"_s, {}, {u"A"_s, u"B"_s, u"C"_s},
                                          {u"a"_s, u"b"_s, u"c"_s}, {u"A"_s, u"B"_s, u"C"_s});
        const PaperQuestion paper = paperVariant(fractions, {aligned}, 1).questions.at(0);
        QCOMPARE(paper.left, (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        // The letters are Cyrillic, while the left column holds Latin ones. Only the right column
        // moves; the left one was just checked to be as written.
        QVERIFY(paper.correct != (QStringList{u"а"_s, u"б"_s, u"в"_s}));
        // Each left text pairs with its own capital, so toUpper() yields the expected partner
        // whatever order the shuffle chose.
        for (qsizetype i = 0; i < paper.left.size(); ++i)
            QCOMPARE(optionText(paper.right, paper.correct.at(i)), paper.left.at(i).toUpper());
    }

    void everyVariantKeysItsOwnOrder_data() {
        QTest::addColumn<int>("number");
        // Starts at 2, since variant 1 is meant to keep the written order.
        for (int number = 2; number <= maxPaperVariants; ++number)
            QTest::addRow("variant %d", number) << number;
    }
    void everyVariantKeysItsOwnOrder() {
        QFETCH(int, number);
        const PaperVariant variant = paperVariant(fractions, questions, number);
        // Asking twice must give the same variant, or a key made in a second call would not fit
        // the sheet of the first.
        QCOMPARE(variant, paperVariant(fractions, questions, number));
        QCOMPARE(variant.number, number);
        QStringList order;
        for (const PaperQuestion& paper : variant.questions)
            order.append(paper.text);
        QStringList written;
        for (const Question& source : questions)
            written.append(source.question);
        // Must come before the sorting below, which destroys the order. The sorted lists then
        // prove that no question was lost or doubled.
        QVERIFY(order != written);
        std::sort(order.begin(), order.end());
        std::sort(written.begin(), written.end());
        QCOMPARE(order, written);

        for (const PaperQuestion& paper : variant.questions) {
            // The result is dereferenced without a check: the comparison of the sorted texts above
            // has already shown that each one exists in the source.
            const Question& source =
                *std::find_if(questions.begin(), questions.end(),
                              [&](const Question& q) { return q.question == paper.text; });
            QCOMPARE(paper.score, source.score);
            if (paper.kind == QuestionKind::Choice) {
                QCOMPARE(paper.options.size(), source.answers.size());
                // Letters differ from variant to variant, so they are turned back into option
                // texts before comparing. Both lists are sorted because the key follows the
                // letters and the source does not.
                QStringList named;
                for (const QString& letter : paper.correct)
                    named.append(optionText(paper.options, letter));
                QStringList expected = source.correctAnswer;
                std::sort(named.begin(), named.end());
                std::sort(expected.begin(), expected.end());
                QCOMPARE(named, expected);
            } else if (paper.kind == QuestionKind::Matching) {
                for (qsizetype i = 0; i < paper.left.size(); ++i) {
                    // The left column may have moved as well, so the partner is looked up through
                    // the position of the left text in the source, not through i.
                    const qsizetype at = source.comparable.indexOf(paper.left.at(i));
                    QCOMPARE(optionText(paper.right, paper.correct.at(i)),
                             source.correctAnswer.at(at));
                }
            }
        }
        // Another test's variant of the same number is another order.
        Test other = fractions;
        // Nothing but the table name differs, and the variant number is the same, so it is the
        // name that has to change the order.
        other.tableName = u"math_fractions_7b"_s;
        QVERIFY(paperVariant(other, questions, number) != variant);
    }

    void variantsDifferFromEachOther() {
        QList<PaperVariant> variants;
        for (int number = 1; number <= maxPaperVariants; ++number) {
            const PaperVariant variant = paperVariant(fractions, questions, number);
            // Compares the questions and not the whole variants, which would differ by their
            // number alone. Every pair is covered, because each new variant meets all the earlier
            // ones.
            for (const PaperVariant& earlier : std::as_const(variants))
                QVERIFY2(earlier.questions != variant.questions,
                         qPrintable(QString::number(number)));
            variants.append(variant);
        }
    }

    // Of three questions a shuffle keeps the written order one time in six: over a hundred ids
    // and variants, none may print as variant 1 does.
    void noShuffledVariantIsTheTestAsWritten() {
        // Three questions have 3! = 6 orders, so an unchanged order would turn up soon if nothing
        // prevented it. With the five questions above it would be far rarer and could slip
        // through.
        const QList<Question> few(questions.begin(), questions.begin() + 3);
        Test test = fractions;
        for (int id = 0; id < 20; ++id) {
            test.tableName = u"t_%1"_s.arg(id);
            const PaperVariant first = paperVariant(test, few, 1);
            for (int number = 2; number <= maxPaperVariants; ++number) {
                const PaperVariant variant = paperVariant(test, few, number);
                QStringList order;
                for (const PaperQuestion& paper : variant.questions)
                    order.append(paper.text);
                // Only the order of the questions is looked at: shuffled options alone would not
                // be enough to pass.
                QVERIFY2(order != (QStringList{few[0].question, few[1].question, few[2].question}),
                         qPrintable(u"%1, variant %2"_s.arg(test.tableName).arg(number)));
            }
        }
    }

    // The rule depends on nothing of the run: these orders, worked out once, stay.
    void aVariantIsTheSameOnEveryRun() {
        // Unlike the repeated call above, the written-out order also catches a shuffle that is
        // stable within one run but changes between runs or after an edit of the rule. The last
        // question keeps its place here; only the order as a whole has to differ from variant 1.
        const PaperVariant variant = paperVariant(fractions, questions, 2);
        QStringList order;
        for (const PaperQuestion& paper : variant.questions)
            order.append(paper.text);
        QCOMPARE(order, (QStringList{u"Чему равно 1/2 + 1/2?"_s, u"Сократите 2/4"_s,
                                     u"Какие дроби больше 1/2?"_s, u"Соотнесите дробь и процент"_s,
                                     u"Запишите 0,75 дробью"_s}));
        // Found by its text, as it has moved from fourth place to first.
        const PaperQuestion& sum = *std::find_if(
            variant.questions.begin(), variant.questions.end(),
            [](const PaperQuestion& paper) { return paper.text == questions.at(3).question; });
        QStringList options;
        for (const PaperOption& option : sum.options)
            options.append(option.letter + u") "_s + option.text);
        // Letters are given after the shuffle and run а, б, в in the printed order. The correct
        // answer «1» was first as written and is now в.
        QCOMPARE(options, (QStringList{u"а) 1/4"_s, u"б) 2/4"_s, u"в) 1"_s}));
    }

    void aCorrectAnswerThatIsNoOptionStandsAsWritten() {
        // «может быть» is correct but not among the options, so no letter can name it. The key
        // keeps it without one, after the lettered answers, although it was written first.
        const Question odd = question(u"ch"_s, u"Выберите"_s, u"1"_s, {u"да"_s, u"нет"_s},
                                      {u"может быть"_s, u"нет"_s});
        const PaperQuestion paper = paperVariant(fractions, {odd}, 1).questions.at(0);
        QCOMPARE(answerKeyText(paper), u"б) нет; может быть"_s);
        // A type the client does not know prints as a free answer.
        const Question unknown = question(u"xx"_s, u"Что?"_s, u"1"_s, {u"а"_s}, {u"б"_s});
        // The options given with the unknown type do not turn it into a choice.
        QCOMPARE(paperVariant(fractions, {unknown}, 1).questions.at(0).kind,
                 QuestionKind::FreeAnswer);
    }

    void lettersAndScores_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first letter") << optionLetter(0) << u"а"_s;
        QTest::newRow("after е comes ж, no ё") << optionLetter(6) << u"ж"_s;
        QTest::newRow("after и comes к, no й") << optionLetter(9) << u"к"_s;
        // Index 27 is the last of one round: the 33 letters without ё, й, ъ, ы and ь leave 28.
        QTest::newRow("last letter") << optionLetter(27) << u"я"_s;
        // 29 = 28 + 1: the second letter again, with the round added as a number.
        QTest::newRow("second round") << optionLetter(29) << u"б1"_s;
        QTest::newRow("one") << scoreText(u"1"_s) << u"1 балл"_s;
        // The outer spaces are dropped, and 3 takes the form for few.
        QTest::newRow("few") << scoreText(u" 3 "_s) << u"3 балла"_s;
        // Eleven ends in 1 yet does not follow «1 балл», so the last digit alone cannot decide the
        // form.
        QTest::newRow("many") << scoreText(u"11"_s) << u"11 баллов"_s;
        // Point and comma are both read, and the comma is printed. A fraction takes «балла» in
        // either case, as the last row shows for the genitive.
        QTest::newRow("fraction") << scoreText(u"1.5"_s) << u"1,5 балла"_s;
        // Text that is no number comes back unchanged, without a noun.
        QTest::newRow("not a number") << scoreText(u"много"_s) << u"много"_s;
        // After «от»: the thresholds of the key.
        QTest::newRow("from one") << scoreText(u"1"_s, NounCase::Genitive) << u"1 балла"_s;
        // The genitive has two forms where the nominative has three: 4 joins the many here, though
        // it counts as few after no preposition.
        QTest::newRow("from few") << scoreText(u"4"_s, NounCase::Genitive) << u"4 баллов"_s;
        QTest::newRow("from many") << scoreText(u"12"_s, NounCase::Genitive) << u"12 баллов"_s;
        // 21 goes with 1, while 11 and 12 go with the many.
        QTest::newRow("from twenty-one") << scoreText(u"21"_s, NounCase::Genitive) << u"21 балла"_s;
        QTest::newRow("from a fraction")
            << scoreText(u"2,5"_s, NounCase::Genitive) << u"2,5 балла"_s;
    }
    void lettersAndScores() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(PaperTestTest)
#include "test_paper_test.moc"
