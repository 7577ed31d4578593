// The results per question on a test's statistics, offscreen: a class sat the test on
// zachet-server through the pupils' endpoints, and the statistics of its rows show each
// question's figures and the marked one with why, open a pupil's answers beside the key, and
// carry the figures into the report's PDF; at a phone's width the tables stay whole. From a
// server without /zachet/v1/ nothing shows and nothing beyond one look is asked; a refusal and
// an answer that never comes are said on the screen.
#include "bloc.h"
#include "case_end.h"
#include "class_sitting.h"
#include "event_wait.h"
#include "main_app.h"
#include "pdf_probe.h"
#include "reference_server.h"
#include "screen_stack.h"
#include "screens/pupil_answers.h"
#include "screens/question_results.h"
#include "screens/statistics.h"
#include "scripted_server.h"
#include "storage.h"
#include "table_probe.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Joins a row's cell texts with " | ", turning no-break spaces into plain ones so that expected
// figures such as "2 (67 %)" can be typed normally. Every cell needs an item: item() returns null
// for an unset one, and text() is called on it unchecked.
QString line(const QTableWidget* table, int row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells.append(table->item(row, column)->text());
    return cells.join(u" | "_s).replace(u'\u00a0', u' ');
}

// Handed straight to a bare statistics screen in the scripted cases. Test name and class must
// match keyCheckList, which ties them to the table key_check.
const QList<GradeRowTexts> keyCheckRows = {
    {u"Аверин Пётр"_s, u"5А"_s, u"Проверка ключа"_s, u"4"_s},
    {u"Белова Яна"_s, u"5А"_s, u"Проверка ключа"_s, u"3"_s},
};

// A capabilities answer that lists the attempts endpoint; the cases that must get past the first
// look script it.
const QByteArray offered = ScriptedServer::json(
    R"({"version":1,"sittings":true,"endpoints":["/zachet/v1/sittings/attempts"]})");
const QByteArray keyCheckList = ScriptedServer::json(
    u"[{\"testName\":\"Проверка ключа\",\"tableName\":\"key_check\",\"score_for_5\":\"4\","
    "\"score_for_4\":\"3\",\"score_for_3\":\"2\",\"score_for_2\":\"0\",\"class\":\"5А\","
    "\"author\":\"а\"}]"_s.toUtf8());

} // namespace

// The first case drives the whole app through the members below. The others build a bare screen on
// a local AppLogic and ScriptedServer, so cleanup() gets a null logic from them and each checks
// its own end.
class QuestionResultsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<MyApp> app;
    // Filled only by the case that saves a PDF; a second emplace() deletes the folder of the
    // previous row.
    std::optional<QTemporaryDir> dir;

    // Null until the screen has been opened, so callers poll it. Needs a live app.
    GradeStatisticsScreen* statistics() const {
        return app->window().findChild<GradeStatisticsScreen*>();
    }

