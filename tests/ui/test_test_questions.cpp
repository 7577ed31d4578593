// The questions screen, offscreen: against a scripted server for the loading text,
// the cards, the delete requests and the form above it; against the reference
// server with the demo data for the whole way from the grades screen and back.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "main_app.h"
#include "reference_server.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "storage.h"
#include "ui_probe.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Runs the program's window offscreen and checks what the questions screen shows and what it
// sends. A case queues JSON lists on the scripted server, then opens the screen through
// openQuestions(); the answer goes to AppLogic, its broadcast fills the LazyList, and clicks or
// keys on the cards come back as requests whose bodies the server has kept. One case talks to a
// reference server instead and walks there from the first screen. The expected removal bodies name
// the same table that openQuestions() makes current, so the two must change together.
QString questionJson(const QString& type, const QString& text, const QString& answers = {},
                     const QString& comparable = {}) {
    // The two raw literals join into one object, and a single arg() call puts in all the values at
    // once, so a % sequence inside a text is not replaced again. Nothing is escaped: a quote or a
    // backslash in a text would break the JSON.
    return uR"({"type":"%1","question":"%2","score":"1","answers":"%3","correctAnswer":"да",)"
           uR"("comparable":"%4","comparableTo":"Италия, Германия"})"_s.arg(type, text, answers,
                                                                            comparable);
}

QByteArray questionsJson(const QStringList& questions) {
    return ScriptedServer::json((u'[' + questions.join(u',') + u']').toUtf8());
}

QByteArray removeBody(const QString& question) {
    return formProbe::formBody({{"question", question}, {"tableName", u"t_a"_s}});
}

} // namespace

class TestQuestionsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;

    // Takes the port because one case uses a server other than the member. A failed QVERIFY
    // returns from this helper only; the case that called it goes on.
    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    // The questions screen as the tests screen leaves it: pushed once the current test is set,
    // while the fetch of its questions is on its way.
    TestQuestions* openQuestions() {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        start(server->port());
        app->appLogic().setCurrentTestData(Test{.testName = u"тест"_s, .tableName = u"t_a"_s});
        auto* screen = new TestQuestions;
        app->window().push(screen);
        // Asked after the push, so that the screen is already there to hear the broadcast.
        app->appLogic().getFullTestData(u"t_a"_s);
        return screen;
    }
    static LazyList* list(const QWidget* page) { return page->findChild<LazyList*>(); }
    static QLabel* loading(const QWidget* page) { return page->findChild<QLabel*>(u"loading"_s); }
    // The spy is set before the fetch, so that the broadcast cannot slip by. The broadcast shows
    // that AppLogic has announced the new list, not yet that the screen has taken it.
    void fetchAgain() {
        QSignalSpy broadcast(&app->appLogic(), &AppLogic::questionListStream);
        app->appLogic().getFullTestData(u"t_a"_s);
        QVERIFY(broadcast.wait(eventWaitMs));
        QCoreApplication::processEvents(); // the screen's own, queued delivery
    }

