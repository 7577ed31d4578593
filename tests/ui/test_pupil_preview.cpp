// The pupil preview, offscreen against a scripted server that records every request: from the
// questions screen's "Ещё" menu, the demo's «столицы европы» one question a page, answered and
// checked from the keyboard alone, then the score and the grade by the test's thresholds.
// Nothing is sent while it runs.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "main_app.h"
#include "screens/pupil_preview.h"
#include "screens/test_questions.h"
#include "scripted_server.h"
#include "ui_probe.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The scores are the fewest points for each grade. The three questions give 1 + 2 + 3 = 6 at most,
// so «5» needs everything right, 5 points give «4», 3 give «3», and anything below that «2».
const Test capitals{.testName = u"столицы европы"_s,
                    .tableName = u"geo_capitals_5a"_s,
                    .score5 = u"6"_s,
                    .score4 = u"5"_s,
                    .score3 = u"3"_s,
                    .score2 = u"0"_s,
                    .classNumber = u"5А"_s,
                    .author = u"иванова мария петровна"_s};

// In the matching, correctAnswer runs parallel to comparable: Германия takes Берлин, Испания takes
// Мадрид, Польша takes Варшава. comparableTo holds the same cities in another order, so picking
// them straight down would be wrong.
const QByteArray capitalsQuestions = ScriptedServer::json(
    u"[{\"type\":\"wr\",\"question\":\"Какой город является столицей Франции?\",\"score\":\"1\","
    "\"answers\":\"\",\"correctAnswer\":\"Париж\",\"comparable\":\"\",\"comparableTo\":\"\"},"
    "{\"type\":\"ch\",\"question\":\"Выберите столицу Италии\",\"score\":\"2\","
    "\"answers\":\"Милан, Рим, Неаполь, Турин\",\"correctAnswer\":\"Рим\",\"comparable\":\"\","
    "\"comparableTo\":\"\"},"
    "{\"type\":\"co\",\"question\":\"Соотнесите страну и её столицу\",\"score\":\"3\","
    "\"answers\":\"\",\"correctAnswer\":\"Берлин, Мадрид, Варшава\","
    "\"comparable\":\"Германия, Испания, Польша\",\"comparableTo\":\"Мадрид, Варшава, Берлин\"}]"_s
        .toUtf8());

// The right-hand list as the matching offers it, after its «—».
const QStringList rightColumn = {u"Мадрид"_s, u"Варшава"_s, u"Берлин"_s};

} // namespace

// Each data row starts its own scripted server and app, then walks the same three questions by
// keys. The keys go to whatever holds the focus, so every step depends on the previous one having
// left it on the right control.
class PupilPreviewTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;

    // Asked anew at each use, because the focus moves with nearly every key.
    static QWidget* focused() { return QApplication::focusWidget(); }
    // Takes the first text shown under that object name. If there is none, value(0) gives an empty
    // string, and the comparison fails without a crash.
    static QString line(const QWidget* screen, const QString& objectName) {
        return formProbe::shown(screen, objectName).value(0);
    }
    // Presses the focused control by its key, as a keyboard user does.
    static void press() { QTest::keyClick(focused(), Qt::Key_Space); }

