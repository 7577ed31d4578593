// Correcting and recovering, offscreen: the card menus; the edit of a question, the undo of a
// deletion and the copy of a test against a scripted server that records the raw requests,
// with bodies from the independent encoder; all four once more against the reference server
// with the demo data, from the keyboard alone.
#include "bloc.h"
#include "cards/widgets.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "forms/copy_test.h"
#include "main_app.h"
#include "recovery.h"
#include "reference_server.h"
#include "sample_tests.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "scripted_server.h"
#include "storage.h"
#include "ui_probe.h"
#include "undo_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Questions of all three types as a server may hold them: capitals, "ё", an empty piece and a
// trailing separator in the lists, which must go back exactly as they came.
const Question freeAnswer{.type = u"wr"_s,
                          .question = u"Сколько будет 2 + 2?"_s,
                          .score = u"1"_s,
                          .answers = {u""_s},
                          .correctAnswer = {u"Четыре"_s},
                          .comparable = {u""_s},
                          .comparableTo = {u""_s}};
const Question choice{.type = u"ch"_s,
                      .question = u"Столица Италии?"_s,
                      .score = u"2"_s,
                      .answers = {u"Милан"_s, u""_s, u"Рим"_s, u"Неаполь"_s},
                      .correctAnswer = {u"Рим"_s},
                      .comparable = {u""_s},
                      .comparableTo = {u""_s}};
const Question matching{.type = u"co"_s,
                        .question = u"Соотнесите ёлки"_s,
                        .score = u"3"_s,
                        .answers = {u""_s},
                        .correctAnswer = {u"1-2"_s, u"2-1"_s},
                        .comparable = {u"Ель"_s, u"Пихта"_s, u""_s},
                        .comparableTo = {u"Хвоя"_s, u"Шишка"_s}};

QJsonObject questionObject(const Question& q) {
    const NewQuestion texts = resent(q);
    return {{u"type"_s, q.type},
            {u"question"_s, q.question},
            {u"score"_s, q.score},
            {u"answers"_s, texts.answers},
            {u"correctAnswer"_s, texts.correctAnswer},
            {u"comparable"_s, texts.comparable},
            {u"comparableTo"_s, texts.comparableTo}};
}

QByteArray questionsJson(const QList<Question>& questions) {
    QJsonArray array;
    for (const Question& q : questions)
        array.append(questionObject(q));
    return ScriptedServer::json(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Capitals and "ё" in the name and author, which an undone deletion sends back as they came.
Test sample(const QString& key) {
    Test test = sampleTests::sample(key);
    test.testName = u"Тест "_s + key;
    test.author = u"Ёлкина "_s + key;
    return test;
}

using sampleTests::testsJson;

// The bodies, written out from the wire's field lists with the independent encoder.
QByteArray postQuestionBody(const QString& question, const QString& type, const QString& answers,
                            const QString& correctAnswer, const QString& comparable,
                            const QString& comparableTo, const QString& score,
                            const QString& tableName) {
    return formProbe::formBody({{"question", question},
                                {"type", type},
                                {"answers", answers},
                                {"correctAnswer", correctAnswer},
                                {"comparable", comparable},
                                {"comparableTo", comparableTo},
                                {"score", score},
                                {"tableName", tableName}});
}
// As received: the list texts exactly as the answer held them.
QByteArray repostBody(const Question& q, const QString& tableName) {
    const QJsonObject o = questionObject(q);
    return postQuestionBody(o[u"question"_s].toString(), o[u"type"_s].toString(),
                            o[u"answers"_s].toString(), o[u"correctAnswer"_s].toString(),
                            o[u"comparable"_s].toString(), o[u"comparableTo"_s].toString(),
                            o[u"score"_s].toString(), tableName);
}
QByteArray postTestBody(const Test& t) {
    return formProbe::formBody({{"testName", t.testName},
                                {"tableName", t.tableName},
                                {"author", t.author},
                                {"score2", t.score2},
                                {"score3", t.score3},
                                {"score4", t.score4},
                                {"score5", t.score5},
                                {"class", t.classNumber}});
}
QByteArray tableNameBody(const QString& tableName) {
    return formProbe::formBody({{"tableName", tableName}});
}
QByteArray removeBody(const QString& question, const QString& tableName) {
    return formProbe::formBody({{"question", question}, {"tableName", tableName}});
}

// A connection closed with nothing written: the request is left without an answer.
const QByteArray noAnswer;
const QByteArray done = ScriptedServer::response(200, "text/plain", "");

// How often a widget has been shown, however briefly.
struct ShowCount final : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Show;
        return false;
    }
};

