// The tests screen on 100 000 tests: what a person waits for after one keystroke in the tests
// filter (the tests kept, their cards built and the frame drawn) and after one backspace,
// against a repaint of the unfiltered list in the same run; and the filtering alone, every
// test searched, against folding one text per test.
#include "frame_clock.h"
#include "grade_filter.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "sample_tests.h"
#include "screen_stack.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "test_filter.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int testCount = 100000;
constexpr int rounds = 7;
constexpr double frameBudgetMs = 16;

QList<Test> benchTests() {
    const QStringList classes = {u"5А"_s, u"5Б"_s, u"6А"_s, u"6Б"_s, u"7А"_s,  u"7Б"_s,
                                 u"8А"_s, u"8В"_s, u"9А"_s, u"9Б"_s, u"10А"_s, u"11Б"_s};
    const QStringList subjects = {
        u"дроби"_s, u"части речи"_s,  u"столицы европы"_s, u"уравнения"_s, u"природные зоны"_s,
        u"химия"_s, u"древний мир"_s, u"геометрия"_s,      u"алгебра"_s,   u"английский язык"_s};
    const QStringList authors = {
        u"иванова мария петровна"_s, u"петрова анна сергеевна"_s, u"смирнов олег викторович"_s,
        u"фёдоров пётр ильич"_s,     u"ёлкина ольга"_s,           u"кузнецов иван"_s};
    QList<Test> tests;
    tests.reserve(testCount);
    for (int i = 0; i < testCount; ++i) {
        const QString n = QString::number(i);
        tests.append(Test{.testName = subjects[i % subjects.size()] + u", вариант "_s + n,
                          .tableName = u"t_"_s + n,
                          .score5 = u"9"_s,
                          .score4 = u"7"_s,
                          .score3 = u"5"_s,
                          .score2 = u"0"_s,
                          .classNumber = classes[(i / 7) % classes.size()],
                          .author = authors[(i / 3) % authors.size()]});
    }
    return tests;
}

double median(QList<qint64> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return double(values.at(values.size() / 2)) / 1e6;
}

double slowest(const QList<qint64>& values) {
    return values.isEmpty() ? -1 : double(*std::ranges::max_element(values)) / 1e6;
}

template <typename F> qint64 timed(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed();
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameClock app(argc, argv);
    app.clock.start();

    const QList<Test> tests = benchTests();
    ScriptedServer server;
    server.answer("/getGrades.php", ScriptedServer::json("[]"));
    server.answer("/get_top_data.php", sampleTests::testsJson(tests));
    MyApp root(ServerAddress{.host = u"127.0.0.1"_s, .port = server.port()});
    root.window().resize(420, 760);
    app.window = &root.window();
    root.show();
    if (!QTest::qWaitForWindowExposed(&root.window()))
        return 1;
    auto* page = new TestsPage;
    root.window().push(page);
    auto* list = page->findChild<LazyList*>(u"testList"_s);
    if (!QTest::qWaitFor([&] { return list->rowCount() == testCount; }, 60000)) {
        std::fprintf(stderr, "the tests did not arrive\n");
        return 1;
    }
    QTest::qWait(200); // settled: nothing left to draw

    QList<qint64> repaint, keystroke, keystrokeBack;
    const auto frame = [&](QList<qint64>& into, auto&& action, int line = __builtin_LINE()) {
        const qint64 start = app.clock.nsecsElapsed();
        action();
        const qint64 took = app.untilNextFrame(start);
        if (took < 0) {
            std::fprintf(stderr, "no frame drawn (line %d)\n", line);
            std::exit(1);
        }
        into.append(took);
    };
    for (int round = 0; round < rounds; ++round)
        frame(repaint, [&] { list->viewport()->update(); });

    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    auto* filter = page->findChild<QLineEdit*>(u"testFilter"_s);
    if (!filter || !filter->isVisible()) {
        std::fprintf(stderr, "Ctrl+F opened no filter\n");
        return 1;
    }
    // Each key carries its character, as a keyboard's would: Cyrillic goes in too.
    const auto press = [&](QChar c) {
        QTest::sendKeyEvent(QTest::Click, filter, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
    };
    // Each word narrows the list, down to a few dozen tests; every keystroke keeps some, so
    // that each draws a frame with cards.
    const QString typed = u"иванова 7а дроби 2"_s;
    for (int round = 0; round < rounds; ++round) {
        // A space changes no word, so the list stays as it is and no frame is drawn for it.
        for (const QChar c : typed) {
            if (c.isSpace())
                press(c);
            else
                frame(keystroke, [&] { press(c); });
        }
        for (qsizetype i = typed.size() - 1; i > 0; --i) {
            if (typed.at(i).isSpace())
                QTest::keyClick(filter, Qt::Key_Backspace);
            else
                frame(keystrokeBack, [&] { QTest::keyClick(filter, Qt::Key_Backspace); });
        }
        filter->clear();
        QTest::qWait(200); // settled: nothing left to draw
    }

    // The filtering alone: every test searched for the word that keeps most of them, against
    // folding each test's texts once (what building the index costs).
    const TestFilterIndex index(tests);
    QList<qint64> search, fold;
    const QStringList words = gradeFilterWords(u"а"_s);
    for (int round = 0; round < rounds; ++round) {
        search.append(timed([&] { (void)index.keep(words); }));
        fold.append(timed([&] { (void)TestFilterIndex(tests); }));
    }

    std::printf("tests screen, %d tests, 420x760 offscreen, medians of %d rounds\n", testCount,
                rounds);
    std::printf("  repaint of the unfiltered list           %8.2f ms\n", median(repaint));
    std::printf("  one keystroke of \"%s\"   %8.2f ms, slowest %.2f ms  (%.2f× the repaint)\n",
                qPrintable(typed), median(keystroke), slowest(keystroke),
                median(keystroke) / median(repaint));
    std::printf("  one backspace (more tests come back)     %8.2f ms, slowest %.2f ms  (%.2f× the "
                "repaint)\n",
                median(keystrokeBack), slowest(keystrokeBack),
                median(keystrokeBack) / median(repaint));
    std::printf("  every test searched for \"а\"              %8.2f ms  (%.2f× folding them)\n",
                median(search), median(search) / median(fold));
    const bool within =
        slowest(keystroke) <= frameBudgetMs && slowest(keystrokeBack) <= frameBudgetMs;
    std::printf("  slowest keystroke within %.0f ms: %s\n", frameBudgetMs, within ? "yes" : "no");
    return 0;
}