private Q_SLOTS:
    // A new server for each row starts with no recorded requests and no scripted answers.
    void init() { server = std::make_unique<ScriptedServer>(); }
    void cleanup() {
        // A case may fail before it has created the app, so its logic is passed only when there is
        // one.
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        // The app goes before the server it is connected to.
        app.reset();
        server.reset();
    }

    void answersGiveTheirScoreAndGrade_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("checkTyped");   // or «Далее» straight away
        QTest::addColumn<int>("option");        // of Милан, Рим, Неаполь, Турин
        QTest::addColumn<QStringList>("pairs"); // for Германия, Испания, Польша
        QTest::addColumn<QStringList>("verdicts");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("rightCount");
        QTest::addColumn<QString>("grade");
        // In the order of the left column: Германия, Испания, Польша.
        const QStringList rightPairs = {u"Берлин"_s, u"Мадрид"_s, u"Варшава"_s};
        // The lower-case «париж» must count as «Париж», so letter case does not matter in a free
        // answer.
        QTest::newRow("all right")
            << u"париж"_s << true << 1 << rightPairs
            << QStringList{u"Верно: 1 балл"_s, u"Верно: 2 балла"_s, u"Верно: 3 балла"_s}
            << u"Набрано 6 из 6 баллов"_s << u"Верных ответов: 3 из 3 вопросов"_s
            << u"Оценка «5»"_s;
        // An answer that was typed but not checked still counts, hence the full 6 points. The
        // empty first verdict only fills the place and is not compared.
        QTest::newRow("the first answered, not checked")
            << u"париж"_s << false << 1 << rightPairs
            << QStringList{QString(), u"Верно: 2 балла"_s, u"Верно: 3 балла"_s}
            << u"Набрано 6 из 6 баллов"_s << u"Верных ответов: 3 из 3 вопросов"_s
            << u"Оценка «5»"_s;
        // 0 + 2 + 3 = 5 points, exactly the threshold of «4».
        QTest::newRow("the first wrong") << u"Лион"_s << true << 1 << rightPairs
                                         << QStringList{u"Неверно. Верный ответ: Париж"_s,
                                                        u"Верно: 2 балла"_s, u"Верно: 3 балла"_s}
                                         << u"Набрано 5 из 6 баллов"_s
                                         << u"Верных ответов: 2 из 3 вопросов"_s << u"Оценка «4»"_s;
        // Nothing is typed and the first option, Милан, is picked, so just the 3 points of the
        // matching remain, exactly the threshold of «3».
        QTest::newRow("the matching alone")
            << u""_s << true << 0 << rightPairs
            << QStringList{u"Неверно. Верный ответ: Париж"_s, u"Неверно. Верный ответ: Рим"_s,
                           u"Верно: 3 балла"_s}
            << u"Набрано 3 из 6 баллов"_s << u"Верных ответов: 1 из 3 вопросов"_s
            << u"Оценка «3»"_s;
        // Польша is paired rightly, yet the matching gives nothing: it scores as a whole. The 1
        // point of the first question is below the 3 needed for «3», so the grade is «2».
        QTest::newRow("two pairs swapped")
            << u"Париж"_s << true << 3 << QStringList{u"Мадрид"_s, u"Берлин"_s, u"Варшава"_s}
            << QStringList{u"Верно: 1 балл"_s, u"Неверно. Верный ответ: Рим"_s,
                           u"Неверно. Верный ответ: Германия — Берлин; Испания — Мадрид; "
                           "Польша — Варшава"_s}
            << u"Набрано 1 из 6 баллов"_s << u"Верных ответов: 1 из 3 вопросов"_s
            << u"Оценка «2»"_s;
    }
    void answersGiveTheirScoreAndGrade() {
        QFETCH(QString, typed);
        QFETCH(bool, checkTyped);
        QFETCH(int, option);
        QFETCH(QStringList, pairs);
        QFETCH(QStringList, verdicts);
        QFETCH(QString, total);
        QFETCH(QString, rightCount);
        QFETCH(QString, grade);
        // The replies are set before the app exists, so that a request sent at its start already
        // finds one.
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        server->answer("/getFullTestData.php", capitalsQuestions);
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        // The scripted server has no list of tests to offer, so the test and its grade thresholds
        // are set here by hand.
        app->appLogic().setCurrentTestData(capitals);
        auto* questions = new TestQuestions;
        app->window().push(questions);
        app->appLogic().getFullTestData(capitals.tableName);
        auto* list = questions->findChild<LazyList*>();
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(), 3, eventWaitMs);
        // Taken once the questions are loaded. The count is compared again after the total, so a
        // request made by the preview in between would show.
        const qsizetype requestsBefore = server->requests().size();

        QAction* preview = nullptr;
        // Finds the entry by its text. If it is missing, the pointer stays null and the check
        // below stops the case before it is used.
        for (QAction* action : probe::button(questions, u"Ещё"_s)->menu()->actions()) {
            if (action->text() == u"Просмотр как ученик"_s)
                preview = action;
        }
        QVERIFY(preview);
        preview->trigger();
        auto* screen = qobject_cast<PupilPreview*>(app->window().top());
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->isVisible(), eventWaitMs);
        QCOMPARE(probe::texts(screen).value(0), u"Просмотр как ученик"_s);

        // 1: a free answer, typed; Enter checks it.
        QCOMPARE(line(screen, u"previewPosition"_s), u"Вопрос 1 из 3"_s);
        QCOMPARE(line(screen, u"previewQuestion"_s), u"Какой город является столицей Франции?"_s);
        // The field must hold the focus as soon as the question opens, since the typing below goes
        // there.
        QCOMPARE(focused()->accessibleName(), u"Ответ"_s);
        formProbe::type(focused(), typed);
        // Both ways end on «Далее»: checking with Enter moves the focus there, and without
        // checking the second Tab passes over «Проверить».
        if (checkTyped) {
            QTest::keyClick(focused(), Qt::Key_Return);
            QCOMPARE(line(screen, u"previewVerdict"_s), verdicts.at(0));
        } else {
            QTest::keyClick(focused(), Qt::Key_Tab);
            QCOMPARE(focused()->accessibleName(), u"Проверить"_s);
            QTest::keyClick(focused(), Qt::Key_Tab);
        }
        QCOMPARE(focused()->accessibleName(), u"Далее"_s);
        press();

        // 2: a choice of one, its options unmarked; arrows pick, Tab reaches «Проверить».
        QCOMPARE(line(screen, u"previewPosition"_s), u"Вопрос 2 из 3"_s);
        QStringList options;
        for (const QRadioButton* radio : screen->findChildren<QRadioButton*>())
            options.append(radio->accessibleName());
        // The names must be the bare options, with nothing that tells the right one from the rest.
        QCOMPARE(options, (QStringList{u"Милан"_s, u"Рим"_s, u"Неаполь"_s, u"Турин"_s}));
        QCOMPARE(focused()->accessibleName(), u"Милан"_s);
        // The focus alone does not choose an option, so Space picks the first one. The arrows then
        // move the choice: 0 steps leave Милан, 1 gives Рим, 3 give Турин.
        press();
        for (int step = 0; step < option; ++step)
            QTest::keyClick(focused(), Qt::Key_Down);
        QCOMPARE(focused()->accessibleName(), options.at(option));
        // Tab leaves the radio buttons as one group, so a single press is enough whichever option
        // is picked.
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused()->accessibleName(), u"Проверить"_s);
        press();
        QCOMPARE(line(screen, u"previewVerdict"_s), verdicts.at(1));
        // The same key now has to go to the next question, so the check must have moved the focus
        // on from «Проверить». The position read next confirms it.
        press();

        // 3: a matching, a list of the right column for each left item.
        QCOMPARE(line(screen, u"previewPosition"_s), u"Вопрос 3 из 3"_s);
        QCOMPARE(formProbe::shown(screen, u"previewLeft"_s),
                 (QStringList{u"Германия"_s, u"Испания"_s, u"Польша"_s}));
        const QList<QComboBox*> picks = screen->findChildren<QComboBox*>();
        QCOMPARE(picks.size(), 3);
        // The lists are expected in the order of the left column, both in the focus and in the
        // accessible names.
        for (qsizetype i = 0; i < picks.size(); ++i) {
            QCOMPARE(focused(), picks.at(i));
            QCOMPARE(picks.at(i)->accessibleName(),
                     u"Пара для «%1»"_s.arg(formProbe::shown(screen, u"previewLeft"_s).at(i)));
            // Each list begins with «—», so a city needs one step more than its index: Мадрид
            // takes 1, Берлин takes 3. An unknown city has index -1 and takes none, and the
            // comparison below then fails.
            for (int step = 0; step <= rightColumn.indexOf(pairs.at(i)); ++step)
                QTest::keyClick(focused(), Qt::Key_Down);
            QCOMPARE(picks.at(i)->currentText(), pairs.at(i));
            QTest::keyClick(focused(), Qt::Key_Tab);
        }
        QCOMPARE(focused()->accessibleName(), u"Проверить"_s);
        press();
        QCOMPARE(line(screen, u"previewVerdict"_s), verdicts.at(2));
        // After the last question the button that leads on is named «Итог» instead of «Далее».
        QCOMPARE(focused()->accessibleName(), u"Итог"_s);
        press();

        QCOMPARE(line(screen, u"previewTotal"_s), total);
        QCOMPARE(line(screen, u"previewRight"_s), rightCount);
        QCOMPARE(line(screen, u"previewGrade"_s), grade);
        QCOMPARE(server->requests().size(), requestsBefore);
        // Escape from the total must bring back the very questions screen the preview was opened
        // from.
        QTest::keyClick(focused(), Qt::Key_Escape);
        QCOMPARE(app->window().top(), questions);
    }
};

QTEST_MAIN(PupilPreviewTest)
#include "test_pupil_preview.moc"
