// The grades screen's view worked out off the window's thread for many rows: the view handed out
// is the one the screen worked out before on its own thread (the order, then the filter over
// it), for the latest request alone, and of the latest rows.
#include "grade_filter.h"
#include "grade_order.h"
#include "grade_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int waitMs = 30000;

// Rows sharing their texts as a school's do, in no order of their own; `seed` makes another
// list of the same size.
QList<GradeRowTexts> sampleRows(qsizetype count, int seed = 0) {
    const QStringList classes = {u"5А"_s, u"10Б"_s, u"7А"_s, u"7Б"_s, u"11А"_s, u"6В"_s};
    const QStringList tests = {u"Дроби"_s, u"Простые дроби"_s, u"Химия"_s, u"Слова"_s,
                               u"Ёмкость"_s};
    const QStringList names = {u"Пётр Ёлкин"_s, u"Анна Белова"_s, u"олег сидоров"_s,
                               u"Мария Ким"_s,  u"Иван 7А"_s,     u"Елена Ёжикова"_s};
    QList<GradeRowTexts> rows;
    rows.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype pupil = (i * 7919 + seed) % 5003;
        rows.append({names[pupil % names.size()] + u' ' + QString::number(pupil),
                     classes[(pupil + seed) % classes.size()], tests[(i / 3) % tests.size()],
                     i % 11 == 0 ? u"зачёт"_s : QString::number(2 + (i * 31 + seed) % 4)});
    }
    return rows;
}

// The rows shown as the screen found them on its own thread.
QList<qsizetype> shownBefore(const QList<GradeRowTexts>& rows, GradeOrder order,
                             const QString& text) {
    const QList<qsizetype> ordered = gradeRowOrder(rows, order);
    const QStringList words = gradeFilterWords(text);
    return words.isEmpty() ? ordered : GradeFilterIndex(rows).keep(ordered, words);
}

using Request = std::pair<GradeOrder, QString>;

} // namespace

Q_DECLARE_METATYPE(QList<Request>)

class GradeViewsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_many = sampleRows(GradeViews::offThreadRows + 20'000);
        m_few = sampleRows(2'000);
    }

    // Requests made in a row, as fast as keys are typed: a few rows are answered at each one, many
    // on a later turn and once, for the last.
    void answersTheLatestRequest_data() {
        QTest::addColumn<bool>("many");
        QTest::addColumn<QList<Request>>("requests");
        const QList<std::pair<const char*, QList<Request>>> cases = {
            {"one sort", {{GradeOrder::Class, {}}}},
            {"typing a filter",
             {{GradeOrder::Received, u"7"_s},
              {GradeOrder::Received, u"7а"_s},
              {GradeOrder::Received, u"7а др"_s},
              {GradeOrder::Received, u"7а дроби"_s}}},
            {"a sort, a filter, a backspace, another sort",
             {{GradeOrder::Pupil, {}},
              {GradeOrder::Pupil, u"ёлкин"_s},
              {GradeOrder::Pupil, u"ёлки"_s},
              {GradeOrder::Grade, u"ёлки"_s}}},
            {"a filter that keeps nothing", {{GradeOrder::Test, u"нет такого"_s}}},
            {"the filter cleared", {{GradeOrder::Test, u"химия"_s}, {GradeOrder::Test, {}}}},
        };
        for (const auto& [name, requests] : cases) {
            QTest::addRow("few rows, %s", name) << false << requests;
            QTest::addRow("many rows, %s", name) << true << requests;
        }
    }
    void answersTheLatestRequest() {
        QFETCH(bool, many);
        QFETCH(QList<Request>, requests);
        const QList<GradeRowTexts>& rows = many ? m_many : m_few;

        GradeViews views;
        QSignalSpy ready(&views, &GradeViews::viewReady);
        views.setRows(rows);
        for (const auto& [order, text] : requests)
            QCOMPARE(views.request(order, gradeFilterWords(text)), !many);
        if (many)
            QVERIFY(ready.wait(waitMs));
        QCoreApplication::processEvents();
        QCOMPARE(ready.size(), many ? 1 : 0);
        QCOMPARE(views.viewRows().size(), rows.size());
        QCOMPARE(views.view().shown,
                 shownBefore(rows, requests.last().first, requests.last().second));
    }

    // Six rows whose every order and filter are worked out by hand, no key shared by two of them,
    // once and repeated past the worker's threshold: a stable order keeps the repeats of one row
    // together in the server's order.
    void viewsWorkedOutByHand_data() {
        QTest::addColumn<bool>("many");
        QTest::addColumn<GradeOrder>("order");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qsizetype>>("block"); // the six rows' view
        const QList<std::tuple<const char*, GradeOrder, QString, QList<qsizetype>>> cases = {
            {"as received", GradeOrder::Received, {}, {0, 1, 2, 3, 4, 5}},
            {"by pupil", GradeOrder::Pupil, {}, {1, 5, 4, 3, 2, 0}},
            {"by class, numbers as numbers", GradeOrder::Class, {}, {1, 4, 2, 5, 0, 3}},
            {"by test, ё after е", GradeOrder::Test, {}, {4, 1, 3, 5, 2, 0}},
            {"by grade, best first, words last", GradeOrder::Grade, {}, {1, 4, 0, 3, 5, 2}},
            {"a filter by pupil", GradeOrder::Pupil, u"дроби"_s, {1, 5}},
            {"a filter by test", GradeOrder::Test, u"7"_s, {5, 2}},
            {"е finds ё", GradeOrder::Received, u"ежикова"_s, {5}},
        };
        for (const auto& [name, order, text, block] : cases) {
            QTest::addRow("few rows, %s", name) << false << order << text << block;
            QTest::addRow("many rows, %s", name) << true << order << text << block;
        }
    }
    void viewsWorkedOutByHand() {
        QFETCH(bool, many);
        QFETCH(GradeOrder, order);
        QFETCH(QString, text);
        QFETCH(QList<qsizetype>, block);
        const QList<GradeRowTexts> six = {
            {u"Пётр Ёлкин"_s, u"10Б"_s, u"Химия"_s, u"3"_s},
            {u"Анна Белова"_s, u"5А"_s, u"Дроби"_s, u"5"_s},
            {u"Олег Сидоров"_s, u"7А"_s, u"Слова"_s, u"зачёт"_s},
            {u"Мария Ким"_s, u"11А"_s, u"Ёмкость"_s, u"2"_s},
            {u"Иван Петров"_s, u"6В"_s, u"Алгебра"_s, u"4"_s},
            {u"Елена Ёжикова"_s, u"7Б"_s, u"Простые дроби"_s, u"1"_s},
        };
        const qsizetype repeats = many ? GradeViews::offThreadRows / six.size() + 1 : 1;
        QList<GradeRowTexts> rows;
        for (qsizetype i = 0; i < repeats; ++i)
            rows += six;
        // Sorted, the repeats of a row stand together; as received, the blocks follow each other.
        QList<qsizetype> expected;
        for (qsizetype outer = 0; outer < (order == GradeOrder::Received ? repeats : block.size());
             ++outer) {
            for (qsizetype inner = 0;
                 inner < (order == GradeOrder::Received ? block.size() : repeats); ++inner) {
                const auto [repeat, at] = order == GradeOrder::Received ? std::pair(outer, inner)
                                                                        : std::pair(inner, outer);
                expected.append(repeat * six.size() + block.at(at));
            }
        }
        GradeViews views;
        QSignalSpy ready(&views, &GradeViews::viewReady);
        views.setRows(rows);
        if (!views.request(order, gradeFilterWords(text)))
            QVERIFY(ready.wait(waitMs));
        QCOMPARE(views.view().shown, expected);
    }

    // New rows while a view of the old ones is worked out: only a view of the new ones is handed
    // out, many or few.
    void handsOutOnlyViewsOfTheLatestRows_data() {
        QTest::addColumn<bool>("manyNew");
        QTest::newRow("many new rows") << true;
        QTest::newRow("few new rows") << false;
    }
    void handsOutOnlyViewsOfTheLatestRows() {
        QFETCH(bool, manyNew);
        const QList<GradeRowTexts> fresh = manyNew ? sampleRows(m_many.size(), 3) : m_few;

        GradeViews views;
        QSignalSpy ready(&views, &GradeViews::viewReady);
        views.setRows(m_many);
        QVERIFY(!views.request(GradeOrder::Pupil, gradeFilterWords(u"дроби"_s)));
        views.setRows(fresh);
        QVERIFY(!views.request(GradeOrder::Pupil, gradeFilterWords(u"дроби"_s)));
        QVERIFY(ready.wait(waitMs));
        QCoreApplication::processEvents();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(views.viewRows(), fresh);
        QCOMPARE(views.view().shown, shownBefore(fresh, GradeOrder::Pupil, u"дроби"_s));
    }

private:
    QList<GradeRowTexts> m_many;
    QList<GradeRowTexts> m_few;
};

QTEST_GUILESS_MAIN(GradeViewsTest)
#include "test_grade_views.moc"