enum class MenuGesture { RightClick, MenuKey, ShiftF10 };

} // namespace

class RecoveryTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;

    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->window().resize(420, 760);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        app->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));
    }
    AppLogic& logic() { return app->appLogic(); }
    static LazyList* list(const QWidget* page) { return page->findChild<LazyList*>(); }
    static UndoBar* bar(const QWidget* page) { return page->findChild<UndoBar*>(); }
    static QWidget* focusable(QWidget* card) {
        return card->focusPolicy() == Qt::StrongFocus ? card : card->findChild<Card*>();
    }
    QWidget* focusRow(const QWidget* page, qsizetype row) {
        QWidget* card = focusable(list(page)->liveCard(row));
        card->setFocus();
        return card;
    }
    // A key as a person presses it: to whatever has the focus.
    void key(QKeyCombination keys) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : app->window().top(), keys.key(),
                        keys.keyboardModifiers());
    }

    // The questions screen of t_a showing `questions`, as the tests screen leaves it; the
    // fetches after the first one get `later`.
    TestQuestions* questionsShown(const QList<Question>& questions,
                                  const std::optional<QList<Question>>& later = {}) {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        server->answer("/getFullTestData.php", questionsJson(questions));
        if (later)
            server->answer("/getFullTestData.php", questionsJson(*later));
        start(server->port());
        logic().setCurrentTestData(sample(u"a"_s));
        auto* screen = new TestQuestions;
        app->window().push(screen);
        logic().getFullTestData(u"t_a"_s);
        (void)QTest::qWaitFor([&] { return list(screen)->rowCount() == questions.size(); }, 5000);
        return screen;
    }
    TestsPage* testsShown(const QList<Test>& tests) {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        server->answer("/get_top_data.php", testsJson(tests));
        start(server->port());
        auto* page = new TestsPage;
        app->window().push(page);
        (void)QTest::qWaitFor([&] { return list(page)->rowCount() == tests.size(); }, 5000);
        return page;
    }
    // Everything a case started has reached the server once a request started now is answered.
    QList<QByteArray> pathsAfter(qsizetype first) {
        QList<QByteArray> paths;
        for (qsizetype i = first; i < server->requests().size(); ++i) {
            if (server->requests().at(i).path != "/getGrades.php")
                paths.append(server->requests().at(i).path);
        }
        return paths;
    }
    QList<QByteArray> bodiesAfter(qsizetype first) {
        QList<QByteArray> bodies;
        for (qsizetype i = first; i < server->requests().size(); ++i) {
            if (server->requests().at(i).path != "/getGrades.php")
                bodies.append(server->requests().at(i).body);
        }
        return bodies;
    }
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