private Q_SLOTS:
    void init() { server = std::make_unique<ScriptedServer>(); }
    void cleanup() {
        // app is null here when the case has ended the program itself, as the demo data case does,
        // or has failed before making it.
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        app.reset();
        server.reset();
    }

    void loadingThenOneCardPerQuestion() {
        server->answer("/getFullTestData.php",
                       questionsJson({questionJson(u"wr"_s, u"Сколько?"_s),
                                      questionJson(u"co"_s, u"Соотнесите"_s, {}, u"Рим,Берлин"_s),
                                      questionJson(u"xx"_s, u"Странный"_s, u"а, б"_s)}));
        TestQuestions* screen = openQuestions();
        // Nothing waits between the fetch and these checks, so the answer is not in yet and the
        // loading text must stand.
        QCOMPARE(probe::texts(screen).first(), u"Вопросы теста"_s);
        QVERIFY(loading(screen)->isVisible());
        QCOMPARE(loading(screen)->text(), u"Загрузка"_s);
        QTRY_VERIFY_WITH_TIMEOUT(list(screen)->isVisible(), eventWaitMs);
        // An empty answers field shows as [], not as a missing line. The type xx gets just its
        // text and score, although it came with answers.
        QCOMPARE(probe::cards(list(screen)),
                 (QList<QStringList>{
                     {u"Сколько?"_s, u"Тип: произвольный ответ"_s, u"Варианты: []"_s,
                      u"Верный ответ: [да]"_s, u"Балл: 1"_s},
                     {u"Соотнесите"_s, u"Тип: сопоставление"_s, u"Сопоставимое: [Рим,Берлин]"_s,
                      u"Сопоставляемое: [Италия, Германия]"_s, u"Верная последовательность: [да]"_s,
                      u"Балл: 1"_s},
                     {u"Странный"_s, u"Балл: 1"_s},
                 }));
        for (qsizetype row = 0; row < 3; ++row)
            QVERIFY(probe::button(list(screen)->liveCard(row), u"Удалить"_s));

        // By keyboard as the tests list is: the card itself, then its bin.
        list(screen)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), list(screen)->liveCard(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(),
                 probe::button(list(screen)->liveCard(0), u"Удалить"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list(screen)->liveCard(1));
        // Down goes from card to card and passes over the bin. The place told is the row plus one,
        // so row 2 reads "3 из 3".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), list(screen)->liveCard(2));
        QVERIFY(QApplication::focusWidget()->accessibleDescription().endsWith(u"3 из 3"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(QApplication::focusWidget(), list(screen)->liveCard(0));
    }

    void deleteSendsTheQuestionOfTheCard() {
        const QString first = questionJson(u"wr"_s, u"Сколько?"_s);
        const QString second = questionJson(u"ch"_s, u"Где?"_s, u"тут, там"_s);
        const QString third = questionJson(u"ch"_s, u"Когда?"_s);
        // The first list draws the cards; the second, with another question, is what AppLogic
        // holds while they are clicked. A card that looked up row 0 in AppLogic would then send
        // "Когда?" instead of its own question.
        server->answer("/getFullTestData.php", questionsJson({first, second}));
        server->answer("/getFullTestData.php", questionsJson({third}));
        // The two deletions read the test before they remove anything: it holds the cards shown,
        // so that neither stops at a change of another teacher's; the lists after them do not.
        server->answer("/getFullTestData.php", questionsJson({first, second}));
        server->answer("/getFullTestData.php", questionsJson({first, second}));
        server->answer("/getFullTestData.php", questionsJson({third}));
        server->answer("/removeQuestion.php", ScriptedServer::json("[]"));
        TestQuestions* screen = openQuestions();
        QTRY_VERIFY_WITH_TIMEOUT(list(screen)->isVisible(), eventWaitMs);

        // AppLogic refills its list before it announces it; the cards keep to the list they show.
        app->appLogic().getFullTestData(u"t_a"_s);
        // Polls AppLogic rather than the screen, to act between the refill and the broadcast.
        // value(0) gives an empty question while the list is empty.
        QTRY_COMPARE_WITH_TIMEOUT(app->appLogic().questionList().value(0).question, u"Когда?"_s,
                                  eventWaitMs);
        // Still the two cards drawn from the first list, since the new one is not announced yet.
        QWidget* firstCard = list(screen)->liveCard(0);
        // A screen already redrawn from the new list would have one card and no second one to
        // find.
        QVERIFY(firstCard && list(screen)->liveCard(1));
        // Two clicks on one bin count as two deletions: the card is not locked after the first, so
        // the same body is expected twice.
        QTest::mouseClick(probe::button(firstCard, u"Удалить"_s), Qt::LeftButton);
        QTest::mouseClick(probe::button(firstCard, u"Удалить"_s), Qt::LeftButton);
        list(screen)->liveCard(1)->setFocus();
        QTest::keyClick(list(screen)->liveCard(1), Qt::Key_Delete);

        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/removeQuestion.php").size(), 3, eventWaitMs);
        QList<QByteArray> bodies;
        for (const auto& request : server->requestsTo("/removeQuestion.php"))
            bodies.append(request.body);
        // Both sides are sorted because the case does not rely on the order in which the three
        // requests arrive.
        std::sort(bodies.begin(), bodies.end());
        QList<QByteArray> expected{removeBody(u"Сколько?"_s), removeBody(u"Сколько?"_s),
                                   removeBody(u"Где?"_s)};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(bodies, expected);
        QTRY_COMPARE_WITH_TIMEOUT(probe::cards(list(screen)).size(), 1, eventWaitMs);
        QCOMPARE(probe::cards(list(screen)).first().first(), u"Когда?"_s);
    }

    void aListArrivingUnderTheFormIsInViewWhenItCloses() {
        server->answer("/getFullTestData.php",
                       questionsJson({questionJson(u"wr"_s, u"Сколько?"_s)}));
        server->answer("/getFullTestData.php", questionsJson({questionJson(u"wr"_s, u"Сколько?"_s),
                                                              questionJson(u"ch"_s, u"Новый"_s)}));
        TestQuestions* screen = openQuestions();
        QTRY_VERIFY_WITH_TIMEOUT(list(screen)->isVisible(), eventWaitMs);
        QTest::mouseClick(probe::button(screen, u"Добавить"_s), Qt::LeftButton);
        QVERIFY(qobject_cast<AddQuestion*>(app->window().top()));
        fetchAgain();
        // The covered screen has taken the new list already, before the form closes.
        QCOMPARE(list(screen)->rowCount(), 2);

        app->window().pop();
        QCOMPARE(app->window().top(), screen);
        // value() gives an empty string for a missing card or text, so the check fails rather than
        // the program.
        QCOMPARE(probe::cards(list(screen)).value(1).value(0), u"Новый"_s);

        // The back arrow closes the screen; it sends nothing of its own.
        const qsizetype sent = server->requests().size();
        QTest::keyClick(&app->window(), Qt::Key_Escape);
        // One page left means the first screen alone. The requests were counted just before the
        // key, so an equal count shows that closing asked for nothing.
        QCOMPARE(app->window().count(), 1);
        QCOMPARE(server->requests().size(), sent);
    }

    void demoDataFromTheGradesScreenAndBack() {
        // A local, gone when this function returns and before cleanup() runs, so the program has
        // to be ended in here. The scripted server from init() plays no part in this case.
        ReferenceServer reference(true);
        start(reference.port());
        QWidget* home = app->window().widget(0);
        QTest::mouseClick(probe::button(home, u"Тесты"_s), Qt::LeftButton);
        auto* tests = qobject_cast<TestsPage*>(app->window().top());
        QVERIFY(tests);
        QTRY_COMPARE_WITH_TIMEOUT(list(tests)->rowCount(), 4, eventWaitMs);
        // The card is found by its title, so that the case does not depend on the order of the
        // demo tests.
        QWidget* capitals = nullptr;
        for (qsizetype row = 0; row < 4 && !capitals; ++row) {
            if (probe::texts(list(tests)->liveCard(row)).value(0) == u"Тест: столицы европы"_s)
                capitals = list(tests)->liveCard(row);
        }
        QVERIFY(capitals);
        // The click goes to the Card inside the row's widget, since the row holds the bin as well.
        QTest::mouseClick(capitals->findChild<Card*>(), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), eventWaitMs);
        QWidget* questions = app->window().top();
        QTRY_COMPARE_WITH_TIMEOUT(list(questions)->rowCount(), 3, eventWaitMs);
        QCOMPARE(probe::cards(list(questions)).value(1),
                 (QStringList{u"Выберите столицу Италии"_s, u"Тип: выбрать ответ"_s,
                              u"Варианты: [Милан, Рим, Неаполь, Турин]"_s, u"Верный ответ: [Рим]"_s,
                              u"Балл: 2"_s}));
        QTest::mouseClick(probe::button(list(questions)->liveCard(0), u"Удалить"_s),
                          Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(list(questions)->rowCount(), 2, eventWaitMs);
        // Reads the server's own storage: the question is gone there too, not just from the cards.
        QCOMPARE(reference.storage().questions(u"geo_capitals_5a"_s)->size(), 2);

        QTest::mouseClick(probe::button(questions, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(app->window().top(), tests);
        QCOMPARE(list(tests)->rowCount(), 4);
        QTest::mouseClick(probe::button(tests, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(app->window().top(), home);
        // The refetch after the last change ends before the program, and the program before its
        // server.
        VERIFY_CASE_ENDED(&app->appLogic());
        app.reset();
    }
};

QTEST_MAIN(TestQuestionsTest)
#include "test_test_questions.moc"
