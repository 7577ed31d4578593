// The tests screen, offscreen, against a scripted server: the loading text, the
// cards, the delete and open flows with the requests they send, failures and a
// close that overtakes an open, and a long list that stays cheap.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "connection_line.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_test.h"
#include "main_app.h"
#include "sample_tests.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "ui_probe.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using sampleTests::sample;
using sampleTests::testsJson;

// Drives the tests screen of a running program against a scripted server and checks both ends: the
// cards on the page and the requests with their bodies. A case queues its answers by path, brings
// the page up with testsShown(), or with start() and openTests(), and lets act() do to a card what
// a user would by mouse or key. AppLogic sends the requests and announces the lists that the page
// draws. Answers have to be queued before something asks for them, and those of one path are given
// out in order. The helpers build the expected texts and bodies from the same Test values that the
// server sends.
QStringList cardTexts(const Test& test) {
    return {u"Тест: "_s + test.testName, u"Автор: "_s + test.author,
            u"Класс "_s + test.classNumber};
}

// Built before main(), so it must not need a QApplication. It is a list of one question, which the
// open case looks for by its text.
const QByteArray oneQuestion = ScriptedServer::json(
    u"[{\"type\":\"wr\",\"question\":\"Сколько?\",\"score\":\"1\",\"answers\":\"\","
    "\"correctAnswer\":\"два\",\"comparable\":\"\",\"comparableTo\":\"\"}]"_s.toUtf8());

// Opening and deleting a test send the same body, the table name alone; the path tells them apart.
QByteArray tableNameBody(const Test& test) {
    return formProbe::formBody({{"tableName", test.tableName}});
}

// Tap and Enter open a card's test, Bin and Delete remove it; act() turns each into mouse or key
// events.
enum class Gesture { Tap, Enter, Bin, Delete };

} // namespace

