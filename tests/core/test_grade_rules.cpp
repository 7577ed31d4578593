// The pure rules of the grades tools: which rows a filter keeps, the orders of the
// rows under the Russian collation, the statistics figures and the plural forms.
#include "grade_filter.h"
#include "grade_order.h"
#include "grade_statistics.h"
#include "russian_plural.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Takes the texts in the order user, class, test, grade; since all four are strings, two swapped
// arguments still compile and only show up as a failed comparison.
GradeRowTexts row(const QString& user, const QString& classText, const QString& test,
                  const QString& grade) {
    return {user, classText, test, grade};
}

// The users of the rows at the given indices.
QStringList users(const QList<GradeRowTexts>& rows, const QList<qsizetype>& indices) {
    // Keeps the order and the repeats of `indices`, so comparing the result checks the sequence as
    // well as the selection. Each index must lie within `rows`.
    QStringList result;
    for (const qsizetype index : indices)
        result.append(rows.at(index).user);
    return result;
}

// The rows overlap on purpose: "7А" is a class in two rows but part of a user name in the last,
// "дроби" occurs in three test names, and "4" is a whole grade in one row and part of "45" in
// another. Changing a text can alter several expected lists in filter_data().
const QList<GradeRowTexts> filterRows = {
    row(u"Пётр Ёлкин"_s, u"7А"_s, u"Дроби и проценты"_s, u"5"_s),
    row(u"Анна Белова"_s, u"7А"_s, u"Слова"_s, u"4"_s),
    row(u"Олег Сидоров"_s, u"7Б"_s, u"Простые дроби"_s, u"3"_s),
    row(u"Мария Ким"_s, u"10А"_s, u"Дроби"_s, u"зачёт"_s),
    row(u"Иван 7А"_s, u"8В"_s, u"Химия"_s, u"45"_s),
};

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in `_data`, and
// a slot without such a partner once.
class GradeRulesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kept");
        // Blanks alone give no word to look for, so no row can fail and all five stay.
        QTest::newRow("empty keeps all")
            << u"  "_s
            << QStringList{u"Пётр Ёлкин"_s, u"Анна Белова"_s, u"Олег Сидоров"_s, u"Мария Ким"_s,
                           u"Иван 7А"_s};
        // Each word may be found in a different text of the row. Анна has the class but not the
        // test, Олег the test but another class, and Иван has "7А" in his name but "Химия" as the
        // test, which leaves Пётр.
        QTest::newRow("class and test words") << u"7а дроби"_s << QStringList{u"Пётр Ёлкин"_s};
        QTest::newRow("any case, many spaces")
            << u"  ДРОБИ\t  "_s << QStringList{u"Пётр Ёлкин"_s, u"Олег Сидоров"_s, u"Мария Ким"_s};
        QTest::newRow("е finds ё") << u"елкин"_s << QStringList{u"Пётр Ёлкин"_s};
        QTest::newRow("ё finds е in text") << u"бёлова"_s << QStringList{u"Анна Белова"_s};
        QTest::newRow("grade") << u"зачет"_s << QStringList{u"Мария Ким"_s};
        // Grades are searched as text, not compared as numbers, so "4" also finds "45".
        QTest::newRow("part of a grade") << u"4"_s << QStringList{u"Анна Белова"_s, u"Иван 7А"_s};
        QTest::newRow("class inside a name counts")
            << u"7а"_s << QStringList{u"Пётр Ёлкин"_s, u"Анна Белова"_s, u"Иван 7А"_s};
        // The first row has class "7А" and test "Дроби и проценты"; texts joined without a
        // separator would wrongly match here.
        QTest::newRow("a word does not span two texts") << u"7адроби"_s << QStringList{};
        QTest::newRow("every word must occur") << u"дроби химия"_s << QStringList{};
        QTest::newRow("a word inside a text") << u"0а"_s << QStringList{u"Мария Ким"_s};
        // The "a" typed here is Latin. It stands for the Cyrillic letter in the class alone, so
        // Иван, whose name holds "7А", is missing here although the Cyrillic "7а" above finds him.
        QTest::newRow("Latin look-alikes of a class")
            << u"7a"_s << QStringList{u"Пётр Ёлкин"_s, u"Анна Белова"_s};
        QTest::newRow("capital look-alikes") << u"8B"_s << QStringList{u"Иван 7А"_s};
        QTest::newRow("look-alikes with other words")
            << u"10A дроби"_s << QStringList{u"Мария Ким"_s};
        // Мария Ким is in 10А, and neither row of class 7А contains "ким", so no single row
        // satisfies both words.
        QTest::newRow("look-alikes only in the class") << u"7a ким"_s << QStringList{};
        QTest::newRow("a Latin letter of its own finds no class") << u"7d"_s << QStringList{};
    }
    void filter() {
        QFETCH(QString, text);
        QFETCH(QStringList, kept);
        const GradeFilterIndex index(filterRows);
        // keep() narrows a list of candidate indices; passing every index in row order tests the
        // words alone, apart from any sorting.
        QList<qsizetype> all;
        for (qsizetype i = 0; i < filterRows.size(); ++i)
            all.append(i);
        QCOMPARE(users(filterRows, index.keep(all, gradeFilterWords(text))), kept);
    }

    void filterKeepsTheCandidatesOrder() {
        const GradeFilterIndex index(filterRows);
        // All three candidates match "дроби", so only their order is at stake: a filter that
        // walked the rows itself would return 0, 2, 3 and undo a sort made before it. The
        // parentheses around the expected list stop the macro from splitting it at its commas.
        QCOMPARE(index.keep({3, 2, 0}, gradeFilterWords(u"дроби"_s)), (QList<qsizetype>{3, 2, 0}));
    }

    // The expected names refer to the six rows in order(). Ties show that sorting is stable: ёж,
    // Егор and Ежов share the test "Дроби" and stay in received order. By grade, "10" comes before
    // "4", which a comparison as text would reverse.
    void order_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("users");
        QTest::newRow("received") << int(GradeOrder::Received)
                                  << QStringList{u"ёж"_s,   u"Яна"_s,   u"Егор"_s,
                                                 u"анна"_s, u"Борис"_s, u"Ежов"_s};
        // Case does not split the alphabet; "ё" sorts with "е", before "ж".
        QTest::newRow("pupil") << int(GradeOrder::Pupil)
                               << QStringList{u"анна"_s, u"Борис"_s, u"Егор"_s,
                                              u"ёж"_s,   u"Ежов"_s,  u"Яна"_s};
        // Numbers in class names in numeric order; equal classes keep the server's order.
        QTest::newRow("class") << int(GradeOrder::Class)
                               << QStringList{u"Яна"_s,  u"Борис"_s, u"ёж"_s,
                                              u"анна"_s, u"Ежов"_s,  u"Егор"_s};
        QTest::newRow("test") << int(GradeOrder::Test)
                              << QStringList{u"Борис"_s, u"ёж"_s,  u"Егор"_s,
                                             u"Ежов"_s,  u"Яна"_s, u"анна"_s};
        // Best first: whole numbers from the highest, then other texts.
        QTest::newRow("grade") << int(GradeOrder::Grade)
                               << QStringList{u"Егор"_s, u"ёж"_s,    u"Ежов"_s,
                                              u"Яна"_s,  u"Борис"_s, u"анна"_s};
    }
    void order() {
        QFETCH(int, order);
        // This local hides the helper function of the same name, hence the `::users` in the
        // comparison below.
        QFETCH(QStringList, users);
        const QList<GradeRowTexts> rows = {
            row(u"ёж"_s, u"5Б"_s, u"Дроби"_s, u"4"_s),
            row(u"Яна"_s, u"5А"_s, u"Слова"_s, u"2"_s),
            row(u"Егор"_s, u"11А"_s, u"Дроби"_s, u"10"_s),
            row(u"анна"_s, u"5Б"_s, u"Химия"_s, u"зачёт"_s),
            row(u"Борис"_s, u"5А"_s, u"Алгебра"_s, u"2"_s),
            row(u"Ежов"_s, u"10Б"_s, u"Дроби"_s, u"4"_s),
        };
        QCOMPARE(::users(rows, gradeRowOrder(rows, GradeOrder(order))), users);
    }

    // A pupil is told apart by name and class together: Аня of 5А and Аня of 6Б are two, while
    // Аня's two tries in 5А are one. "4,5" counts among the others yet enters the mean as 4.5;
    // "зачёт" counts among the others and stays out of the mean.
    void statistics() {
        const QList<GradeRowTexts> rows = {
            row(u"Аня"_s, u"5А"_s, u"Дроби"_s, u"5"_s),
            row(u"Боря"_s, u"5А"_s, u"Слова"_s, u"3"_s),
            row(u"Боря"_s, u"5А"_s, u"Дроби"_s, u"4"_s),
            row(u"Аня"_s, u"5А"_s, u"Дроби"_s,
                u"5"_s), // a second try counts as a grade, not a pupil
            row(u"Аня"_s, u"6Б"_s, u"Дроби"_s, u"зачёт"_s),
            row(u"Вера"_s, u"5А"_s, u"Слова"_s, u"2"_s),
            row(u"Гена"_s, u"5А"_s, u"Слова"_s, u"4,5"_s),
        };
        const GradeStatistics statistics = gradeStatistics(rows);
        // A failed QCOMPARE leaves the slot, so the indexing below is reached only with both
        // entries present.
        QCOMPARE(statistics.tests.size(), 2);
        QCOMPARE(statistics.tests[0].testName, u"Дроби"_s);
        // 5 + 4 + 5 = 14 over three numeric grades; the fourth row, "зачёт", is not in the
        // divisor.
        QCOMPARE(statistics.tests[0].figures, (GradeFigures{.fives = 2,
                                                            .fours = 1,
                                                            .threes = 0,
                                                            .twos = 0,
                                                            .others = 1,
                                                            .pupils = 3,
                                                            .mean = 14.0 / 3}));
        QCOMPARE(statistics.tests[1].testName, u"Слова"_s);
        QCOMPARE(statistics.tests[1].figures, (GradeFigures{.fives = 0,
                                                            .fours = 0,
                                                            .threes = 1,
                                                            .twos = 1,
                                                            .others = 1,
                                                            .pupils = 3,
                                                            .mean = 9.5 / 3}));
        // Pupils are counted anew over all rows, not added up: Боря took both tests, so 3 and 3
        // give 5. The mean likewise comes from the grades, 14 + 9.5 = 23.5 over six.
        QCOMPARE(statistics.all, (GradeFigures{.fives = 2,
                                               .fours = 1,
                                               .threes = 1,
                                               .twos = 1,
                                               .others = 2,
                                               .pupils = 5,
                                               .mean = 23.5 / 6}));
        // The share is taken of all seven grades, including the one without a number that the mean
        // leaves out.
        QCOMPARE(statistics.all.share(statistics.all.fives), 2.0 / 7);

        // With no numeric grade the mean is absent rather than 0, which would read as a real
        // result. With no rows at all, a share is 0 instead of a division by zero.
        const GradeStatistics none = gradeStatistics({row(u"А"_s, u"5А"_s, u"Т"_s, u"н/я"_s)});
        QCOMPARE(none.all.mean, std::nullopt);
        QCOMPARE(gradeStatistics({}).all.share(0), 0.0);
    }

    // The last digit picks the form unless the last two are 11 to 14: 21 takes "строка" like 1,
    // but 11 and 111 take "строк", and 12 and 14 do not follow 2 and 4.
    void plural_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        for (const auto& [count, text] :
             QList<std::pair<qint64, QString>>{{0, u"0 строк"_s},
                                               {1, u"1 строка"_s},
                                               {2, u"2 строки"_s},
                                               {4, u"4 строки"_s},
                                               {5, u"5 строк"_s},
                                               {11, u"11 строк"_s},
                                               {12, u"12 строк"_s},
                                               {14, u"14 строк"_s},
                                               {21, u"21 строка"_s},
                                               {22, u"22 строки"_s},
                                               {111, u"111 строк"_s},
                                               {100001, u"100001 строка"_s}})
            QTest::newRow(qPrintable(text)) << count << text;
    }
    void plural() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        // The forms are passed in the order for 1, for 2 to 4, and for the rest.
        QCOMPARE(russianCount(count, u"строка"_s, u"строки"_s, u"строк"_s), text);
    }

    // The counted nouns in the cases the screens use them in: a form or a case mixed up shows.
    void countedNouns_data() {
        QTest::addColumn<QString>("counted");
        QTest::addColumn<QString>("text");
        // Hides the file's row() helper within this slot. One literal serves as both the row's
        // name and the expected text, so the two cannot drift apart.
        const auto row = [](const QString& counted, const char* text) {
            QTest::newRow(text) << counted << QString::fromUtf8(text);
        };
        row(countOf(1, Noun::Test), "1 тест");
        row(countOf(3, Noun::Question), "3 вопроса");
        // The genitive changes the choice of form: 21 takes "теста" where the nominative has
        // "тест", and 3 below takes "вопросов" instead of "вопроса".
        row(countOf(21, Noun::Test, NounCase::Genitive), "21 теста");
        row(countOf(3, Noun::Question, NounCase::Genitive), "3 вопросов");
        row(countOf(1, Noun::Grade), "1 оценка");
        row(countOf(2, Noun::Pupil), "2 ученика");
        row(countOf(5, Noun::Row), "5 строк");
        row(countOf(4, Noun::Variant), "4 варианта");
        // For these feminine nouns the accusative differs from the nominative after 1: "минуту"
        // here, and "оценку" below against "оценка" above.
        row(countOf(1, Noun::Minute, NounCase::Accusative), "1 минуту");
        row(countOf(1, Noun::Grade, NounCase::Accusative), "1 оценку");
    }
    void countedNouns() {
        QFETCH(QString, counted);
        QFETCH(QString, text);
        QCOMPARE(counted, text);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(GradeRulesTest)
#include "test_grade_rules.moc"