private Q_SLOTS:
    void cleanup() {
        // Has to come before the resets, since it looks at the app's logic; the app then goes
        // before the server it talks to.
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr);
        app.reset();
        server.reset();
    }

    void classResultsOnScreenAndPaper_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("a phone's width") << 480;
        QTest::newRow("a desktop's") << 1280;
    }
    void classResultsOnScreenAndPaper() {
        QFETCH(int, width);
        server = std::make_unique<ReferenceServer>();
        QVERIFY(addKeyCheckTest(server->storage()));
        // The sitting must be open before any pupil can use its code. Test and sitting are written
        // straight into the storage, while the pupils go through the port.
        const QString code = openTestSitting(server->storage(), u"key_check"_s);
        for (const SittingPupil& pupil : keyCheckClass())
            QVERIFY(sitTest(server->port(), code, pupil));

        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(width, 900);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        QCOMPARE(leftUnderWay(&app->appLogic()), QString()); // the three grade rows are in
        QTest::keyClick(&app->window(), Qt::Key_I, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(statistics(), eventWaitMs);
        GradeStatisticsScreen* screen = statistics();
        // questionResults() stays null until the read has succeeded, which is why it is polled
        // here and expected null in the failing cases.
        QTRY_VERIFY_WITH_TIMEOUT(screen->questionResults(), eventWaitMs);
        QuestionResults* results = screen->questionResults();

        QTableWidget* items = results->items();
        QCOMPARE(items->accessibleName(), u"Результаты по вопросам"_s);
        QCOMPARE(items->rowCount(), 4);
        // Three finished: totals 3, 2, 1; Горина still answers and is not counted.
        QCOMPARE(line(items, 0), u"1. 2 + 2 | 2 (67 %) | 1,00"_s);
        QCOMPARE(line(items, 1), u"2. Столица Италии | 1 (33 %) | 1,00"_s);
        QCOMPARE(line(items, 2), u"3. Страна и столица | 1 (33 %) | 1,00"_s);
        // Question 4 has the negative figure though 2 of 3 got it right: Волков, with 1 of 4 in
        // all, is right on it and wrong on the others. The sign is a true minus, not a hyphen.
        QCOMPARE(line(items, 3), u"4. Ключ с ошибкой | 2 (67 %) | −1,00"_s);
        QVERIFY(items->item(3, 0)->font().bold() && !items->item(0, 0)->font().bold());
        QCOMPARE(results->summary(), u"«Проверка ключа» — по ответам 3 учеников."_s);
        const QString details = results->findChild<QLabel*>(u"questionResultsDetails"_s)->text();
        // Only the first four lines are compared: the heading, the warning on question 4, then
        // questions 2 and 3. The choices for question 2 add up to the three finished pupils: 2 + 1
        // + 0.
        QCOMPARE(details.section(u'\n', 0, 3),
                 u"Обратите внимание:\n"
                 u"Вопрос 4 «Ключ с ошибкой»: сильные ученики ошибаются чаще слабых — проверьте "
                 u"ключ.\n"
                 u"Вопрос 2 «Столица Италии»: выбирали «Милан»: 2, «Рим»: 1, «Турин»: 0.\n"
                 u"Вопрос 3 «Страна и столица»: верные пары «Германия — Берлин»: 2, «Испания — "
                 u"Мадрид»: 1."_s);
        QTableWidget* pupils = results->pupils();
        // One row more than the pupils counted in the summary: Горина is listed with a dash for
        // her score.
        QCOMPARE(pupils->rowCount(), 4);
        QCOMPARE(line(pupils, 2), u"Волков Илья | 5А | 1 из 4 | 2"_s);
        QCOMPARE(line(pupils, 3), u"Горина Ёлка | 5А | — | отвечает"_s);
        for (QTableWidget* table : {items, pupils})
            QTRY_COMPARE_WITH_TIMEOUT(probe::outsideViewport(table), QString(), eventWaitMs);

        // A pupil's row opens their answers beside the key, from the keyboard.
        pupils->setFocus();
        // Row 2 is Волков, as checked above; Return opens the current row.
        pupils->setCurrentCell(2, 0);
        QTest::keyClick(pupils, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(app->window().findChild<PupilAnswers*>(), eventWaitMs);
        auto* answers = app->window().findChild<PupilAnswers*>();
        QCOMPARE(answers->lines().size(), 4);
        QCOMPARE(answers->lines().at(0)->text(), u"1. 2 + 2\nОтвет: «5» — неверно\nКлюч: 4"_s);
        // A matching counts as a whole: Германия is paired rightly, but Испания is left unchosen,
        // so the answer is wrong.
        QCOMPARE(answers->lines().at(2)->text(),
                 u"3. Страна и столица\nОтвет: Германия — Берлин; Испания — не выбрано — "
                 u"неверно\nКлюч: Германия — Берлин; Испания — Мадрид"_s);
        QCOMPARE(answers->lines().at(3)->text(),
                 u"4. Ключ с ошибкой\nОтвет: «да» — верно\nКлюч: да"_s);
        QTest::keyClick(&app->window(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app->window().findChild<PupilAnswers*>(), eventWaitMs);
        // Closing the answers must give the focus back to the table, so that a keyboard user can
        // go on to the next pupil.
        QTRY_VERIFY_WITH_TIMEOUT(pupils->hasFocus(), eventWaitMs);

        // The report carries them, read back by poppler.
        dir.emplace();
        const QString path = dir->filePath(u"отчёт.pdf"_s);
        // Stands in for the file dialog, which would block the case. The lambda holds path by
        // reference, so it is good only within this case.
        screen->setFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        screen->saveReport();
        // Read with no wait, so saveReport() must have finished the file when it returns.
        const QString text = pdfProbe::pages(path).join(u' ');
        for (const QString& expected :
             {u"Результаты по вопросам"_s, u"«Проверка ключа» — по ответам 3 учеников."_s,
              u"4. Ключ с ошибкой 2 (67 %) −1,00"_s,
              u"сильные ученики ошибаются чаще слабых — проверьте ключ"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" not in: "_s + text));
    }

    // From a server of another make: one look, then nothing more asked and nothing shown.
    void serverOfAnotherMakeShowsNothing() {
        ScriptedServer scripted;
        AppLogic logic(ServerAddress{.host = u"127.0.0.1"_s, .port = scripted.port()});
        GradeStatisticsScreen screen(keyCheckRows);
        // Set up before attach(), so the signal can't be missed. It is expected even when there is
        // nothing to show.
        QSignalSpy read(&screen, &GradeStatisticsScreen::resultsRead);
        screen.attach(logic);
        QVERIFY(read.wait(eventWaitMs));
        QVERIFY(!screen.questionResults());
        // The screen itself is never shown, so isVisible() would be false whatever the label's
        // state; isVisibleTo() tells whether the label was hidden on purpose.
        QCOMPARE(screen.findChild<QLabel*>(u"reportStatus"_s)->isVisibleTo(&screen), false);
        QCOMPARE(scripted.requests().size(), 1);
        QCOMPARE(scripted.requests().at(0).path, "/zachet/v1/capabilities"_ba);
        VERIFY_CASE_ENDED(&logic, &scripted);
    }

    void failedReadIsSaid_data() {
        QTest::addColumn<QByteArray>("attempts");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused")
            << ScriptedServer::response(503, "text/plain", "busy") << 0
            << u"Результаты по вопросам не получены: сервер отказал (код 503)."_s;
        // Past the read's limit of 300 ms.
        QTest::newRow("never answered") << ScriptedServer::json("[]") << 3000
                                        << u"Результаты по вопросам не получены: сервер не "
                                           u"ответил."_s;
    }
    void failedReadIsSaid() {
        QFETCH(QByteArray, attempts);
        QFETCH(int, delayMs);
        QFETCH(QString, said);
        ScriptedServer scripted;
        // The capabilities and the test list succeed, so the failure falls on the attempts alone.
        scripted.answer("/zachet/v1/capabilities", offered);
        scripted.answer("/get_top_data.php", keyCheckList);
        scripted.answer("/zachet/v1/sittings/attempts", attempts, delayMs);
        AppLogic logic(ServerAddress{.host = u"127.0.0.1"_s, .port = scripted.port()});
        GradeStatisticsScreen screen(keyCheckRows);
        // Set before attach() starts the read; the unanswered row's 3000 ms delay is ten times
        // this.
        screen.setResultsLimit(300ms);
        // Must precede the warning. It also makes the case fail if the warning never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^reading the results per question failed: "_s));
        QSignalSpy read(&screen, &GradeStatisticsScreen::resultsRead);
        screen.attach(logic);
        QVERIFY(read.wait(eventWaitMs));
        QVERIFY(!screen.questionResults());
        QCOMPARE(screen.findChild<QLabel*>(u"reportStatus"_s)->text(), said);
        // One request means no retry, and the questions are not fetched once the attempts have
        // failed.
        QCOMPARE(scripted.requestsTo("/zachet/v1/sittings/attempts").size(), 1);
        QCOMPARE(scripted.requestsTo("/getFullTestData.php").size(), 0);
        VERIFY_CASE_ENDED(&logic, &scripted);
    }

    // The statistics closed while the read waits: its answer, when it comes, goes nowhere.
    void closedWhileReading() {
        ScriptedServer scripted;
        // The 300 ms delay leaves time to destroy the screen between the request's arrival and its
        // answer.
        scripted.answer("/zachet/v1/capabilities", offered, 300);
        scripted.answer("/get_top_data.php", keyCheckList);
        scripted.answer("/zachet/v1/sittings/attempts", ScriptedServer::json("[]"));
        AppLogic logic(ServerAddress{.host = u"127.0.0.1"_s, .port = scripted.port()});
        auto screen = std::make_unique<GradeStatisticsScreen>(keyCheckRows);
        screen->attach(logic);
        QVERIFY(
            waitedFor("the capabilities asked", [&] { return !scripted.requests().isEmpty(); }));
        // From here a callback still bound to the screen would touch a destroyed object.
        screen.reset();
        QVERIFY(waitedFor("the capabilities answered",
                          [&] { return scripted.openExchanges().isEmpty(); }));
        // The read goes on to its end, and shows nothing anywhere.
        QVERIFY(waitedFor("the attempts asked", [&] {
            // Asked only after the capabilities answer, thus with the screen already gone: the
            // read doesn't depend on the screen's lifetime.
            return !scripted.requestsTo("/zachet/v1/sittings/attempts").isEmpty();
        }));
        VERIFY_CASE_ENDED(&logic, &scripted);
    }
};

QTEST_MAIN(QuestionResultsTest)
#include "test_question_results.moc"
