// The pure rules under undo, edit and copy: a received question posted again gives back
// its list texts exactly, the namesakes a removal by text takes, the copy's free id, what a
// colleague changed in a test meanwhile and a change of its list made again on top of theirs.
#include "colleague_change.h"
#include "recovery.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A question of its text alone; "2" after the text gives another of the same text.
NewQuestion q(const QString& text, const QString& score = u"1"_s) {
    // Everything but the text and the score is the same for all, so two questions made here differ
    // in nothing else.
    return NewQuestion{.answers = u"а, б"_s,
                       .correctAnswer = u"а"_s,
                       .question = text,
                       .score = score,
                       .type = u"ch"_s};
}

// Builds a list from a short spelling: «АБ'В» gives А, Б with score 2, and В, three questions in
// all. A ' changes the question before it, so it must follow a letter.
QList<NewQuestion> list(const QString& letters) {
    QList<NewQuestion> questions;
    for (const QChar letter : letters) {
        if (letter == u'\'')
            questions.last().score = u"2"_s; // that question edited, its text kept
        else
            questions.append(q(letter));
    }
    return questions;
}

} // namespace

class RecoveryRulesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // These are the texts that splitting and joining could alter: empty pieces, a separator at the
    // end, a comma with no space, a doubled space. What comes back must equal the text received,
    // character for character.
    void aReceivedListTextGoesBackExactly_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << u""_s;
        QTest::newRow("one") << u"Рим"_s;
        QTest::newRow("pieces") << u"Милан, Рим, Неаполь"_s;
        QTest::newRow("empty piece") << u"а, , б"_s;
        QTest::newRow("trailing separator") << u"а, "_s;
        QTest::newRow("comma without space") << u"а,б, в"_s;
        QTest::newRow("double space") << u"а,  б"_s;
        QTest::newRow("separators only") << u", , "_s;
    }
    void aReceivedListTextGoesBackExactly() {
        QFETCH(QString, text);
        // The same text goes into all four list fields, so a field that lost its exact form on the
        // way through questionFromJson and resent shows by itself.
        const Question received = questionFromJson(QJsonObject{
            {u"type"_s, u"co"_s},
            {u"question"_s, u"Вопрос"_s},
            {u"score"_s, u"1"_s},
            {u"answers"_s, text},
            {u"correctAnswer"_s, text},
            {u"comparable"_s, text},
            {u"comparableTo"_s, text},
        });
        const NewQuestion again = resent(received);
        QCOMPARE(again.answers, text);
        QCOMPARE(again.correctAnswer, text);
        QCOMPARE(again.comparable, text);
        QCOMPARE(again.comparableTo, text);
        QCOMPARE(again.question, u"Вопрос"_s);
        QCOMPARE(again.type, u"co"_s);
        QCOMPARE(again.score, u"1"_s);
    }

    void namesakesOfARow_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<qsizetype>("row");
        QTest::addColumn<QStringList>("scores"); // of the namesakes, in list order
        QTest::newRow("alone") << QStringList{u"а"_s, u"б"_s} << qsizetype(0) << QStringList{};
        // Row 2 is «а», and the others with that text are rows 0 and 3; the row itself is left
        // out.
        QTest::newRow("before and after") << QStringList{u"а"_s, u"б"_s, u"а"_s, u"а"_s}
                                          << qsizetype(2) << QStringList{u"0"_s, u"3"_s};
        // Texts are compared exactly, so «А» is no namesake of «а».
        QTest::newRow("case differs")
            << QStringList{u"а"_s, u"А"_s} << qsizetype(0) << QStringList{};
        // A row past the end gives an empty list.
        QTest::newRow("row out of range") << QStringList{u"а"_s} << qsizetype(5) << QStringList{};
    }
    void namesakesOfARow() {
        QFETCH(QStringList, texts);
        QFETCH(qsizetype, row);
        QFETCH(QStringList, scores);
        QList<Question> questions;
        // Each question's score is its own index, which lets the found ones be told apart although
        // their texts are equal.
        for (qsizetype i = 0; i < texts.size(); ++i)
            questions.append(Question{.question = texts.at(i), .score = QString::number(i)});
        QStringList found;
        for (const Question& q : othersWithText(questions, row))
            found.append(q.score);
        QCOMPARE(found, scores);
    }

    void theCopyTakesTheFirstFreeId_data() {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("id");
        QTest::newRow("none taken") << QStringList{u"geo"_s} << u"geo_2"_s;
        // Numbering starts at 2 and takes the lowest free number, so the gap at 3 is used although
        // 4 is taken.
        QTest::newRow("a gap") << QStringList{u"geo"_s, u"geo_2"_s, u"geo_4"_s} << u"geo_3"_s;
        QTest::newRow("run") << QStringList{u"geo"_s, u"geo_2"_s, u"geo_3"_s} << u"geo_4"_s;
        // Only the exact id blocks a number: neither a longer id nor one in other letter case
        // takes geo_2.
        QTest::newRow("others alike")
            << QStringList{u"geo"_s, u"geo_2x"_s, u"GEO_2"_s} << u"geo_2"_s;
    }
    // The first id shown is the test being copied, and it is also in the list of ids taken.
    void theCopyTakesTheFirstFreeId() {
        QFETCH(QStringList, shown);
        QFETCH(QString, id);
        QList<Test> tests;
        for (const QString& tableName : shown)
            tests.append(Test{.testName = u"География"_s, .tableName = tableName});
        QCOMPARE(freeCopyTableName(tests.first(), tests), id);
        QCOMPARE(copyTestName(tests.first()), u"География (копия)"_s);
    }

    // Letters are questions by their text; a ' after one is that question with another score.
    void aColleaguesChangeIsSaidAsTheTeacherSeesIt_data() {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("said");
        QTest::newRow("the same") << u"АБВ"_s << u"АБВ"_s << QString();
        QTest::newRow("none to none") << u""_s << u""_s << QString();
        QTest::newRow("one added") << u"АБ"_s << u"АБВ"_s << u"добавлен вопрос «В»"_s;
        QTest::newRow("one removed") << u"АБВ"_s << u"АВ"_s << u"удалён вопрос «Б»"_s;
        QTest::newRow("the last removed") << u"А"_s << u""_s << u"удалён вопрос «А»"_s;
        // From two on the number is said, and the noun takes its Russian plural form: «2 вопроса»,
        // «5 вопросов».
        QTest::newRow("two added") << u"А"_s << u"АБВ"_s << u"добавлено 2 вопроса: «Б», «В»"_s;
        // At most three questions are named, then «…» stands for the rest.
        QTest::newRow("five added, three named")
            << u""_s << u"АБВГД"_s << u"добавлено 5 вопросов: «А», «Б», «В»…"_s;
        // Copies are counted, not just looked up: Б was there once and is now there twice, so one
        // was added.
        QTest::newRow("a second copy added") << u"АБ"_s << u"АББ"_s << u"добавлен вопрос «Б»"_s;
        // The same text with another score is an edit, not a removal and an addition.
        QTest::newRow("edited") << u"АБВ"_s << u"АБ'В"_s << u"изменён вопрос «Б»"_s;
        // The parts are joined by «; », with additions first.
        QTest::newRow("edited and one added")
            << u"АБ"_s << u"А'БВ"_s << u"добавлен вопрос «В»; изменён вопрос «А»"_s;
        QTest::newRow("added and removed")
            << u"АБ"_s << u"АВ"_s << u"добавлен вопрос «В»; удалён вопрос «Б»"_s;
        // The same three questions are held, none of them edited, so only their order is left to
        // tell.
        QTest::newRow("moved") << u"АБВ"_s << u"ВАБ"_s << u"изменён порядок вопросов"_s;
    }
    void aColleaguesChangeIsSaidAsTheTeacherSeesIt() {
        QFETCH(QString, opened);
        QFETCH(QString, held);
        QFETCH(QString, said);
        QCOMPARE(changeMeanwhile(list(opened), list(held)), said);
    }

    // The teacher's change from `opened` to `wanted`, made again on the test as a colleague
    // left it (`held`): neither change is lost, and nothing either of them removed comes back.
    void aChangeIsMadeAgainOnTopOfAColleagues_data() {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("result");
        // The teacher changed only Б, so Б' takes its place in the colleague's list and their Г
        // stays at the end.
        QTest::newRow("edit, one added at the end")
            << u"АБВ"_s << u"АБ'В"_s << u"АБВГ"_s << u"АБ'ВГ"_s;
        // В is still in `wanted`, but the teacher did not add it there, so the colleague's removal
        // of it stands.
        QTest::newRow("edit, one below removed") << u"АБВ"_s << u"АБ'В"_s << u"АБ"_s << u"АБ'"_s;
        QTest::newRow("edit, one above edited") << u"АБВ"_s << u"АБ'В"_s << u"А'БВ"_s << u"А'Б'В"_s;
        // The removed question was the very one edited: the edited Б' is kept, after А.
        QTest::newRow("edit of a question they removed")
            << u"АБ"_s << u"АБ'"_s << u"А"_s << u"АБ'"_s;
        // The teacher's order applies to the questions they had seen; Г, unknown to them, follows
        // after.
        QTest::newRow("order, one added") << u"АБВ"_s << u"ВБА"_s << u"АБВГ"_s << u"ВБАГ"_s;
        // With В gone, the two that are left keep their order from `wanted`, Б before А.
        QTest::newRow("order, a moved one removed") << u"АБВ"_s << u"ВБА"_s << u"АБ"_s << u"БА"_s;
        // When `held` equals `opened`, the result is simply `wanted`.
        QTest::newRow("nothing changed by them") << u"АБ"_s << u"БА"_s << u"АБ"_s << u"БА"_s;
    }
    void aChangeIsMadeAgainOnTopOfAColleagues() {
        QFETCH(QString, opened);
        QFETCH(QString, wanted);
        QFETCH(QString, held);
        QFETCH(QString, result);
        // Whole questions are compared in order, so a lost edit shows by its score as surely as a
        // lost or misplaced question.
        QCOMPARE(changeOnto(list(opened), list(wanted), list(held)), list(result));
    }
};

QTEST_GUILESS_MAIN(RecoveryRulesTest)
#include "test_recovery_rules.moc"