// Each case and each data row gets a server and a program of its own, so queued answers and
// counted requests do not carry over. The server is declared first and is therefore destroyed
// last, after the program that is connected to it.
class TestsPageTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;

    // A failed QVERIFY leaves this helper but not the case that called it.
    void start() {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(400, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    // Does not wait for the list, so that a case can look at the loading text first. Gives null if
    // the click left some other page on top.
    TestsPage* openTests() {
        QTest::mouseClick(probe::button(app->window().widget(0), u"Тесты"_s), Qt::LeftButton);
        return qobject_cast<TestsPage*>(app->window().top());
    }
    // Opens the tests screen and waits for its first list.
    TestsPage* testsShown(const QList<Test>& tests) {
        // Goes to the end of what the case has queued for this path. A case that queues {a, b} and
        // {b} and then calls this with {a, b} gets {a, b} on opening, {b} on the next fetch and
        // {a, b} on the one after.
        server->answer("/get_top_data.php", testsJson(tests));
        start();
        TestsPage* page = openTests();
        const bool shown =
            page && waitedFor("the tests screen shows its list", [&] {
                // The row count tells that the list is as long as the one passed in. Visibility
                // tells that an empty one has arrived, where a count of 0 would say little.
                return list(page)->isVisible() && list(page)->rowCount() == tests.size();
            });
        // A null lets the case's own QVERIFY stop it, which a check failing in here could not do.
        return shown ? page : nullptr;
    }
    static LazyList* list(const QWidget* page) { return page->findChild<LazyList*>(); }
    static QLabel* loading(const QWidget* page) { return page->findChild<QLabel*>(u"loading"_s); }
    // A live card is the widget of a whole row, holding the Card and the bin; this picks out the
    // part that opens the test.
    static QWidget* body(QWidget* card) { return card->findChild<Card*>(); }

    // False when there is no such card to act on: a list that came sooner or later than the
    // case expects fails it rather than the program.
    [[nodiscard]] bool act(Gesture gesture, QWidget* card) {
        // The bin is looked up whatever the gesture, so a row without one fails a tap too.
        if (!card || !body(card) || !probe::button(card, u"Удалить"_s))
            return false;
        switch (gesture) {
        case Gesture::Tap:
            QTest::mouseClick(body(card), Qt::LeftButton);
            break;
        case Gesture::Bin:
            QTest::mouseClick(probe::button(card, u"Удалить"_s), Qt::LeftButton);
            break;
        // A key needs the focus first. Delete is pressed on the card's body, not on its bin.
        case Gesture::Enter:
        case Gesture::Delete:
            body(card)->setFocus();
            QTest::keyClick(body(card),
                            gesture == Gesture::Enter ? Qt::Key_Return : Qt::Key_Delete);
            break;
        }
        return true;
    }

private Q_SLOTS:
    void init() { server = std::make_unique<ScriptedServer>(); }
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        // The program ends before the server it talks to.
        app.reset();
        server.reset();
    }

    void loadingOnEveryOpeningThenTheCards() {
        const QList<Test> tests{sample(u"a"_s), sample(u"b"_s)};
        // Queued once for two openings: the scripted server goes on giving the last answer of a
        // path.
        server->answer("/get_top_data.php", testsJson(tests));
        start();
        for (int opening = 1; opening <= 2; ++opening) {
            TestsPage* page = openTests();
            QVERIFY(page);
            // The stream does not replay: a second opening waits for its own list.
            QVERIFY(loading(page)->isVisible());
            QCOMPARE(loading(page)->text(), u"Загрузка..."_s);
            QCOMPARE(probe::texts(page).first(), u"Тесты и контрольные"_s);
            QTRY_VERIFY_WITH_TIMEOUT(list(page)->isVisible(), eventWaitMs);
            QCOMPARE(probe::cards(list(page)),
                     (QList<QStringList>{cardTexts(tests[0]), cardTexts(tests[1])}));
            // One fetch for each opening: 1 request after the first, 2 after the second.
            QCOMPARE(server->requestsTo("/get_top_data.php").size(), opening);
            QVERIFY(probe::button(page, u"Назад"_s));
            // Closing the page brings the first screen back on top, where the next turn clicks its
            // button again.
            QTest::keyClick(&app->window(), Qt::Key_Escape);
            QCOMPARE(app->window().top(), app->window().widget(0));
        }
    }

    // With the server down the screen says why above the loading text, its «+» still there; it
    // asks again by itself and shows the list once the server is back; F5 asks at once.
    void aServerDownIsSaidAndTheListComesOnceItIsBack() {
        const QList<Test> tests{sample(u"a"_s)};
        server->answer("/get_top_data.php", testsJson(tests));
        start();
        // Taken down after start(), so that the first fetch of the tests is what meets the missing
        // server.
        server->goDown();
        TestsPage* page = openTests();
        QVERIFY(page);
        auto* line = page->findChild<ConnectionLine*>();
        QVERIFY(line);
        QTRY_VERIFY_WITH_TIMEOUT(!line->text().isEmpty(), eventWaitMs);
        QVERIFY2(line->text().startsWith(u"Нет связи с сервером 127.0.0.1:"_s) &&
                     line->text().contains(u"соединение отклонено"_s),
                 qPrintable(line->text()));
        QVERIFY(loading(page)->isVisible());
        QVERIFY(probe::button(page, u"Добавить"_s)->isVisible());

        QVERIFY(server->comeBack());
        QTRY_VERIFY_WITH_TIMEOUT(list(page)->isVisible(), eventWaitMs);
        QCOMPARE(probe::cards(list(page)), QList<QStringList>{cardTexts(tests[0])});
        QVERIFY(line->text().isEmpty());

        // Down again: F5 asks at once and says so over the list, which stays.
        server->goDown();
        // Counted while the server is down. The first F5 is refused and does not reach it, so
        // after the second the count must be up by exactly one; a further request by the page
        // itself would make it two.
        const qsizetype asked = server->requestsTo("/get_top_data.php").size();
        QTest::keyClick(&app->window(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(!line->text().isEmpty(), eventWaitMs);
        QVERIFY(list(page)->isVisible());
        QVERIFY(server->comeBack());
        QTest::keyClick(&app->window(), Qt::Key_F5);
        QTRY_VERIFY_WITH_TIMEOUT(line->text().isEmpty(), eventWaitMs);
        QCOMPARE(server->requestsTo("/get_top_data.php").size(), asked + 1);
    }

    void emptyListSaysWhatToDo() {
        TestsPage* page = testsShown({});
        QVERIFY(page);
        QVERIFY(list(page)->isVisible());
        QCOMPARE(list(page)->rowCount(), 0);
        // The hint is a text inside the list, which is therefore shown although it has no rows.
        QCOMPARE(probe::texts(list(page)), QStringList{u"Тестов пока нет. Добавить — «+»"_s});
    }

    void plusOpensTheAddTestForm() {
        TestsPage* page = testsShown({sample(u"a"_s)});
        QVERIFY(page);
        QTest::mouseClick(probe::button(page, u"Добавить"_s), Qt::LeftButton);
        QVERIFY(qobject_cast<AddTest*>(app->window().top()));
        // The first screen, the tests screen and the form.
        QCOMPARE(app->window().count(), 3);
    }

    void deleteSendsTheTableNameAndTheCardGoesWithTheNextList_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::newRow("bin") << Gesture::Bin;
        QTest::newRow("Delete key") << Gesture::Delete;
    }
    void deleteSendsTheTableNameAndTheCardGoesWithTheNextList() {
        QFETCH(Gesture, gesture);
        const Test a = sample(u"a"_s), b = sample(u"b"_s);
        // With the answer that testsShown() adds, the queue is {a, b}, {b}, {a, b}: the first
        // draws the page, the second answers the fetch after the removal.
        server->answer("/get_top_data.php", testsJson({a, b}));
        server->answer("/get_top_data.php", testsJson({b}));
        server->answer("/removeTest.php", ScriptedServer::json("[]"));
        TestsPage* page = testsShown({a, b});
        QVERIFY(page);
        QVERIFY(act(gesture, list(page)->liveCard(0)));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/removeTest.php").size(), 1, eventWaitMs);
        QCOMPARE(server->requestsTo("/removeTest.php").first().body, tableNameBody(a));
        QCOMPARE(list(page)->rowCount(), 2); // until the next list arrives
        QTRY_COMPARE_WITH_TIMEOUT(probe::cards(list(page)), QList<QStringList>{cardTexts(b)},
                                  eventWaitMs);
        QCOMPARE(app->window().top(), page);
    }

    void cardsActOnTheListTheyWereDrawnFrom() {
        const Test a = sample(u"a"_s), b = sample(u"b"_s), c = sample(u"c"_s);
        // {a, b} is drawn and {c} is fetched by the call below. A card that looked up its row in
        // the new list would delete c instead of a, and would find no row 1 to open for b.
        server->answer("/get_top_data.php", testsJson({a, b}));
        server->answer("/get_top_data.php", testsJson({c}));
        server->answer("/getFullTestData.php", oneQuestion);
        TestsPage* page = testsShown({a, b});
        QVERIFY(page);
        AppLogic& logic = app->appLogic();
        logic.getTopTestData();
        // AppLogic holds the new list, not yet announced; the cards still stand for the old one.
        QTRY_COMPARE_WITH_TIMEOUT(logic.testList(), QList<Test>{c}, eventWaitMs);
        QVERIFY(act(Gesture::Bin, list(page)->liveCard(0)));
        QVERIFY(act(Gesture::Tap, list(page)->liveCard(1)));
        // The tap itself sets the current test, hence no wait here.
        QCOMPARE(logic.currentTest(), std::optional<Test>(b));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/removeTest.php").size(), 1, eventWaitMs);
        QCOMPARE(server->requestsTo("/removeTest.php").first().body, tableNameBody(a));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getFullTestData.php").size(), 1,
                                  eventWaitMs);
        QCOMPARE(server->requestsTo("/getFullTestData.php").first().body, tableNameBody(b));
    }

    void openMakesTheTestCurrentAndShowsItsQuestions_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::newRow("tap") << Gesture::Tap;
        QTest::newRow("Enter key") << Gesture::Enter;
    }
    void openMakesTheTestCurrentAndShowsItsQuestions() {
        QFETCH(Gesture, gesture);
        const Test a = sample(u"a"_s), b = sample(u"b"_s);
        server->answer("/getFullTestData.php", oneQuestion);
        TestsPage* page = testsShown({a, b});
        QVERIFY(page);
        QVERIFY(act(gesture, list(page)->liveCard(1)));
        // The test becomes current at once, while its page opens later, when the questions have
        // been fetched; so the first is compared and the second polled.
        QCOMPARE(app->appLogic().currentTest(), std::optional<Test>(b));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), eventWaitMs);
        QCOMPARE(server->requestsTo("/getFullTestData.php").size(), 1);
        QCOMPARE(server->requestsTo("/getFullTestData.php").first().body, tableNameBody(b));
        auto* questions = app->window().top();
        QTRY_VERIFY_WITH_TIMEOUT(list(questions)->isVisible(), eventWaitMs);
        QCOMPARE(probe::cards(list(questions)).value(0).value(0), u"Сколько?"_s);

        // Back on the tests screen: the same cards, and the test list is not fetched again.
        QTest::mouseClick(probe::button(questions, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(app->window().top(), page);
        QCOMPARE(probe::cards(list(page)), (QList<QStringList>{cardTexts(a), cardTexts(b)}));
        QCOMPARE(server->requestsTo("/get_top_data.php").size(), 1);
    }

    void failingQuestionFetchOpensNothing() {
        const Test a = sample(u"a"_s), b = sample(u"b"_s);
        // The first tap gets the error, the second the question.
        server->answer("/getFullTestData.php",
                       ScriptedServer::response(500, "text/html", "<h1>Ошибка</h1>"));
        server->answer("/getFullTestData.php", oneQuestion);
        TestsPage* page = testsShown({a, b});
        QVERIFY(page);
        // Announced before the tap, since the warning comes with the answer. QTest also fails the
        // case if the expected warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getFullTestData failed: "_s));
        QVERIFY(act(Gesture::Tap, list(page)->liveCard(0)));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getFullTestData.php").size(), 1,
                                  eventWaitMs);
        // The page stays where it was, yet the tapped test is the current one: a failed fetch does
        // not put the former value back.
        QCOMPARE(app->window().top(), page);
        QCOMPARE(app->appLogic().currentTest(), std::optional<Test>(a));

        // A later tap on another card replaces the current test again and opens it.
        QVERIFY(act(Gesture::Tap, list(page)->liveCard(1)));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), eventWaitMs);
        // The first screen, the tests screen and one questions screen: the failed open has left
        // none of its own beneath.
        QCOMPARE(app->window().count(), 3);
        QCOMPARE(app->appLogic().currentTest(), std::optional<Test>(b));
    }

    void closingWhileAnOpenWaitsOpensNothing() {
        const Test a = sample(u"a"_s);
        // The case needs this answer to be still outstanding when Escape is pressed, hence the
        // 400.
        server->answer("/getFullTestData.php", oneQuestion, 400);
        TestsPage* page = testsShown({a});
        QVERIFY(page);
        QVERIFY(act(Gesture::Tap, list(page)->liveCard(0)));
        // Waits until the request has reached the server, so that closing overtakes the answer and
        // not the request.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getFullTestData.php").size(), 1,
                                  eventWaitMs);
        QTest::keyClick(&app->window(), Qt::Key_Escape);
        QCOMPARE(app->window().count(), 1);

        // The answer arrives, the list is broadcast: the sequence has ended with nothing opened.
        QSignalSpy broadcast(&app->appLogic(), &AppLogic::questionListStream);
        // Closing the page does not cancel the fetch: AppLogic still announces the questions, and
        // this wait makes sure the check below comes after that.
        QVERIFY(broadcast.wait(eventWaitMs));
        QCOMPARE(app->window().count(), 1);
        QCOMPARE(app->appLogic().currentTest(), std::optional<Test>(a));
    }

    // Every row of a list longer than the view is reached by keyboard, the list scrolling to
    // the focused card; the focused control's description tells its place in the list.
    void keyboardReachesEveryRow() {
        QList<Test> tests;
        // A card is a tenth of the window's height, so at most ten are in view at once and the
        // keys have to bring up the rest.
        for (int i = 0; i < 60; ++i)
            tests.append(sample(QString::number(i)));
        TestsPage* page = testsShown(tests);
        QVERIFY(page);
        LazyList* cards = list(page);
        QTRY_VERIFY_WITH_TIMEOUT(cards->liveCard(0), eventWaitMs);
        QVERIFY(cards->liveCardCount() < 60);
        const auto focused = [] { return QApplication::focusWidget(); };
        // The title of the focused card, or an empty string when no row has the focus.
        const auto focusedTest = [&]() -> QString {
            const qsizetype row = cards->focusedRow();
            return row < 0 ? QString() : probe::texts(cards->liveCard(row)).value(0);
        };
        // True when the whole card is in view; a card cut off at an edge does not count.
        const auto inView = [&] {
            const QWidget* card = cards->liveCard(cards->focusedRow());
            return card && cards->viewport()->rect().contains(card->geometry());
        };
        // Looks up the focused widget at each press, since the press before may have moved the
        // focus.
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(focused(), key, modifiers);
        };

        // Tab from the title bar into the list leads to its first card,
        // then body and bin by turns.
        probe::button(page, u"Назад"_s)->setFocus(Qt::TabFocusReason);
        // Five presses at most, so that a focus that does not enter the list fails the check below
        // instead of looping for ever.
        for (int presses = 0; presses < 5 && !cards->isAncestorOf(focused()); ++presses)
            press(Qt::Key_Tab);
        QCOMPARE(focusedTest(), u"Тест: тест 0"_s);
        QCOMPARE(focused(), body(cards->liveCard(0)));
        // Two Tabs a row, 120 in all: the first goes from the body to the bin, the second to the
        // body of the next row or, after row 59, out of the list.
        for (int row = 0; row < 60; ++row) {
            QCOMPARE(cards->focusedRow(), row);
            QCOMPARE(focused(), body(cards->liveCard(row)));
            QVERIFY(inView());
            press(Qt::Key_Tab);
            QCOMPARE(focused(), probe::button(cards->liveCard(row), u"Удалить"_s));
            QVERIFY2(focused()->accessibleDescription().endsWith(u"%1 из 60"_s.arg(row + 1)),
                     qPrintable(focused()->accessibleDescription()));
            press(Qt::Key_Tab);
        }
        // Past the last bin the focus leaves the list; Shift+Tab comes back to that bin.
        QVERIFY(!cards->isAncestorOf(focused()));
        // Qt reports Shift+Tab as Key_Backtab with Shift held.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(cards->focusedRow(), 59);
        QCOMPARE(focused(), probe::button(cards->liveCard(59), u"Удалить"_s));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), body(cards->liveCard(59)));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), probe::button(cards->liveCard(58), u"Удалить"_s));
        // This bin has had the focus before; its place must be written anew and not added to the
        // old text a second time.
        QCOMPARE(focused()->accessibleDescription().count(u" из "_s), 1);

        // The other keys, each to a row that may not have been built yet.
        press(Qt::Key_Home);
        QCOMPARE(focusedTest(), u"Тест: тест 0"_s);
        // Asks the accessibility interface, which is what a screen reader is given, and not just
        // the widget's own property.
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(focused());
        QVERIFY(reader);
        QVERIFY(reader->text(QAccessible::Description).endsWith(u"1 из 60"_s));
        // The ends hold: Up on row 0 stays there, as Down does on row 59 further on.
        press(Qt::Key_Up);
        QCOMPARE(cards->focusedRow(), 0);
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(focusedTest(), u"Тест: тест 2"_s);
        // The rows that fit whole in the view, by integer division: a card takes a tenth of the
        // window's height, 70 at 700, plus a margin above and below. A page key has to move by
        // this many rows, so PageDown from row 2 ends on 2 + page1.
        const qsizetype page1 =
            cards->viewport()->height() / (app->window().height() / 10 + 2 * LazyList::margin);
        press(Qt::Key_PageDown);
        QCOMPARE(cards->focusedRow(), 2 + page1);
        QVERIFY(inView());
        press(Qt::Key_End);
        QCOMPARE(focusedTest(), u"Тест: тест 59"_s);
        QVERIFY(inView());
        QVERIFY(focused()->accessibleDescription().endsWith(u"60 из 60"_s));
        press(Qt::Key_Down);
        QCOMPARE(cards->focusedRow(), 59);
        press(Qt::Key_PageUp);
        QCOMPARE(cards->focusedRow(), 59 - page1);
        QVERIFY(inView());
        QVERIFY(cards->liveCardCount() < 60);

        // Scrolled away by the mouse wheel, the focused card stays and Down goes on from it.
        cards->verticalScrollBar()->setValue(0);
        QCOMPARE(cards->focusedRow(), 59 - page1);
        press(Qt::Key_Down);
        QCOMPARE(cards->focusedRow(), 60 - page1);
        QVERIFY(inView());
    }

    // On a desktop's width the cards stand in a grid, here of three columns and 31 tests, and
    // the keys move as in one: the arrows across and down, a page in the same column, Home and
    // End to the ends. At a phone's width Left and Right leave the one column alone.
    void gridKeys_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to"); // -1: a page away, in the same column
        QTest::newRow("right across") << 1600 << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("right at the end") << 1600 << 30 << int(Qt::Key_Right) << 30;
        // Row 3 is the first of the second line, so Left goes to row 2, the end of the line above.
        QTest::newRow("left across lines") << 1600 << 3 << int(Qt::Key_Left) << 2;
        QTest::newRow("left at the start") << 1600 << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("down a line") << 1600 << 1 << int(Qt::Key_Down) << 4;
        QTest::newRow("up a line") << 1600 << 4 << int(Qt::Key_Up) << 1;
        QTest::newRow("up on the first line") << 1600 << 2 << int(Qt::Key_Up) << 2;
        // 31 tests in three columns fill ten lines and leave row 30 alone on the eleventh.
        // Straight down from 29 would be 32, which does not exist, so the key goes to the last
        // row.
        QTest::newRow("down to a short last line") << 1600 << 29 << int(Qt::Key_Down) << 30;
        QTest::newRow("down on the last line") << 1600 << 30 << int(Qt::Key_Down) << 30;
        QTest::newRow("home") << 1600 << 17 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << 1600 << 1 << int(Qt::Key_End) << 30;
        // How far a page reaches depends on the view's height, so the column and a least distance
        // are checked instead of a fixed row.
        QTest::newRow("page down") << 1600 << 1 << int(Qt::Key_PageDown) << -1;
        QTest::newRow("page up") << 1600 << 28 << int(Qt::Key_PageUp) << -1;
        // With no line above, the key keeps row 2 and its column, where Home would go to row 0.
        QTest::newRow("page up on the first page") << 1600 << 2 << int(Qt::Key_PageUp) << 2;
        QTest::newRow("phone: right") << 400 << 3 << int(Qt::Key_Right) << 3;
        QTest::newRow("phone: down") << 400 << 3 << int(Qt::Key_Down) << 4;
    }
    void gridKeys() {
        QFETCH(int, width);
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        QList<Test> tests;
        for (int i = 0; i < 31; ++i)
            tests.append(sample(QString::number(i)));
        TestsPage* page = testsShown(tests);
        QVERIFY(page);
        // The page was opened at a width of 400. The wait for the column count below lets the list
        // lay itself out anew before a key is pressed.
        app->window().resize(width, 1080);
        LazyList* cards = list(page);
        // Just tells the table's two widths apart, 1600 and 400; the list itself need not change
        // over at this number.
        const int columns = width >= 1000 ? 3 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(cards->columnCount(), columns, eventWaitMs);
        QVERIFY(cards->focusRow(from));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        const qsizetype at = cards->focusedRow();
        if (to >= 0) {
            QCOMPARE(at, to);
        } else {
            // Keeping the column is not enough, as Down does that too: the move must be longer
            // than one line. From row 1, row 4 is 3 away and fails, while row 7 is 6 away and
            // passes.
            QCOMPARE(at % columns, from % columns);
            QVERIFY2(std::abs(at - from) > columns, qPrintable(QString::number(at)));
        }
        const QWidget* card = cards->liveCard(at);
        QVERIFY(card && cards->viewport()->rect().contains(card->geometry()));
        // A key lands on the card's body, not on its bin.
        QCOMPARE(QApplication::focusWidget(), body(cards->liveCard(at)));
        QVERIFY(QApplication::focusWidget()->accessibleDescription().endsWith(
            u"%1 из 31"_s.arg(at + 1)));
    }

    void longListKeepsFewCardsAndFollowsResizes() {
        QList<Test> tests;
        // Each test is named after its row, so a card's title tells which row it stands for.
        for (int i = 0; i < 100000; ++i)
            tests.append(sample(QString::number(i)));
        server->answer("/removeTest.php", ScriptedServer::json("[]"));
        // This one answer serves the fetch after the removal as well, so the list comes back with
        // its 100000 rows and row 50000 can be looked for again.
        TestsPage* page = testsShown(tests);
        QVERIFY(page);
        LazyList* cards = list(page);
        QCOMPARE(cards->rowCount(), 100000);

        // Searched anew at each call. It finds the card widgets under the page by their name,
        // whether or not the list still counts them.
        const auto rows = [&] { return page->findChildren<QWidget*>(u"testCard"_s); };
        const auto checkBounded = [&] {
            const int cardHeight = app->window().height() / 10;
            // The rows that fit whole, plus one that is partly seen; the check allows ten cards
            // beyond that.
            const int fits = cards->viewport()->height() / (cardHeight + 2 * LazyList::margin) + 1;
            QVERIFY2(rows().size() <= fits + 10, qPrintable(QString::number(rows().size())));
            // A card widget that the list had lost track of would make these two differ.
            QCOMPARE(rows().size(), cards->liveCardCount());
            for (const QWidget* row : rows())
                QCOMPARE(row->height(), cardHeight);
        };
        checkBounded();
        QScrollBar* bar = cards->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        // Half of the scroll range brings row 50000 into being in one jump, without the rows
        // before it.
        QVERIFY(cards->liveCard(50000));
        checkBounded();
        // Scrolled on a view's height at a time, the list puts the same cards to other rows:
        // none is dropped, none built.
        QList<QPointer<QWidget>> kept;
        // A QPointer turns null when its widget is deleted. An unchanged count with no null among
        // them therefore means the very same widgets.
        for (QWidget* row : rows())
            kept.append(row);
        for (int step = 0; step < 5; ++step) {
            bar->setValue(bar->value() + cards->viewport()->height());
            QCOMPARE(rows().size(), kept.size());
            QVERIFY(std::ranges::none_of(
                kept, [](const QPointer<QWidget>& card) { return card.isNull(); }));
        }
        bar->setValue(bar->maximum() / 2);
        // The cards in view now were reused from the top rows: they act on the rows they show.
        QCOMPARE(probe::texts(cards->liveCard(50000)).value(0), u"Тест: тест 50000"_s);
        QSignalSpy broadcast(&app->appLogic(), &AppLogic::testListStream);
        QVERIFY(act(Gesture::Bin, cards->liveCard(50000)));
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/removeTest.php").size(), 1, eventWaitMs);
        // The removal names the test of the row now shown, not the one the reused card stood for
        // earlier.
        QCOMPARE(server->requestsTo("/removeTest.php").first().body,
                 tableNameBody(tests.at(50000)));
        QVERIFY(broadcast.wait(eventWaitMs)); // the list fetched after the removal
        QTRY_VERIFY_WITH_TIMEOUT(cards->liveCard(50000), eventWaitMs);
        // Window heights of 500 and 1000 must give cards of 50 and 100, and the bound is worked
        // out again for each size.
        for (const QSize size : {QSize(400, 500), QSize(700, 1000)}) {
            app->window().resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(rows().value(0)->height(), size.height() / 10, eventWaitMs);
            checkBounded();
        }
        bar->setValue(bar->maximum());
        // Rows count from 0, so 99999 is the last of the 100000 and has to have a card at the very
        // bottom.
        QVERIFY(cards->liveCard(99999));
        QCOMPARE(probe::texts(cards->liveCard(99999)).value(0), u"Тест: тест 99999"_s);
        checkBounded();
    }
};

QTEST_MAIN(TestsPageTest)
#include "test_tests_page.moc"
