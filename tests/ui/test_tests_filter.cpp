// The tests screen's filter, offscreen against a scripted server: opened by Ctrl+F or from
// "Ещё", it keeps at each keystroke the cards whose test holds every word, says how many it
// shows, and the cards it keeps act on their own tests; Escape closes it, a second goes back.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "main_app.h"
#include "sample_tests.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "settle.h"
#include "ui_probe.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using sampleTests::sample;
using sampleTests::testsJson;

Test named(const QString& key, const QString& name, const QString& author,
           const QString& classNumber) {
    Test test = sample(key);
    test.testName = name;
    test.author = author;
    test.classNumber = classNumber;
    return test;
}

const QList<Test> tests = {
    named(u"geo"_s, u"столицы европы"_s, u"иванова мария"_s, u"5А"_s),
    named(u"rus"_s, u"части речи"_s, u"петрова анна"_s, u"7Б"_s),
    named(u"alg"_s, u"линейные уравнения"_s, u"смирнов олёг"_s, u"9В"_s),
    named(u"nat"_s, u"природные зоны"_s, u"иванова мария"_s, u"5А"_s),
};

} // namespace

class TestsFilterTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;

    // Opens the tests screen on the first of `lists`; the others answer the fetches that follow.
    TestsPage* testsShown(const QList<QList<Test>>& lists = {tests}) {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        for (const QList<Test>& each : lists)
            server->answer("/get_top_data.php", testsJson(each));
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(400, 700);
        app->show();
        if (!QTest::qWaitForWindowExposed(&app->window()))
            return nullptr;
        QTest::mouseClick(probe::button(app->window().widget(0), u"Тесты"_s), Qt::LeftButton);
        auto* page = qobject_cast<TestsPage*>(app->window().top());
        const bool shown = page && waitedFor("the tests screen shows its list",
                                             [&] { return list(page)->isVisible(); });
        return shown ? page : nullptr;
    }
    static LazyList* list(const QWidget* page) { return page->findChild<LazyList*>(); }
    static QLineEdit* field(const QWidget* page) {
        return page->findChild<QLineEdit*>(u"testFilter"_s);
    }
    static QStringList shownNames(const QWidget* page) {
        QStringList names;
        for (const QStringList& card : probe::cards(list(page)))
            names.append(card.value(0));
        return names;
    }
    static QString count(const QWidget* page) {
        const QStringList texts = formProbe::shown(page, u"testFilterCount"_s);
        return texts.isEmpty() ? QString() : texts.first();
    }

private Q_SLOTS:
    void init() { server = std::make_unique<ScriptedServer>(); }
    // A list broadcast still in its pause when the last case ends gets its turn here.
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        app.reset();
        server.reset();
    }

    void typingKeepsTheTestsWithEveryWord_data() {
        QTest::addColumn<QString>("earlier"); // typed and filtered by first, then selected
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("count");
        QTest::newRow("an author's word, then a class")
            << QString() << u"иванова 5а"_s
            << QStringList{u"Тест: столицы европы"_s, u"Тест: природные зоны"_s}
            << u"Показано 2 из 4"_s;
        QTest::newRow("е for ё, in capitals")
            << QString() << u"ОЛЕГ"_s << QStringList{u"Тест: линейные уравнения"_s}
            << u"Показано 1 из 4"_s;
        QTest::newRow("an id") << QString() << u"t_rus"_s << QStringList{u"Тест: части речи"_s}
                               << u"Показано 1 из 4"_s;
        QTest::newRow("nothing kept")
            << QString() << u"речи 5а"_s << QStringList{} << u"Показано 0 из 4"_s;
        // Words that keep nothing, replaced by words that keep more: the list widens again.
        QTest::newRow("wider words after narrow ones")
            << u"дроби"_s << u"речи"_s << QStringList{u"Тест: части речи"_s}
            << u"Показано 1 из 4"_s;
    }
    void typingKeepsTheTestsWithEveryWord() {
        QFETCH(QString, earlier);
        QFETCH(QString, typed);
        QFETCH(QStringList, names);
        QFETCH(QString, count);
        TestsPage* page = testsShown();
        QVERIFY(page);
        QVERIFY(!field(page)->isVisible());
        QTest::keyClick(list(page), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(field(page)->isVisible());
        QVERIFY(field(page)->hasFocus());
        QCOMPARE(field(page)->accessibleName(), u"Фильтр тестов"_s);
        QCOMPARE(this->count(page), QString()); // nothing hidden yet
        if (!earlier.isEmpty()) {
            formProbe::type(field(page), earlier);
            QTRY_COMPARE_WITH_TIMEOUT(this->count(page), u"Показано 0 из 4"_s, 5000);
            field(page)->selectAll();
        }
        formProbe::type(field(page), typed);
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(page), names, eventWaitMs);
        QCOMPARE(this->count(page), count);

        // Escape empties and closes the filter, the list back whole and focused; a second
        // Escape leaves the screen as before.
        QTest::keyClick(field(page), Qt::Key_Escape);
        QCOMPARE(app->window().top(), page);
        QVERIFY(!field(page)->isVisible());
        QCOMPARE(list(page)->rowCount(), tests.size());
        QCOMPARE(this->count(page), QString());
        QVERIFY(list(page)->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == list(page));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(app->window().top(), app->window().widget(0));
    }

    void openedFromTheMenuAndKeptAcrossANewList() {
        server->answer("/removeTest.php", ScriptedServer::json("[]"));
        server->answer("/getFullTestData.php", ScriptedServer::json("[]"));
        TestsPage* page = testsShown({tests, {tests[0], tests[1], tests[2]}});
        QVERIFY(page);
        QMenu* more = probe::button(page, u"Ещё"_s)->menu();
        QAction* filter = nullptr;
        for (QAction* action : more->actions()) {
            if (action->text() == u"Фильтр тестов"_s)
                filter = action;
        }
        QVERIFY(filter);
        QCOMPARE(filter->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        filter->trigger();
        formProbe::type(field(page), u"мария"_s);
        QTRY_COMPARE_WITH_TIMEOUT(
            shownNames(page), (QStringList{u"Тест: столицы европы"_s, u"Тест: природные зоны"_s}),
            eventWaitMs);

        // The second card shown is the fourth test: its bin deletes that one, and the list
        // that follows is filtered by the same words.
        QWidget* second = list(page)->liveCard(1);
        QVERIFY(second);
        QTest::mouseClick(probe::button(second, u"Удалить"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/removeTest.php").size(), 1, eventWaitMs);
        QCOMPARE(server->requestsTo("/removeTest.php").first().body,
                 formProbe::formBody({{"tableName", u"t_nat"_s}}));
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(page), QStringList{u"Тест: столицы европы"_s},
                                  eventWaitMs);
        QCOMPARE(count(page), u"Показано 1 из 3"_s);

        // Enter on the card kept opens its own test.
        QWidget* card = list(page)->liveCard(0)->findChild<Card*>();
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Return);
        QCOMPARE(app->appLogic().currentTest(), std::optional<Test>(tests[0]));
        // Its fetch answered before the case ends, so none is left waiting when the program ends.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getFullTestData.php").size(), 1,
                                  eventWaitMs);
        (void)settle(app->appLogic().getGrade());
    }
};

QTEST_MAIN(TestsFilterTest)
#include "test_tests_filter.moc"
