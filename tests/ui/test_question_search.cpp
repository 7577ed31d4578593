// «Поиск по вопросам» on the tests screen: against zachet-server with the demo data, a word of a
// choice option finds its question, the tests searched are those the filter keeps, and Enter on
// a result opens its test with that question focused; against a scripted server whose later
// answers are slow, no more than four tests are read at a time and a stop keeps the results so
// far. Every control by the keyboard, each with its Russian name.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "question_reading.h"
#include "reference_server.h"
#include "sample_tests.h"
#include "screens/question_search.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "ui_probe.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class QuestionSearchTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> reference;
    std::unique_ptr<ScriptedServer> scripted;
    std::unique_ptr<MyApp> app;

    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    // The tests screen with its `count` tests shown.
    TestsPage* testsShown(qsizetype count) {
        auto* tests = new TestsPage;
        app->window().push(tests);
        auto* list = tests->findChild<LazyList*>();
        if (!waitedFor("the tests screen shows every test",
                       [&] { return list->rowCount() == count && list->liveCard(0); }))
            return nullptr;
        list->focusRow(0);
        return tests;
    }
    // Ctrl+Shift+F from the tests screen.
    QuestionSearch* openSearch(TestsPage* tests) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F,
                        Qt::ControlModifier | Qt::ShiftModifier);
        auto* search = qobject_cast<QuestionSearch*>(app->window().top());
        Q_UNUSED(tests);
        const bool shown =
            search && waitedFor("the search is shown", [&] { return search->isVisible(); });
        return shown ? search : nullptr;
    }
    static QStringList results(const QWidget* search) {
        QStringList texts;
        const auto* list = search->findChild<QListWidget*>(u"searchResults"_s);
        for (int row = 0; row < list->count(); ++row)
            texts.append(list->item(row)->text());
        return texts;
    }
    static QString line(const QWidget* search, const QString& objectName) {
        return search->findChild<QLabel*>(objectName)->text();
    }
    static QProgressBar* progress(const QWidget* search) {
        return search->findChild<QProgressBar*>(u"searchProgress"_s);
    }

private Q_SLOTS:
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, scripted.get());
        app.reset();
        reference.reset();
        scripted.reset();
    }

    void aChoiceOptionFindsItsQuestion_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("tests");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("count");
        QTest::newRow("an option of a choice, in capitals")
            << u""_s << 4 << u"НЕАПОЛЬ"_s
            << QStringList{u"столицы европы — Выберите столицу Италии"_s} << u"Найдено: 1 вопрос"_s;
        QTest::newRow("a side of a matching and a correct answer, in the filtered tests")
            << u"иванова"_s << 2 << u"тайга"_s
            << QStringList{u"природные зоны россии — В какой природной зоне живёт белый медведь?"_s,
                           u"природные зоны россии — Какая природная зона занимает в России "
                           "наибольшую площадь?"_s,
                           u"природные зоны россии — Соотнесите животное и природную зону"_s}
            << u"Найдено: 3 вопроса"_s;
        QTest::newRow("every word, е for ё")
            << u""_s << 4 << u"столиц ее"_s
            << QStringList{u"столицы европы — Соотнесите страну и её столицу"_s}
            << u"Найдено: 1 вопрос"_s;
        QTest::newRow("a word of the test's name alone finds nothing")
            << u""_s << 4 << u"европы"_s << QStringList{} << u"Найдено: 0 вопросов"_s;
    }
    void aChoiceOptionFindsItsQuestion() {
        QFETCH(QString, filter);
        QFETCH(int, tests);
        QFETCH(QString, words);
        QFETCH(QStringList, found);
        QFETCH(QString, count);
        reference = std::make_unique<ReferenceServer>(true);
        start(reference->port());
        TestsPage* page = testsShown(4);
        QVERIFY(page);
        if (!filter.isEmpty()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
            formProbe::type(QApplication::focusWidget(), filter);
            QTRY_COMPARE_WITH_TIMEOUT(page->findChild<LazyList*>()->rowCount(), tests, eventWaitMs);
        }
        QuestionSearch* search = openSearch(page);
        QVERIFY(search);
        QCOMPARE(probe::texts(search).value(0), u"Поиск по вопросам"_s);
        QCOMPARE(QApplication::focusWidget()->accessibleName(), u"Слова для поиска"_s);
        QCOMPARE(progress(search)->accessibleName(), u"Прочитано тестов"_s);
        QCOMPARE(progress(search)->maximum(), tests);
        formProbe::type(QApplication::focusWidget(), words);
        QTRY_COMPARE_WITH_TIMEOUT(progress(search)->value(), tests, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(results(search), found, eventWaitMs);
        QCOMPARE(line(search, u"searchCount"_s), count);
        QCOMPARE(line(search, u"searchStatus"_s),
                 tests == 4 ? u"Прочитаны вопросы всех тестов: 4 теста"_s
                            : u"Прочитаны вопросы всех тестов: 2 теста"_s);
        QVERIFY(!search->findChild<QPushButton*>()->isEnabled()); // nothing left to stop
        if (found.isEmpty())
            return;

        // Enter goes to the results, Enter on the last opens its test with it focused.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        auto* list = search->findChild<QListWidget*>(u"searchResults"_s);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->accessibleName(), u"Найденные вопросы"_s);
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), eventWaitMs);
        auto* questions = app->window().top();
        const QString wanted = found.last().section(u" — "_s, 1);
        auto* cards = questions->findChild<LazyList*>(u"questionList"_s);
        QTRY_VERIFY_WITH_TIMEOUT(cards->focusedRow() >= 0, eventWaitMs);
        QCOMPARE(probe::texts(cards->liveCard(cards->focusedRow())).value(0), wanted);
        QCOMPARE(app->appLogic().currentTest()->testName, found.last().section(u" — "_s, 0, 0));
        // Back, the results are as they were.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(app->window().top(), search);
        QCOMPARE(results(search), found);
    }

