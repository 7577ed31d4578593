// The grades screen, offscreen, against a scripted server: the loading text,
// the cards, which fetch is shown, and the way to the tests screen.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "main_app.h"
#include "screens/home_page.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "ui_probe.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Both values go into one arg() call, so a "%2" inside a user name is not replaced in turn.
// Nothing is escaped: a quote or backslash in either value would break the JSON. The grade is sent
// as a quoted string, "5" and not 5, which matters because a row with a bare number gets no card.
QByteArray gradesJson(const QString& user, const QString& grade) {
    return u"[{\"user\":\"%1\",\"class\":\"5А\",\"testName\":\"Дроби\",\"grade\":\"%2\"}]"_s
        .arg(user, grade)
        .toUtf8();
}

} // namespace

// Each case scripts its answers first and builds the app afterwards, since building the app is
// enough to start the grades fetch.
class HomePageTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    // Declared after the server, so it is destroyed before it, the same order cleanup() uses.
    std::unique_ptr<MyApp> app;

    void start() {
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        // Card height follows window height, so the sizes checked in the long-list case depend on
        // these 700 pixels.
        app->window().resize(400, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    // Index 0 is the bottom of the window's stack, so this still finds the grades screen while a
    // tests screen is on top.
    HomePage* home() const { return qobject_cast<HomePage*>(app->window().widget(0)); }
    LazyList* list() const { return home()->findChild<LazyList*>(u"gradeList"_s); }
    // isVisible() is also false while the window itself is hidden, so the answer means something
    // only after start().
    bool loadingShown() const { return home()->findChild<QLabel*>(u"loading"_s)->isVisible(); }
    QToolButton* refresh() const { return probe::button(home(), u"Обновить"_s); }

private Q_SLOTS:
    void init() { server = std::make_unique<ScriptedServer>(); }
    void cleanup() {
        // This has to come before the resets, because it looks at both objects. The app is null
        // when a case stopped before building it.
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        app.reset();
        server.reset();
    }

    void loadingUntilTheGradesArrive() {
        // The 300 ms delay holds the answer back long enough for the loading text to be seen once
        // the window is up.
        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Петя Иванов"_s, u"5"_s)),
                       300);
        start();
        QVERIFY(loadingShown());
        QCOMPARE(home()->findChild<QLabel*>(u"loading"_s)->text(), u"Загрузка..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        // Comparing the whole list also proves there is exactly one card, with its texts in this
        // order.
        QCOMPARE(probe::cards(list()), (QList<QStringList>{{u"Петя Иванов"_s, u"Тест: Дроби"_s,
                                                            u"Оценка: 5"_s, u"Класс 5А"_s}}));
        QCOMPARE(server->requestsTo("/getGrades.php").size(), 1);
    }

    void missingOrNullValuesReadZeroAndBadRowsHaveNoCard() {
        // Four entries, two cards. The first lacks user and grade and has a null class, and all
        // three read "0". Оля's row is dropped because its grade is a number, the bare string
        // because it is no object, and Коля's row after them still gets its card.
        server->answer(
            "/getGrades.php",
            ScriptedServer::json(
                u"[{\"class\":null,\"testName\":\"Дроби\"},"
                "{\"user\":\"Оля\",\"class\":\"7Б\",\"testName\":\"Слова\",\"grade\":5},"
                "\"not an object\","
                "{\"user\":\"Коля\",\"class\":\"7Б\",\"testName\":\"Слова\",\"grade\":\"4\"}]"_s
                    .toUtf8()));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        QCOMPARE(probe::cards(list()),
                 (QList<QStringList>{
                     {u"0"_s, u"Тест: Дроби"_s, u"Оценка: 0"_s, u"Класс 0"_s},
                     {u"Коля"_s, u"Тест: Слова"_s, u"Оценка: 4"_s, u"Класс 7Б"_s},
                 }));
    }

    // No card, and a line that says where grades come from.
    void emptyArraySaysWhatToDo() {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        QCOMPARE(list()->rowCount(), 0);
        // The hint is looked for inside the list, where it must be the only text.
        const QStringList said = probe::texts(list());
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(u"Оценок пока нет"_s), qPrintable(said.first()));
    }

    // A late answer to an older refresh, whether grades or a failure, never covers newer grades.
    void onlyTheNewestRefreshIsShown_data() {
        // Qt Test runs the slot of the same name without _data once for each row added here.
        QTest::addColumn<QByteArray>("lateAnswer");
        QTest::addColumn<bool>("lateFails");
        QTest::newRow("late grades")
            << ScriptedServer::json(gradesJson(u"Опоздавший"_s, u"2"_s)) << false;
        QTest::newRow("late failure")
            << ScriptedServer::response(500, "text/html", "<h1>Ошибка</h1>") << true;
    }
    void onlyTheNewestRefreshIsShown() {
        QFETCH(QByteArray, lateAnswer);
        QFETCH(bool, lateFails);
        // An expected message that never comes fails the case, so it is announced only for the row
        // that fails.
        if (lateFails)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getGrade failed: "_s));
        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Первый"_s, u"3"_s)));
        // Answers are handed out in the order scripted. The second request waits 800 ms while the
        // third is answered at once, so the older answer arrives last.
        server->answer("/getGrades.php", lateAnswer, 800);
        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Новейший"_s, u"5"_s)));
        start();
        QTRY_COMPARE_WITH_TIMEOUT(probe::cards(list()).value(0).value(0), u"Первый"_s, eventWaitMs);

        QTest::mouseClick(refresh(), Qt::LeftButton);
        // F5 must wait until the server has the second request, or the two could arrive swapped
        // and the delayed answer go to the newest one.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getGrades.php").size(), 2, eventWaitMs);
        QTest::keyClick(&app->window(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getGrades.php").size(), 3, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(probe::cards(list()).value(0).value(0), u"Новейший"_s,
                                  eventWaitMs);
        // The late answer to the first refresh has come and gone.
        QCOMPARE(leftUnderWay(&app->appLogic(), server.get()), QString());
        // The same check passed above while the late answer was still on its way; only this one
        // shows that its arrival changed nothing.
        QCOMPARE(probe::cards(list()).value(0).value(0), u"Новейший"_s);
        // Had the late failure been taken up, the loading text would be back, as in the next case.
        QVERIFY(!loadingShown());
    }

    void failedFetchShowsLoadingUntilARefreshSucceeds() {
        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Петя"_s, u"5"_s)));
        server->answer("/getGrades.php",
                       ScriptedServer::response(500, "text/html", "<h1>Ошибка</h1>"));
        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Вася"_s, u"4"_s)));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        // Announced just before the second fetch, the only one of the three that fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getGrade failed: "_s));
        QTest::mouseClick(refresh(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(loadingShown(), eventWaitMs);
        QTest::mouseClick(refresh(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        // Вася, not Петя: the card comes from the third answer and is not the first one uncovered
        // again.
        QCOMPARE(probe::cards(list()).value(0).value(0), u"Вася"_s);
    }

    void unreachableServerShowsLoadingUntilARefreshAfterItIsBack() {
        server->goDown();
        // Asking for the refusal by name makes the case fail if the fetch ends in some other
        // error.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^getGrade failed: .*Connection refused"_s));
        start();
        // The loading text is up before the fetch ends as well, so the next check says something
        // about the failure only once nothing is under way.
        QCOMPARE(leftUnderWay(&app->appLogic(), server.get()), QString()); // the fetch refused
        QVERIFY(loadingShown());
        const auto* loading = home()->findChild<QLabel*>(u"loading"_s);
        // mapTo() puts both positions in the screen's own coordinates, so they compare even if the
        // two widgets have different parents.
        QVERIFY(loading->mapTo(home(), QPoint()).y() > refresh()->mapTo(home(), QPoint()).y());

        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Петя"_s, u"5"_s)));
        // The app was given its port once, when built, so the refresh can succeed only if the
        // server returns on that port.
        QVERIFY(server->comeBack());
        QTest::mouseClick(refresh(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        QCOMPARE(probe::cards(list()).value(0).value(0), u"Петя"_s);
    }

    void birdOpensANewTestsScreenAndBackKeepsTheGrades() {
        server->answer("/getGrades.php", ScriptedServer::json(gradesJson(u"Петя"_s, u"5"_s)));
        // Scripted once though two requests are expected at the end, so the case relies on this
        // answer serving both.
        server->answer("/get_top_data.php", ScriptedServer::json("[]"));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);

        // A QPointer turns null when its screen is deleted. A plain pointer would keep the old
        // address, and a new screen placed there would look like the old one.
        QPointer<Screen> first;
        for (int round = 0; round < 2; ++round) {
            QTest::mouseClick(probe::button(home(), u"Тесты"_s), Qt::LeftButton);
            auto* tests = qobject_cast<TestsPage*>(app->window().top());
            QVERIFY(tests);
            QVERIFY(tests != first);
            first = tests;
            QTest::mouseClick(probe::button(tests, u"Назад"_s), Qt::LeftButton);
            // Checked without waiting: the click itself must bring the grades screen back.
            QCOMPARE(app->window().top(), home());
        }
        QCOMPARE(probe::cards(list()).value(0).value(0), u"Петя"_s);
        // Still one request, so coming back shows the grades already held and fetches nothing.
        QCOMPARE(server->requestsTo("/getGrades.php").size(), 1);
        // Each opening fetched the tests once; let both lists arrive before the server goes.
        QSignalSpy lists(&app->appLogic(), &AppLogic::testListStream);
        // The spy starts after both openings yet counts both lists, because nothing in the loop
        // waits for events. A wait added there could let a list arrive uncounted.
        QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 2, eventWaitMs);
        QCOMPARE(server->requestsTo("/get_top_data.php").size(), 2);
    }

    void cardsFollowTheWindowAndOnlyVisibleOnesExist() {
        QByteArray many = "[";
        for (int i = 0; i < 2000; ++i)
            many +=
                (i ? "," : "") +
                u"{\"user\":\"Ученик %1\",\"class\":\"5А\",\"testName\":\"Т\",\"grade\":\"5\"}"_s
                    .arg(i)
                    .toUtf8();
        server->answer("/getGrades.php", ScriptedServer::json(many + ']'));
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!loadingShown(), eventWaitMs);
        QCOMPARE(list()->rowCount(), 2000);
        // The rows that fit, plus one for a row cut off at the edge. With a viewport 600 high and
        // a margin of 5, that is 600 / 80 + 1 = 8.
        const int fits = list()->viewport()->height() / (70 + 2 * LazyList::margin) + 1;
        // Spare rows are allowed above and below, and one more because a scrolled view can cut a
        // row at both ends.
        QVERIFY2(list()->liveCardCount() <= fits + 2 * LazyList::spareRows + 1,
                 qPrintable(QString::number(list()->liveCardCount())));
        QCOMPARE(list()->liveCard(0)->height(), 70);

        app->window().resize(400, 500);
        // 70 at a height of 700 and 50 at 500: one tenth of the window both times.
        QTRY_COMPARE_WITH_TIMEOUT(list()->liveCard(0)->height(), 50, eventWaitMs);

        list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
        QVERIFY(list()->liveCard(1999));
        // liveCard() gives null for a row that has no card just now.
        QVERIFY(!list()->liveCard(0));
        QCOMPARE(probe::texts(list()->liveCard(1999)).value(0), u"Ученик 1999"_s);
        // A card put to another row is read out as that row.
        QVERIFY(list()->liveCard(1999)->accessibleName().startsWith(u"Ученик 1999, тест: Т"_s));

        // By keyboard as the tests list is: a grade card, with no control of its own, is the stop.
        list()->verticalScrollBar()->setValue(0);
        list()->setFocus(Qt::TabFocusReason);
        // Focus given to the list lands on a card, not on the list itself.
        QCOMPARE(QApplication::focusWidget(), list()->liveCard(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list()->liveCard(1));
        // End goes from row 1 to a row far outside the live cards, so one has to be put there
        // before it can take focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(list()->focusedRow(), 1999);
        QVERIFY(QApplication::focusWidget()->accessibleDescription().endsWith(u"2000 из 2000"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab on the last row leaves the list, and Shift+Tab then returns to that same row, not to
        // the first.
        QVERIFY(!list()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(list()->focusedRow(), 1999);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QVERIFY(list()->focusedRow() < 1999);
        // Moving the focus must scroll too: the focused card has to lie wholly inside the
        // viewport.
        QVERIFY(list()->viewport()->rect().contains(
            list()->liveCard(list()->focusedRow())->geometry()));
    }

    // The title bar's drawings and the filter's clear button wait until the first card has been
    // painted, and never for good: they come too after a failure, with no grades, and in a
    // window that is never shown, where no card is painted at all.
    void whatTheFirstCardDoesNotNeedFollowsIt_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("shown");
        // The number of cards expected when the held steps run; -1 means it is not checked.
        QTest::addColumn<int>("cardsBefore");
        QTest::newRow("grades") << ScriptedServer::json(gradesJson(u"Петя"_s, u"5"_s)) << true << 1;
        QTest::newRow("failure") << ScriptedServer::response(500, "text/html", "<h1>Ошибка</h1>")
                                 << true << 0;
        QTest::newRow("no grades") << ScriptedServer::json("[]") << true << 0;
        QTest::newRow("window never shown")
            << ScriptedServer::json(gradesJson(u"Петя"_s, u"5"_s)) << false << -1;
    }
    void whatTheFirstCardDoesNotNeedFollowsIt() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, shown);
        QFETCH(int, cardsBefore);
        // The scripted answer is the full response text, so its status line tells which row
        // expects the warning.
        if (answer.startsWith("HTTP/1.1 500"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getGrade failed: "_s));
        server->answer("/getGrades.php", answer);
        // start() is not used here, because it shows the window and waits, and the checks below
        // need the state before any event is handled.
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        const QList<QToolButton*> drawn = {probe::button(home(), u"Тесты"_s), refresh(),
                                           probe::button(home(), u"Ещё"_s)};
        auto* filter = home()->findChild<QLineEdit*>(u"gradeFilter"_s);
        for (const QToolButton* button : drawn)
            QVERIFY(button->icon().isNull());
        QVERIFY(!filter->isClearButtonEnabled());
        // What the card count is when the held steps run.
        int cardsWhenRun = -2;
        app->afterFirstCard([&] { cardsWhenRun = int(probe::cards(list()).size()); });
        if (shown) {
            app->window().resize(400, 700);
            app->show();
        }
        // No card count can be -2, so any other value proves the step ran, even with 0 cards.
        QTRY_VERIFY_WITH_TIMEOUT(cardsWhenRun != -2, eventWaitMs);
        if (cardsBefore >= 0)
            QCOMPARE(cardsWhenRun, cardsBefore);
        // No further wait here: by the time the step above has run, the icons and the clear button
        // must be in place.
        for (const QToolButton* button : drawn)
            QVERIFY2(!button->icon().isNull(), qPrintable(button->accessibleName()));
        QVERIFY(filter->isClearButtonEnabled());
        // Once the wait is over, a step runs at once.
        bool ranAtOnce = false;
        app->afterFirstCard([&] { ranAtOnce = true; });
        QVERIFY(ranAtOnce);
        // Every row expects this one fetch, including the window that is never shown.
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getGrades.php").size(), 1, eventWaitMs);
    }
};

// The moc include after it is needed because a Q_OBJECT class is defined in this .cpp; without it
// the test would not link.
QTEST_MAIN(HomePageTest)
#include "test_home_page.moc"
