// The pupil preview's key: which answers are right, and the score and grade a set of answers
// earns by a test's thresholds.
#include "pupil_check.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The four list fields are given as one comma-separated text each and split by splitListText, so a
// case reads the way a test's stored texts do; score stays text.
Question question(const QString& type, const QString& text, const QString& score,
                  const QString& answers, const QString& correct, const QString& comparable = {},
                  const QString& comparableTo = {}) {
    return Question{.type = type,
                    .question = text,
                    .score = score,
                    .answers = splitListText(answers),
                    .correctAnswer = splitListText(correct),
                    .comparable = splitListText(comparable),
                    .comparableTo = splitListText(comparableTo)};
}

// The demo's «столицы европы»: 1 + 2 + 3 points, «5» from 6, «4» from 5, «3» from 3.
const Test capitals{.testName = u"столицы европы"_s,
                    .tableName = u"geo_capitals_5a"_s,
                    .score5 = u"6"_s,
                    .score4 = u"5"_s,
                    .score3 = u"3"_s,
                    .score2 = u"0"_s,
                    .classNumber = u"5А"_s,
                    .author = u"иванова мария петровна"_s};
// Answers are matched to these questions by position, and answerRight_data takes the matching at
// index 2, so the order here matters. In that matching, correctAnswer holds the right item for
// each left item in turn (Германия with Берлин), while comparableTo is only the right column as it
// is shown, in another order.
const QList<Question> capitalsQuestions = {
    question(u"wr"_s, u"Какой город является столицей Франции?"_s, u"1"_s, u""_s, u"Париж"_s),
    question(u"ch"_s, u"Выберите столицу Италии"_s, u"2"_s, u"Милан, Рим, Неаполь, Турин"_s,
             u"Рим"_s),
    question(u"co"_s, u"Соотнесите страну и её столицу"_s, u"3"_s, u""_s,
             u"Берлин, Мадрид, Варшава"_s, u"Германия, Испания, Польша"_s,
             u"Мадрид, Варшава, Берлин"_s),
};

// Each of these three helpers sets one field and leaves the others at their defaults, so an answer
// carries only the part its type of question uses.
PupilAnswer typed(const QString& text) {
    return {.typed = text};
}
PupilAnswer chosen(const QStringList& options) {
    return {.chosen = options};
}
PupilAnswer matched(const QStringList& right) {
    return {.matched = right};
}

} // namespace

// The data tables carry these types through Qt's metatype system. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Question)
Q_DECLARE_METATYPE(PupilAnswer)
Q_DECLARE_METATYPE(Test)

class PupilCheckTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answerRight_data() {
        QTest::addColumn<Question>("question");
        QTest::addColumn<PupilAnswer>("answer");
        QTest::addColumn<bool>("right");
        // The key splits into two accepted answers, and typing either one is enough: «ель» alone
        // is right.
        const Question free = question(u"wr"_s, u"Назовите"_s, u"1"_s, u""_s, u"Ёлка, ель"_s);
        QTest::newRow("typed as the key") << free << typed(u"ель"_s) << true;
        // Case, outer spaces and ё against е are all evened out before comparing, so this equals
        // «Ёлка».
        QTest::newRow("typed in capitals, ё as е, spaced") << free << typed(u"  ЕЛКА "_s) << true;
        QTest::newRow("typed otherwise") << free << typed(u"сосна"_s) << false;
        // The whole answer is compared, so a beginning of «ель» earns nothing.
        QTest::newRow("part of the key") << free << typed(u"ел"_s) << false;
        QTest::newRow("nothing typed") << free << typed(u"  "_s) << false;
        const Question spaced = question(u"wr"_s, u"Решите"_s, u"1"_s, u""_s, u"ни одного корня"_s);
        // A run of spaces or a tab between words counts as one space.
        QTest::newRow("words spaced otherwise") << spaced << typed(u"ни  одного\tкорня"_s) << true;

        // A choice is right only when the ticked options are exactly the correct ones, in whatever
        // order. Too few, too many or none is wrong, with no share of the points for a part.
        const Question nouns = question(u"ch"_s, u"Существительные"_s, u"2"_s,
                                        u"стол, синий, радость, петь"_s, u"стол, радость"_s);
        QTest::newRow("both correct options, any order")
            << nouns << chosen({u"радость"_s, u"стол"_s}) << true;
        QTest::newRow("one of two") << nouns << chosen({u"стол"_s}) << false;
        QTest::newRow("a wrong one besides")
            << nouns << chosen({u"стол"_s, u"радость"_s, u"петь"_s}) << false;
        QTest::newRow("none ticked") << nouns << chosen({}) << false;

