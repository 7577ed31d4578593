// Which tests the tests filter keeps, and when a keystroke may search only the tests shown.
#include "grade_filter.h"
#include "test_filter.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The marks are alike in all the tests, so only the name, the id, the author and the class can
// tell one from another.
Test test(const QString& name, const QString& table, const QString& author,
          const QString& classNumber) {
    return Test{.testName = name,
                .tableName = table,
                .score5 = u"5"_s,
                .score4 = u"4"_s,
                .score3 = u"3"_s,
                .score2 = u"0"_s,
                .classNumber = classNumber,
                .author = author};
}

// The filter answers with positions in this list, so the order is part of the tests: 0 geo, 1 rus,
// 2 phys, 3 math. The ids are in Latin letters and the classes in Cyrillic, which is what the
// look-alike rows rely on.
const QList<Test> tests = {
    test(u"столицы европы"_s, u"geo_capitals_5a"_s, u"иванова мария петровна"_s, u"5А"_s),
    test(u"Части речи"_s, u"rus_parts_7b"_s, u"Петрова Анна"_s, u"7Б"_s),
    test(u"Ёмкость и объём"_s, u"phys_volume_8"_s, u"Фёдоров Пётр"_s, u"8В"_s),
    test(u"дроби 5"_s, u"math_10a"_s, u"смирнов олег"_s, u"10А"_s),
};

// Gives ids in place of positions, in the order kept, so a failed comparison names the tests and a
// changed order is noticed.
QStringList tables(const QList<qsizetype>& kept) {
    QStringList result;
    for (const qsizetype index : kept)
        result.append(tests.at(index).tableName);
    return result;
}

} // namespace

class TestFilterTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keep_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("kept");
        // Blanks alone give no words, and a filter without words leaves nothing out.
        QTest::newRow("nothing typed keeps all")
            << u" \t "_s
            << QStringList{u"geo_capitals_5a"_s, u"rus_parts_7b"_s, u"phys_volume_8"_s,
                           u"math_10a"_s};
        QTest::newRow("name") << u"речи"_s << QStringList{u"rus_parts_7b"_s};
        QTest::newRow("id") << u"CAPITALS"_s << QStringList{u"geo_capitals_5a"_s};
        // Found inside a longer word: in the patronymic петровна of one author and the surname
        // Петрова of another.
        QTest::newRow("author") << u"петров"_s
                                << QStringList{u"geo_capitals_5a"_s, u"rus_parts_7b"_s};
        QTest::newRow("class, any case") << u"8в"_s << QStringList{u"phys_volume_8"_s};
        QTest::newRow("е finds ё") << u"емкость федоров"_s << QStringList{u"phys_volume_8"_s};
        QTest::newRow("ё finds е") << u"Пётрова"_s << QStringList{u"rus_parts_7b"_s};
        // The class, the author and the name give one word each, in an order unlike that of the
        // fields, and the double space adds no empty word.
        QTest::newRow("words from different texts")
            << u"10а  смирнов дроби"_s << QStringList{u"math_10a"_s};
        QTest::newRow("Cyrillic а in the class") << u"5а"_s << QStringList{u"geo_capitals_5a"_s};
        QTest::newRow("Latin a in the ids") << u"0A"_s << QStringList{u"math_10a"_s};
        QTest::newRow("every word must occur") << u"дроби речи"_s << QStringList{};
        // The name ends in 5 and the id begins with math, so searching the texts run together with
        // nothing between them would find this word.
        QTest::newRow("a word does not span two texts") << u"5math"_s << QStringList{};
        QTest::newRow("nor the end of one and the start of the next")
            << u"европыgeo"_s << QStringList{};
        QTest::newRow("a word inside a class") << u"0а"_s << QStringList{u"math_10a"_s};
        // The typed B is Latin and the class 8В is Cyrillic. The next row has a small b, which
        // counts as its capital does, beside a word searched as typed.
        QTest::newRow("Latin look-alike of the class")
            << u"8B"_s << QStringList{u"phys_volume_8"_s};
        QTest::newRow("look-alikes read Cyrillic in the class alone")
            << u"8b фёдоров"_s << QStringList{u"phys_volume_8"_s};
        QTest::newRow("no look-alike for other letters") << u"7r"_s << QStringList{};
    }
    void keep() {
        QFETCH(QString, text);
        QFETCH(QStringList, kept);
        const TestFilterIndex index(tests);
        QCOMPARE(tables(index.keep(gradeFilterWords(text))), kept);
    }

    // The candidates given are searched, in their own order, and none other.
    void keepsCandidatesInTheirOrder() {
        const TestFilterIndex index(tests);
        // The result follows 3, 1, 0 as given and is not sorted back into the order of the list.
        QCOMPARE(tables(index.keep({3, 1, 0}, gradeFilterWords(u"а"_s))),
                 (QStringList{u"math_10a"_s, u"rus_parts_7b"_s, u"geo_capitals_5a"_s}));
        // An empty list of candidates means no tests, while an empty list of words means no
        // condition: keep({}) with words alone keeps all the tests.
        QCOMPARE(index.keep({}, gradeFilterWords(u"а"_s)), QList<qsizetype>{});
        QCOMPARE(TestFilterIndex().keep(gradeFilterWords(u"а"_s)), QList<qsizetype>{});
    }

    // In these rows the search narrows when each of the wider words occurs inside some narrower
    // one, wherever it stands there: роби is in дроби, and so are both дро and би. With 5а taken
    // away nothing contains it any more, so the answer is false.
    void narrows_data() {
        QTest::addColumn<QString>("wider");
        QTest::addColumn<QString>("narrower");
        QTest::addColumn<bool>("narrows");
        QTest::newRow("a letter added") << u"дро"_s << u"дроб"_s << true;
        QTest::newRow("a word added") << u"дроби"_s << u"дроби 5а"_s << true;
        QTest::newRow("from nothing") << u""_s << u"д"_s << true;
        QTest::newRow("a letter taken away") << u"дроб"_s << u"дро"_s << false;
        QTest::newRow("a word taken away") << u"дроби 5а"_s << u"дроби"_s << false;
        QTest::newRow("a letter changed") << u"дроб"_s << u"дрож"_s << false;
        QTest::newRow("letter added at the front") << u"роби"_s << u"дроби"_s << true;
        QTest::newRow("two words joined") << u"дро би"_s << u"дроби"_s << true;
    }
    // The two mistakes differ in cost. A wrong false means a full search where a shorter one would
    // do; a wrong true would search only the tests shown and miss those that have come to match.
    void narrows() {
        QFETCH(QString, wider);
        QFETCH(QString, narrower);
        QFETCH(bool, narrows);
        QCOMPARE(testFilterNarrows(gradeFilterWords(wider), gradeFilterWords(narrower)), narrows);
    }

    // What a narrowing keystroke searches gives what a search of every test gives.
    void narrowedSearchMatchesFullSearch() {
        const TestFilterIndex index(tests);
        QStringList before;
        // No words, so all four positions: the state before the first keystroke.
        QList<qsizetype> shown = index.keep({});
        for (const QString& typed : {u"п"_s, u"пе"_s, u"пет"_s, u"пет 7"_s, u"пет 7б"_s}) {
            const QStringList words = gradeFilterWords(typed);
            QVERIFY(testFilterNarrows(before, words));
            // Each step searches only what the last one kept: 4 tests, then 3 for п, пе and пет,
            // then 1 once the 7 is typed.
            shown = index.keep(shown, words);
            // Compared as positions, so the order has to agree with the full search as well as the
            // tests.
            QCOMPARE(shown, index.keep(words));
            before = words;
        }
        QCOMPARE(tables(shown), QStringList{u"rus_parts_7b"_s});
    }
};

QTEST_GUILESS_MAIN(TestFilterTest)
#include "test_test_filter.moc"
