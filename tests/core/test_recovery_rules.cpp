// The pure rules under undo, edit and copy: a received question posted again gives back
// its list texts exactly, the namesakes a removal by text takes, and the copy's free id.
#include "recovery.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

class RecoveryRulesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("before and after") << QStringList{u"а"_s, u"б"_s, u"а"_s, u"а"_s}
                                          << qsizetype(2) << QStringList{u"0"_s, u"3"_s};
        QTest::newRow("case differs")
            << QStringList{u"а"_s, u"А"_s} << qsizetype(0) << QStringList{};
        QTest::newRow("row out of range") << QStringList{u"а"_s} << qsizetype(5) << QStringList{};
    }
    void namesakesOfARow() {
        QFETCH(QStringList, texts);
        QFETCH(qsizetype, row);
        QFETCH(QStringList, scores);
        QList<Question> questions;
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
        QTest::newRow("a gap") << QStringList{u"geo"_s, u"geo_2"_s, u"geo_4"_s} << u"geo_3"_s;
        QTest::newRow("run") << QStringList{u"geo"_s, u"geo_2"_s, u"geo_3"_s} << u"geo_4"_s;
        QTest::newRow("others alike")
            << QStringList{u"geo"_s, u"geo_2x"_s, u"GEO_2"_s} << u"geo_2"_s;
    }
    void theCopyTakesTheFirstFreeId() {
        QFETCH(QStringList, shown);
        QFETCH(QString, id);
        QList<Test> tests;
        for (const QString& tableName : shown)
            tests.append(Test{.testName = u"География"_s, .tableName = tableName});
        QCOMPARE(freeCopyTableName(tests.first(), tests), id);
        QCOMPARE(copyTestName(tests.first()), u"География (копия)"_s);
    }
};

QTEST_GUILESS_MAIN(RecoveryRulesTest)
#include "test_recovery_rules.moc"