        const Question& pairs = capitalsQuestions.at(2);
        QTest::newRow("every pair")
            << pairs << matched({u"Берлин"_s, u"Мадрид"_s, u"Варшава"_s}) << true;
        QTest::newRow("two swapped")
            << pairs << matched({u"Мадрид"_s, u"Берлин"_s, u"Варшава"_s}) << false;
        // The empty string holds the second row's place; without it «Варшава» would move up to
        // Испания and the case would test something else.
        QTest::newRow("one not picked")
            << pairs << matched({u"Берлин"_s, u""_s, u"Варшава"_s}) << false;
        // This is comparableTo as it stands, which must not be mistaken for the key.
        QTest::newRow("in the right column's order")
            << pairs << matched({u"Мадрид"_s, u"Варшава"_s, u"Берлин"_s}) << false;
    }
    void answerRight() {
        QFETCH(Question, question);
        QFETCH(PupilAnswer, answer);
        QFETCH(bool, right);
        QCOMPARE(pupilAnswerRight(question, answer), right);
    }

    // Each list is read by position against capitalsQuestions: std::nullopt marks a question left
    // unanswered, and a list may end before the questions do.
    void result_data() {
        QTest::addColumn<QList<std::optional<PupilAnswer>>>("answers");
        QTest::addColumn<double>("score");
        QTest::addColumn<qsizetype>("right");
        QTest::addColumn<std::optional<int>>("grade");
        // One right answer per question, shared by the rows below. The local `capitals` is an
        // answer and hides the test of the same name inside this method only.
        const PupilAnswer paris = typed(u"париж"_s), rome = chosen({u"Рим"_s}),
                          capitals = matched({u"Берлин"_s, u"Мадрид"_s, u"Варшава"_s});
        QTest::newRow("all right") << QList<std::optional<PupilAnswer>>{paris, rome, capitals}
                                   << 6.0 << qsizetype(3) << std::optional(5);
        // 0 + 2 + 3 = 5 points, short of the 6 for «5» but exactly the 5 for «4».
        QTest::newRow("the first wrong: 5 points, «4»")
            << QList<std::optional<PupilAnswer>>{typed(u"Лион"_s), rome, capitals} << 5.0
            << qsizetype(2) << std::optional(4);
        QTest::newRow("the matching alone: 3 points, «3»")
            << QList<std::optional<PupilAnswer>>{std::nullopt, chosen({u"Милан"_s}), capitals}
            << 3.0 << qsizetype(1) << std::optional(3);
        // The same 3 points as the row above from two right answers instead of one: the grade
        // follows the points, not the number of right answers.
        QTest::newRow("the first two: 3 points, «3»")
            << QList<std::optional<PupilAnswer>>{paris, rome, std::nullopt} << 3.0 << qsizetype(2)
            << std::optional(3);
        // Two entries for three questions: the missing third counts as unanswered. 2 points are
        // below the 3 for «3».
        QTest::newRow("the choice alone: «2»")
            << QList<std::optional<PupilAnswer>>{std::nullopt, rome} << 2.0 << qsizetype(1)
            << std::optional(2);
        // No answers still give a grade, as 0 points reach the «2» threshold of 0.
        QTest::newRow("nothing answered")
            << QList<std::optional<PupilAnswer>>{} << 0.0 << qsizetype(0) << std::optional(2);
    }
    void result() {
        QFETCH(QList<std::optional<PupilAnswer>>, answers);
        QFETCH(double, score);
        QFETCH(qsizetype, right);
        QFETCH(std::optional<int>, grade);
        const PupilResult result = pupilResult(capitals, capitalsQuestions, answers);
        QCOMPARE(result.score, score);
        // The total sums every question's points, 1 + 2 + 3, whatever was answered, so it is the
        // same for each row.
        QCOMPARE(result.total, 6.0);
        QCOMPARE(result.right, right);
        QCOMPARE(result.grade, grade);
    }

    void grade_data() {
        QTest::addColumn<Test>("test");
        QTest::addColumn<double>("score");
        QTest::addColumn<std::optional<int>>("grade");
        // A copy with two thresholds changed; «3» from 3 and «2» from 0 stay as in capitals.
        Test fractions = capitals;
        fractions.score5 = u"4,5"_s;
        fractions.score4 = u"3.5"_s;
        QTest::newRow("a threshold reached exactly") << capitals << 5.0 << std::optional(4);
        // The score is not rounded: 4.5 stays below the 5 for «4» and falls to «3».
        QTest::newRow("just below it") << capitals << 4.5 << std::optional(3);
        // Both a comma and a point are read as the decimal mark. 4.5 reaches «4,5» exactly, so the
        // grade is 5.
        QTest::newRow("fractional thresholds, either mark") << fractions << 4.5 << std::optional(5);
        QTest::newRow("below «3»") << fractions << 2.0 << std::optional(2);
        // With no threshold that reads as a number there is no grade at all, which is an empty
        // optional and not a «2».
        Test unread = capitals;
        unread.score5 = unread.score4 = unread.score3 = unread.score2 = u"—"_s;
        QTest::newRow("no threshold a number") << unread << 6.0 << std::optional<int>();
        // Thresholds that are not numbers are passed over: 6 points reach the only readable one, 2
        // for «4», and do not rise to «5».
        Test partly = unread;
        partly.score4 = u"2"_s;
        QTest::newRow("one threshold a number") << partly << 6.0 << std::optional(4);
    }
    void grade() {
        QFETCH(Test, test);
        QFETCH(double, score);
        QFETCH(std::optional<int>, grade);
        QCOMPARE(gradeForScore(test, score), grade);
    }
};

// These checks need no window, so the main runs them under a QCoreApplication. The .moc include
// below is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(PupilCheckTest)
#include "test_pupil_check.moc"