private Q_SLOTS:
    void init() { server = std::make_unique<ScriptedServer>(); }
    // A list broadcast still in its pause when a case ends resumes on a later turn of the event
    // loop, finding its AppLogic gone; the last case's gets that turn here, not after exit.
    void cleanupTestCase() { QTest::qWait(700); }
    void cleanup() {
        if (QMenu* menu = openMenu())
            menu->close();
        app.reset();
        server.reset();
    }

    void cardMenusOpenFromMouseAndKeyboard_data() {
        QTest::addColumn<MenuGesture>("gesture");
        QTest::addColumn<bool>("questionCard");
        QTest::addColumn<QStringList>("entries");
        const QStringList ofTest{u"Открыть\tEnter"_s, u"Дублировать…\tCtrl+D"_s,
                                 u"Удалить\tDelete"_s};
        const QStringList ofQuestion{u"Изменить…\tF2"_s, u"Удалить\tDelete"_s};
        QTest::newRow("test card, right-click") << MenuGesture::RightClick << false << ofTest;
        QTest::newRow("test card, Menu key") << MenuGesture::MenuKey << false << ofTest;
        QTest::newRow("test card, Shift+F10") << MenuGesture::ShiftF10 << false << ofTest;
        QTest::newRow("question card, right-click")
            << MenuGesture::RightClick << true << ofQuestion;
        QTest::newRow("question card, Menu key") << MenuGesture::MenuKey << true << ofQuestion;
        QTest::newRow("question card, Shift+F10") << MenuGesture::ShiftF10 << true << ofQuestion;
    }
    void cardMenusOpenFromMouseAndKeyboard() {
        QFETCH(MenuGesture, gesture);
        QFETCH(bool, questionCard);
        QFETCH(QStringList, entries);
        QWidget* page = questionCard ? static_cast<QWidget*>(questionsShown({choice}))
                                     : testsShown({sample(u"a"_s)});
        QVERIFY(page && list(page)->liveCard(0));
        QWidget* card = focusRow(page, 0);
        switch (gesture) {
        case MenuGesture::RightClick: {
            const QPoint at = card->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, card->mapToGlobal(at));
            QApplication::sendEvent(card, &event);
            break;
        }
        case MenuGesture::MenuKey:
            QTest::keyClick(card, Qt::Key_Menu);
            break;
        case MenuGesture::ShiftF10:
            QTest::keyClick(card, Qt::Key_F10, Qt::ShiftModifier);
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(openMenu(), 5000);
        QMenu* menu = openMenu();
        // Other entries may stand between them; these stand in this order.
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            if (entries.contains(action->text()))
                texts.append(action->text());
        }
        QCOMPARE(texts, entries);
        QVERIFY(menu->accessibleName().startsWith(u"Действия: "_s));
        QCOMPARE(menu->defaultAction() != nullptr, questionCard);

        // Escape closes it and leaves the focus on the card; nothing was sent.
        const qsizetype sent = server->requests().size();
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!openMenu(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(card->hasFocus(), 5000);
        QCOMPARE(server->requests().size(), sent);
    }

    // The edit as the server sees it: the order that loses nothing, the namesake taken by
    // the removal posted back exactly, then one fetch; the form closes and the focus goes to
    // the edited card at the end of the list.
    void editSendsInTheOrderThatLosesNothing_data() {
        QTest::addColumn<bool>("textChanged");
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::newRow("new text") << true
                                  << QList<QByteArray>{"/postQuestion.php", "/removeQuestion.php",
                                                       "/postQuestion.php", "/getFullTestData.php"};
        QTest::newRow("same text")
            << false
            << QList<QByteArray>{"/removeQuestion.php", "/postQuestion.php", "/postQuestion.php",
                                 "/getFullTestData.php"};
    }
    void editSendsInTheOrderThatLosesNothing() {
        QFETCH(bool, textChanged);
        QFETCH(QList<QByteArray>, paths);
        Question namesake = matching;
        namesake.question = choice.question;
        const QString newText = textChanged ? u"Столица Франции?"_s : choice.question;
        Question saved = choice;
        saved.question = newText;
        server->answer("/postQuestion.php", done);
        server->answer("/removeQuestion.php", done);
        TestQuestions* screen = questionsShown({choice, freeAnswer, namesake},
                                               QList<Question>{freeAnswer, namesake, saved});
        QVERIFY(screen && list(screen)->rowCount() == 3);
        const qsizetype first = server->requests().size();

        // F2 on the focused card opens the form filled with the question, lists as typed.
        focusRow(screen, 0);
        key(QKeyCombination(Qt::Key_F2));
        auto* form = qobject_cast<AddQuestion*>(app->window().top());
        QVERIFY(form);
        QCOMPARE(form->accessibleName(), u"Изменить вопрос"_s);
        QCOMPARE(form->typeCode(), u"ch"_s);
        QCOMPARE(formProbe::input(form, u"Вопрос"_s)->text(), choice.question);
        QCOMPARE(formProbe::input(form, u"Варианты ответа"_s)->text(), u"Милан, , Рим, Неаполь"_s);
        QCOMPARE(formProbe::input(form, u"Верный ответ"_s)->text(), u"Рим"_s);
        QCOMPARE(formProbe::input(form, u"Баллы"_s)->text(), u"2"_s);
        QVERIFY(probe::texts(form).contains(u"Изменённый вопрос встанет в конец списка"_s));

        QLineEdit* question = formProbe::input(form, u"Вопрос"_s);
        question->selectAll();
        formProbe::type(question, newText);
        QLineEdit* answers = formProbe::input(form, u"Варианты ответа"_s);
        answers->selectAll();
        formProbe::type(answers, u"Париж, Лион"_s);
        QTest::keyClick(answers, Qt::Key_Return, Qt::ControlModifier);

        QTRY_COMPARE_WITH_TIMEOUT(pathsAfter(first), paths, 5000);
        const QByteArray edited = postQuestionBody(newText, u"ch"_s, u"париж, лион"_s, u"рим"_s,
                                                   u""_s, u""_s, u"2"_s, u"t_a"_s);
        const QByteArray removal = removeBody(choice.question, u"t_a"_s);
        QList<QByteArray> expected{edited, removal};
        if (!textChanged)
            std::swap(expected[0], expected[1]);
        expected << repostBody(namesake, u"t_a"_s) << tableNameBody(u"t_a"_s);
        QCOMPARE(bodiesAfter(first), expected);
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), screen, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(list(screen)->liveCard(2) && list(screen)->liveCard(2)->hasFocus(),
                                 5000);
    }

    // The same text goes first; when the new question then finds no answer, the old one and
    // its namesake go back exactly and the form stays with everything typed.
    void aFailedPostPutsTheOldQuestionBack() {
        Question namesake = freeAnswer;
        namesake.question = matching.question;
        server->answer("/removeQuestion.php", done);
        server->answer("/postQuestion.php", noAnswer);
        server->answer("/postQuestion.php", done);
        TestQuestions* screen = questionsShown({matching, namesake});
        QVERIFY(screen && list(screen)->rowCount() == 2);
        const qsizetype first = server->requests().size();

        // A double-click opens the form too.
        QTest::mouseDClick(list(screen)->liveCard(0), Qt::LeftButton);
        auto* form = qobject_cast<AddQuestion*>(app->window().top());
        QVERIFY(form);
        QCOMPARE(formProbe::input(form, u"Сопоставимое"_s)->text(), u"Ель, Пихта, "_s);
        QLineEdit* score = formProbe::input(form, u"Баллы"_s);
        score->selectAll();
        formProbe::type(score, u"5"_s);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^editQuestion failed: "_s));
        formProbe::pressOk(form);

        QTRY_COMPARE_WITH_TIMEOUT(
            pathsAfter(first),
            (QList<QByteArray>{"/removeQuestion.php", "/postQuestion.php", "/postQuestion.php",
                               "/postQuestion.php", "/getFullTestData.php"}),
            5000);
        QCOMPARE(bodiesAfter(first),
                 (QList<QByteArray>{removeBody(matching.question, u"t_a"_s),
                                    postQuestionBody(matching.question, u"co"_s, u""_s,
                                                     u"1-2, 2-1"_s, u"ель, пихта, "_s,
                                                     u"хвоя, шишка"_s, u"5"_s, u"t_a"_s),
                                    repostBody(matching, u"t_a"_s), repostBody(namesake, u"t_a"_s),
                                    tableNameBody(u"t_a"_s)}));
        QTRY_VERIFY_WITH_TIMEOUT(
            probe::texts(form).contains(u"Не удалось сохранить: сервер не ответил"_s), 5000);
        QCOMPARE(app->window().top(), form);
        QCOMPARE(score->text(), u"5"_s);
        QCOMPARE(formProbe::input(form, u"Сопоставимое"_s)->text(), u"Ель, Пихта, "_s);
        QCOMPARE(form->findChild<QLabel*>(u"saveFailure"_s)->accessibleName(),
                 u"Не удалось сохранить: сервер не ответил"_s);
    }

    // A deleted question comes back with its fields exactly as received; a removal by text
    // takes its namesakes too, and they all come back, in their order.
    void undoOfAQuestionPostsItAsReceived_data() {
        QTest::addColumn<qsizetype>("row");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<Question>>("restored");
        Question namesake = freeAnswer;
        namesake.question = choice.question;
        QTest::newRow("one") << qsizetype(1) << u"Вопрос удалён"_s << QList<Question>{matching};
        QTest::newRow("two of one text")
            << qsizetype(0) << u"Удалено: 2 вопроса"_s << QList<Question>{choice, namesake};
    }
    void undoOfAQuestionPostsItAsReceived() {
        QFETCH(qsizetype, row);
        QFETCH(QString, message);
        QFETCH(QList<Question>, restored);
        Question namesake = freeAnswer;
        namesake.question = choice.question;
        server->answer("/removeQuestion.php", done);
        server->answer("/postQuestion.php", done);
        TestQuestions* screen = questionsShown({choice, matching, namesake});
        QVERIFY(screen && list(screen)->rowCount() == 3);
        focusRow(screen, row);
        key(QKeyCombination(Qt::Key_Delete));
        QTRY_COMPARE_WITH_TIMEOUT(bar(screen)->message(), message, 5000);
        QVERIFY(bar(screen)->isVisible());
        QVERIFY(probe::button(screen, u"Отменить"_s));
        QCOMPARE(bar(screen)->accessibleName(), message);

        const qsizetype first = server->requests().size();
        QTest::keyClick(&app->window(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!bar(screen)->isVisible());
        QList<QByteArray> expected;
        for (const Question& q : restored)
            expected.append(repostBody(q, u"t_a"_s));
        expected.append(tableNameBody(u"t_a"_s));
        QTRY_COMPARE_WITH_TIMEOUT(bodiesAfter(first), expected, 5000);
        QCOMPARE(server->requestsTo("/getFullTestData.php").size(), 3);
    }

    void theBarGoesAfterItsTimeOutAndCtrlZThenDoesNothing() {
        server->answer("/removeQuestion.php", done);
        TestQuestions* screen = questionsShown({choice, matching});
        QVERIFY(screen && list(screen)->rowCount() == 2);
        ShowCount shown;
        bar(screen)->installEventFilter(&shown);
        bar(screen)->setTimeout(std::chrono::milliseconds(50));
        QTest::mouseClick(probe::button(list(screen)->liveCard(1), u"Удалить"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!bar(screen)->isVisible(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(server->requestsTo("/getFullTestData.php").size(), 2, 5000);
        const qsizetype sent = server->requests().size();
        QTest::keyClick(&app->window(), Qt::Key_Z, Qt::ControlModifier);
        // A request of its own, answered: one that Ctrl+Z had started would be in by then.
        QVERIFY(settle(logic().getGrade()).succeeded());
        QCOMPARE(server->requests().size(), sent + 1);
    }

    // Deleting a test first reads its questions aside (not into the question list, the
    // current test or a stream); the undo posts the test and then each question, as received.
    void undoOfATestRecreatesItAndItsQuestions_data() {
        QTest::addColumn<bool>("fetchAnswers");
        QTest::newRow("questions read") << true;
        QTest::newRow("questions not read") << false;
    }
    void undoOfATestRecreatesItAndItsQuestions() {
        QFETCH(bool, fetchAnswers);
        const Test a = sample(u"a"_s), b = sample(u"b"_s);
        const QList<Question> questions{freeAnswer, choice, matching};
        server->answer("/getFullTestData.php", fetchAnswers ? questionsJson(questions) : noAnswer);
        server->answer("/removeTest.php", done);
        server->answer("/postTest.php", done);
        server->answer("/postQuestion.php", done);
        TestsPage* page = testsShown({a, b});
        QVERIFY(page && list(page)->rowCount() == 2);
        QSignalSpy broadcasts(&logic(), &AppLogic::questionListStream);
        if (!fetchAnswers)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getTestQuestions failed: "_s));
        const qsizetype first = server->requests().size();
        focusRow(page, 0);
        key(QKeyCombination(Qt::Key_Delete));

        QTRY_COMPARE_WITH_TIMEOUT(bar(page)->message(), u"Тест «Тест a» удалён"_s, 5000);
        QCOMPARE(bar(page)->note(),
                 fetchAnswers ? QString() : u"Вопросы этого теста не восстановить"_s);
        QTRY_COMPARE_WITH_TIMEOUT(
            pathsAfter(first),
            (QList<QByteArray>{"/getFullTestData.php", "/removeTest.php", "/get_top_data.php"}),
            5000);
        QCOMPARE(bodiesAfter(first).mid(0, 2),
                 (QList<QByteArray>{tableNameBody(u"t_a"_s), tableNameBody(u"t_a"_s)}));
        QVERIFY(!logic().currentTest());
        QVERIFY(logic().questionList().isEmpty());

        const qsizetype undoFirst = server->requests().size();
        QTest::mouseClick(probe::button(page, u"Отменить"_s), Qt::LeftButton);
        QList<QByteArray> expected{postTestBody(a)};
        for (const Question& q : questions) {
            if (fetchAnswers)
                expected.append(repostBody(q, u"t_a"_s));
        }
        expected.append(QByteArray()); // the test list, fetched again
        QTRY_COMPARE_WITH_TIMEOUT(bodiesAfter(undoFirst), expected, 5000);
        QCOMPARE(pathsAfter(undoFirst).last(), QByteArray("/get_top_data.php"));
        QCOMPARE(broadcasts.size(), 0);
        // The restored test's card takes the focus once the list shows.
        QTRY_VERIFY_WITH_TIMEOUT(focusable(list(page)->liveCard(0))->hasFocus(), 5000);
    }

    // The copy form refuses an empty field and an id on show; the copy posts the test with its
    // six other fields unchanged, then each question under the new id, never through the test
    // that is open. A post left without an answer stops it; "Продолжить" goes on from there.
    void duplicateCopiesAndGoesOnAfterAFailure() {
        const Test a = sample(u"a"_s), taken = sample(u"a_2"_s);
        const QList<Question> questions{freeAnswer, choice, matching};
        server->answer("/getFullTestData.php", questionsJson(questions));
        server->answer("/postTest.php", done);
        server->answer("/postQuestion.php", done);
        server->answer("/postQuestion.php", noAnswer);
        server->answer("/postQuestion.php", done);
        TestsPage* page = testsShown({a, taken});
        QVERIFY(page && list(page)->rowCount() == 2);
        logic().setCurrentTestData(taken);
        const qsizetype first = server->requests().size();

        focusRow(page, 0);
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_D));
        auto* form = qobject_cast<CopyTest*>(app->window().top());
        QVERIFY(form);
        QCOMPARE(form->accessibleName(), u"Копия теста"_s);
        QLineEdit* name = formProbe::input(form, u"Название теста"_s);
        QLineEdit* id = formProbe::input(form, u"id теста"_s);
        QCOMPARE(name->text(), u"Тест a (копия)"_s);
        QCOMPARE(id->text(), u"t_a_3"_s);

        id->selectAll();
        formProbe::type(id, u"t_a_2"_s);
        formProbe::pressOk(form);
        QCOMPARE(formProbe::messages(form), QStringList{u"Тест с таким id уже есть"_s});
        name->clear();
        id->selectAll();
        formProbe::type(id, u"t_a_3"_s);
        formProbe::pressOk(form);
        QCOMPARE(formProbe::messages(form), QStringList{u"Введите название теста"_s});
        QCOMPARE(server->requests().size(), first);

        formProbe::type(name, u"Копия ё"_s);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^postQuestionTo failed: "_s));
        formProbe::pressOk(form);
        QTRY_VERIFY_WITH_TIMEOUT(probe::button(form, u"Продолжить"_s), 5000);
        QVERIFY(probe::texts(form).contains(
            u"Вопрос «Столица Италии?» не скопирован: сервер не ответил"_s));
        QVERIFY(probe::texts(form).contains(u"Скопировано 1 из 3"_s));
        QVERIFY(probe::button(form, u"Продолжить"_s)->hasFocus());

        QTest::keyClick(probe::button(form, u"Продолжить"_s), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), page, 5000);
        Test copy = a;
        copy.testName = u"Копия ё"_s;
        copy.tableName = u"t_a_3"_s;
        QTRY_COMPARE_WITH_TIMEOUT(
            pathsAfter(first),
            (QList<QByteArray>{"/getFullTestData.php", "/postTest.php", "/postQuestion.php",
                               "/postQuestion.php", "/postQuestion.php", "/postQuestion.php",
                               "/get_top_data.php"}),
            5000);
        QCOMPARE(
            bodiesAfter(first).mid(0, 6),
            (QList<QByteArray>{tableNameBody(u"t_a"_s), postTestBody(copy),
                               repostBody(freeAnswer, u"t_a_3"_s), repostBody(choice, u"t_a_3"_s),
                               repostBody(choice, u"t_a_3"_s), repostBody(matching, u"t_a_3"_s)}));
        QCOMPARE(logic().currentTest(), std::optional<Test>(taken));
        QVERIFY(logic().questionList().isEmpty());
    }

    // All four against zachet-server with the demo data, from the keyboard alone.
    void endToEndFromTheKeyboard() {
        ReferenceServer reference(true);
        start(reference.port());
        Storage& storage = reference.storage();
        const QString source = u"geo_capitals_5a"_s;
        const auto original = storage.questions(source);
        QVERIFY(original && original->size() == 3);
        const auto asPairs = [](const QList<QuestionRecord>& records) {
            QStringList texts;
            for (const QuestionRecord& r : records)
                texts.append(QStringList{r.type, r.question, r.score, r.answers, r.correctAnswer,
                                         r.comparable, r.comparableTo}
                                 .join(u'|'));
            return texts;
        };

        QToolButton* tests = probe::button(app->window().widget(0), u"Тесты"_s);
        tests->setFocus();
        QTest::keyClick(tests, Qt::Key_Space);
        auto* page = qobject_cast<TestsPage*>(app->window().top());
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 4, 5000);
        const auto rowOf = [&](const QString& name) {
            for (qsizetype row = 0; row < list(page)->rowCount(); ++row) {
                if (QWidget* card = list(page)->liveCard(row);
                    card && probe::texts(card).value(0) == u"Тест: "_s + name)
                    return row;
            }
            return qsizetype(-1);
        };

        // Duplicate: Ctrl+D, then Ctrl+Enter on the filled form.
        focusRow(page, rowOf(u"столицы европы"_s));
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_D));
        QVERIFY(qobject_cast<CopyTest*>(app->window().top()));
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), page, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 5, 5000);
        QCOMPARE(asPairs(*storage.questions(source + u"_2"_s)), asPairs(*original));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                     probe::texts(QApplication::focusWidget())
                                         .contains(u"Тест: столицы европы (копия)"_s),
                                 5000);

        // Delete the source and take it back with Ctrl+Z.
        focusRow(page, rowOf(u"столицы европы"_s));
        key(QKeyCombination(Qt::Key_Delete));
        QTRY_COMPARE_WITH_TIMEOUT(bar(page)->message(), u"Тест «столицы европы» удалён"_s, 5000);
        QVERIFY(!storage.questions(source) || storage.questions(source)->isEmpty());
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
        QTRY_COMPARE_WITH_TIMEOUT(
            asPairs(storage.questions(source).value_or(QList<QuestionRecord>{})),
            asPairs(*original), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            probe::texts(QApplication::focusWidget()).contains(u"Тест: столицы европы"_s), 5000);

        // Edit the first question's score: F2, then Ctrl+Enter.
        key(QKeyCombination(Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), 5000);
        QWidget* questions = app->window().top();
        QTRY_COMPARE_WITH_TIMEOUT(list(questions)->rowCount(), 3, 5000);
        focusRow(questions, 0);
        key(QKeyCombination(Qt::Key_F2));
        auto* form = qobject_cast<AddQuestion*>(app->window().top());
        QVERIFY(form);
        QLineEdit* score = formProbe::input(form, u"Баллы"_s);
        score->setFocus();
        score->selectAll();
        formProbe::type(score, u"7"_s);
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), questions, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(storage.questions(source)->value(2).question,
                                  original->value(0).question, 5000);
        QCOMPARE(storage.questions(source)->value(2).score, u"7"_s);
        QCOMPARE(storage.questions(source)->size(), 3);
        app.reset(); // before the server goes
    }
};

QTEST_MAIN(RecoveryTest)
#include "test_recovery.moc"