private:
    // Ten tests of one question on a scripted server that answers the first four reads at once
    // and the rest after `slowMs`; the search for «волга» typed, four read and four on their way.
    QList<Test> tenTests;
    TestsPage* page = nullptr;
    QuestionSearch* searchWithFourOnTheirWay(int slowMs) {
        scripted = std::make_unique<ScriptedServer>();
        tenTests.clear();
        for (int i = 0; i < 10; ++i)
            tenTests.append(sampleTests::sample(QString::number(i)));
        scripted->answer("/getGrades.php", ScriptedServer::json("[]"));
        scripted->answer("/get_top_data.php", sampleTests::testsJson(tenTests));
        const QByteArray volga = ScriptedServer::json(
            u"[{\"type\":\"ch\",\"question\":\"Самая длинная река Европы\",\"score\":\"1\","
            "\"answers\":\"Волга, Дунай\",\"correctAnswer\":\"Волга\",\"comparable\":\"\","
            "\"comparableTo\":\"\"}]"_s.toUtf8());
        for (int i = 0; i < 4; ++i)
            scripted->answer("/getFullTestData.php", volga);
        scripted->answer("/getFullTestData.php", volga, slowMs); // the rest
        start(scripted->port());
        page = testsShown(10);
        QuestionSearch* search = page ? openSearch(page) : nullptr;
        if (!search)
            return nullptr;
        formProbe::type(QApplication::focusWidget(), u"волга"_s);
        if (!QTest::qWaitFor([&] { return progress(search)->value() == 4; }, eventWaitMs) ||
            !QTest::qWaitFor(
                [&] { return scripted->requestsTo("/getFullTestData.php").size() == 8; },
                eventWaitMs))
            return nullptr;
        return search;
    }

private Q_SLOTS:
    void fourAtATimeAndAStopKeepsTheResultsSoFar() {
        QuestionSearch* search = searchWithFourOnTheirWay(3000);
        QVERIFY(search);
        const QList<Test>& tests = tenTests;
        // Four slow answers on their way, and no fifth request until one of them comes.
        QCOMPARE(progress(search)->value(), 4);
        QCOMPARE(results(search).size(), 4);
        QCOMPARE(line(search, u"searchStatus"_s), u"Прочитано 4 из 10 тестов"_s);

        // Stopped from the keyboard: Tab from the field reaches «Остановить».
        auto* stop = search->findChild<QPushButton*>();
        QCOMPARE(stop->accessibleName(), u"Остановить"_s);
        for (int step = 0; step < 5 && QApplication::focusWidget() != stop; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), stop);
        QTest::keyClick(stop, Qt::Key_Space);
        QCOMPARE(line(search, u"searchStatus"_s), u"Остановлено: прочитано 4 из 10 тестов"_s);
        QVERIFY(!stop->isEnabled());
        // The answers on their way go to memory only; the results stay those of the first four.
        QuestionShelf& shelf = QuestionShelf::of(app->appLogic());
        QTRY_VERIFY_WITH_TIMEOUT(shelf.find(tests.at(7).tableName), eventWaitMs);
        QCOMPARE(results(search), (QStringList{u"тест 0 — Самая длинная река Европы"_s,
                                               u"тест 1 — Самая длинная река Европы"_s,
                                               u"тест 2 — Самая длинная река Европы"_s,
                                               u"тест 3 — Самая длинная река Европы"_s}));
        QCOMPARE(progress(search)->value(), 4);
        QCOMPARE(scripted->requestsTo("/getFullTestData.php").size(), 8);

        // A search opened anew reads nothing it has read: only the two tests never asked for.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(app->window().top(), page);
        page->findChild<LazyList*>()->focusRow(0);
        search = openSearch(page);
        QVERIFY(search);
        formProbe::type(QApplication::focusWidget(), u"волга"_s);
        QTRY_COMPARE_WITH_TIMEOUT(progress(search)->value(), 10, eventWaitMs);
        QCOMPARE(results(search).size(), 10);
        QCOMPARE(scripted->requestsTo("/getFullTestData.php").size(), 10);
    }

    // The search closed while four reads wait: their answers still go to memory, and the
    // reading gone asks for nothing more.
    void closedMidwayKeepsWhatArrives() {
        QuestionSearch* search = searchWithFourOnTheirWay(500);
        QVERIFY(search);
        const QPointer<QuestionSearch> closed(search);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(app->window().top(), page);
        QTRY_VERIFY_WITH_TIMEOUT(!closed, eventWaitMs);
        QuestionShelf& shelf = QuestionShelf::of(app->appLogic());
        QTRY_VERIFY_WITH_TIMEOUT(shelf.find(tenTests.at(7).tableName), eventWaitMs);
        QCOMPARE(leftUnderWay(&app->appLogic(), scripted.get()), QString());
        QCOMPARE(scripted->requestsTo("/getFullTestData.php").size(), 8);
    }
};

QTEST_MAIN(QuestionSearchTest)
#include "test_question_search.moc"
