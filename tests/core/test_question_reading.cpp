// Which questions a search of every test finds: each word in the text or in an item of a list.
#include "grade_filter.h"
#include "question_reading.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The score is fixed, since the search cases differ only in the type, the text and the lists.
Question question(const QString& type, const QString& text, const QString& answers,
                  const QString& correct, const QString& comparable = {},
                  const QString& comparableTo = {}) {
    return Question{.type = type,
                    .question = text,
                    .score = u"1"_s,
                    .answers = splitListText(answers),
                    .correctAnswer = splitListText(correct),
                    .comparable = splitListText(comparable),
                    .comparableTo = splitListText(comparableTo)};
}

// The `found` column names these questions by index, so a new one belongs at the end, and its
// words must not match the searches below. «Прага» is a fourth right item with no left item, so it
// stands in comparableTo alone.
const QList<Question> questions = {
    question(u"wr"_s, u"Какой город является столицей Франции?"_s, u""_s, u"Париж"_s),
    question(u"ch"_s, u"Выберите столицу Италии"_s, u"Милан, Рим, Неаполь, Турин"_s, u"Рим"_s),
    question(u"co"_s, u"Соотнесите страну и её столицу"_s, u""_s, u"Берлин, Мадрид, Варшава"_s,
             u"Германия, Испания, Польша"_s, u"Мадрид, Варшава, Берлин, Прага"_s),
    question(u"ch"_s, u"Где живёт белый медведь?"_s, u"тундра, арктическая пустыня"_s,
             u"арктическая пустыня"_s),
};

} // namespace

class QuestionReadingTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matching_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<qsizetype>>("found");
        // A space gives no words to look for, so no question is ruled out.
        QTest::newRow("nothing typed finds every question")
            << u" "_s << QList<qsizetype>{0, 1, 2, 3};
        QTest::newRow("a word of a text") << u"франции"_s << QList<qsizetype>{0};
        QTest::newRow("an option of a choice, in capitals") << u"НЕАПОЛЬ"_s << QList<qsizetype>{1};
        QTest::newRow("a correct answer") << u"париж"_s << QList<qsizetype>{0};
        QTest::newRow("a left item of a matching") << u"испания"_s << QList<qsizetype>{2};
        // The word is in both correctAnswer and comparableTo, yet the question is listed once.
        QTest::newRow("a right item, in two lists") << u"варшава"_s << QList<qsizetype>{2};
        QTest::newRow("a right item paired with none") << u"прага"_s << QList<qsizetype>{2};
        // Only «её» in the third text fits, once ё is taken as е.
        QTest::newRow("е finds ё") << u"ее"_s << QList<qsizetype>{2};
        QTest::newRow("ё finds ё, with another word") << u"живёт медведь"_s << QList<qsizetype>{3};
        // Each word may be found in a different place: «италии» is in the text, «турин» among the
        // options.
        QTest::newRow("the words from the text and an option")
            << u"италии турин"_s << QList<qsizetype>{1};
        QTest::newRow("part of a word, in several") << u"столиц"_s << QList<qsizetype>{0, 1, 2};
        // Every item is searched by itself. Were the items joined into one string, this and the
        // next two rows could find the second question.
        QTest::newRow("not across two options") << u"миланрим"_s << QList<qsizetype>{};
        QTest::newRow("not across the text and an option")
            << u"италиимилан"_s << QList<qsizetype>{};
        QTest::newRow("nor the list's own separator") << u"милан,"_s << QList<qsizetype>{};
        QTest::newRow("a phrase within an option, two words")
            << u"арктическая пустыня"_s << QList<qsizetype>{3};
    }
    // The typed text goes through gradeFilterWords first, as matchingQuestions takes words already
    // split. The indexes are compared in order, so they must come in the order of the list.
    void matching() {
        QFETCH(QString, typed);
        QFETCH(QList<qsizetype>, found);
        QCOMPARE(matchingQuestions(questions, gradeFilterWords(typed)), found);
    }
};

QTEST_GUILESS_MAIN(QuestionReadingTest)
#include "test_question_reading.moc"
