// Correcting and recovering, offscreen: the card menus; the edit of a question, the undo of a
// deletion and the copy of a test against a server kept in memory that records the raw requests
// and fails a chosen one (bodies from the independent encoder), each refused or unanswered
// request stopping the change and "Продолжить" finishing it with nothing lost or doubled; the
// window closed half-way and the change finished at the next start; all of it once more against
// the reference server with the demo data, from the keyboard alone.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "forms/copy_test.h"
#include "main_app.h"
#include "memory_server.h"
#include "recovery.h"
#include "reference_server.h"
#include "sample_tests.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "sequence_job.h"
#include "settle.h"
#include "storage.h"
#include "ui_probe.h"
#include "undo_bar.h"
#include "unfinished_line.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

using Fault = MemoryServer::Fault;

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

QJsonObject testObject(const Test& t) {
    return {{u"testName"_s, t.testName},  {u"tableName"_s, t.tableName},
            {u"score_for_5"_s, t.score5}, {u"score_for_4"_s, t.score4},
            {u"score_for_3"_s, t.score3}, {u"score_for_2"_s, t.score2},
            {u"class"_s, t.classNumber},  {u"author"_s, t.author}};
}

QList<QJsonObject> objects(const QList<Question>& questions) {
    QList<QJsonObject> result;
    for (const Question& q : questions)
        result.append(questionObject(q));
    return result;
}

// Capitals and "ё" in the name and author, which an undone deletion sends back as they came.
Test sample(const QString& key) {
    Test test = sampleTests::sample(key);
    test.testName = u"Тест "_s + key;
    test.author = u"Ёлкина "_s + key;
    return test;
}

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

    std::unique_ptr<MemoryServer> server;
    std::unique_ptr<MyApp> app;

    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->appLogic().setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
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
    static QString journalPath() {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
               u"/unfinished.json"_s;
    }

    // The questions screen of t_a showing `questions`, as the tests screen leaves it.
    TestQuestions* questionsShown(const QList<Question>& questions) {
        server->addTest(testObject(sample(u"a"_s)));
        for (const Question& q : questions)
            server->addQuestion(u"t_a"_s, questionObject(q));
        start(server->port());
        logic().setCurrentTestData(sample(u"a"_s));
        auto* screen = new TestQuestions;
        app->window().push(screen);
        logic().getFullTestData(u"t_a"_s);
        const bool shown = waitedFor("the questions screen shows every question",
                                     [&] { return list(screen)->rowCount() == questions.size(); });
        return shown ? screen : nullptr;
    }
    TestsPage* testsShown(const QList<Test>& tests) {
        for (const Test& test : tests)
            server->addTest(testObject(test));
        start(server->port());
        auto* page = new TestsPage;
        app->window().push(page);
        const bool shown = waitedFor("the tests screen shows every test",
                                     [&] { return list(page)->rowCount() == tests.size(); });
        return shown ? page : nullptr;
    }
    // The requests since `first`, the grades screen's own left out.
    QList<QByteArray> pathsAfter(qsizetype first) const {
        QList<QByteArray> paths;
        for (qsizetype i = first; i < server->requests().size(); ++i) {
            if (server->requests().at(i).path != "/getGrades.php")
                paths.append(server->requests().at(i).path);
        }
        return paths;
    }
    QList<QByteArray> bodiesTo(const QByteArray& path, qsizetype first = 0) const {
        QList<QByteArray> bodies;
        for (qsizetype i = first; i < server->requests().size(); ++i) {
            if (server->requests().at(i).path == path)
                bodies.append(server->requests().at(i).body);
        }
        return bodies;
    }
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

private Q_SLOTS:
    void init() {
        server = std::make_unique<MemoryServer>();
        QFile::remove(journalPath());
    }
    // A list broadcast still in its pause when a case ends resumes on a later turn of the event
    // loop, finding its AppLogic gone; the last case's gets that turn here, not after exit.
    void cleanup() {
        if (QMenu* menu = openMenu())
            menu->close();
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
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
        QTRY_VERIFY_WITH_TIMEOUT(openMenu(), eventWaitMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(!openMenu(), eventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(card->hasFocus(), eventWaitMs);
        QCOMPARE(server->requests().size(), sent);
    }

    // The edit as the server sees it: the questions from the edited one on removed by their
    // texts (its namesake below too) and posted again with the edit in its place; the namesake
    // posted back exactly; the fields not touched sent as received (capitals kept), those typed
    // lower-cased. The form closes and the focus goes to the edited card, where it was.
    void editKeepsEveryQuestionOnce_data() {
        QTest::addColumn<bool>("textChanged");
        QTest::addColumn<QList<QByteArray>>("changes");
        const QList<QByteArray> changes{"/removeQuestion.php", "/removeQuestion.php",
                                        "/postQuestion.php", "/postQuestion.php",
                                        "/postQuestion.php"};
        QTest::newRow("new text") << true << changes;
        QTest::newRow("same text") << false << changes;
    }
    void editKeepsEveryQuestionOnce() {
        QFETCH(bool, textChanged);
        QFETCH(QList<QByteArray>, changes);
        Question namesake = matching;
        namesake.question = choice.question;
        const QString newText = textChanged ? u"Столица Франции?"_s : choice.question;
        TestQuestions* screen = questionsShown({choice, freeAnswer, namesake});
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
        QVERIFY(!probe::texts(form).join(u' ').contains(u"в конец списка"_s));

        QLineEdit* question = formProbe::input(form, u"Вопрос"_s);
        question->selectAll();
        formProbe::type(question, newText);
        QLineEdit* answers = formProbe::input(form, u"Варианты ответа"_s);
        answers->selectAll();
        formProbe::type(answers, u"Париж, Лион"_s);
        QTest::keyClick(answers, Qt::Key_Return, Qt::ControlModifier);
        // «Рим» is no longer among the options: said once, then sent as typed.
        QVERIFY(formProbe::messages(form).value(0).startsWith(
            u"Верного ответа нет среди вариантов: «Рим»."_s));
        QTest::keyClick(answers, Qt::Key_Return, Qt::ControlModifier);

        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), screen, eventWaitMs);
        QList<QByteArray> sent;
        for (const QByteArray& path : pathsAfter(first)) {
            if (path != "/getFullTestData.php")
                sent.append(path);
        }
        QCOMPARE(sent, changes);
        const QByteArray edited = postQuestionBody(newText, u"ch"_s, u"париж, лион"_s, u"Рим"_s,
                                                   u""_s, u""_s, u"2"_s, u"t_a"_s);
        QCOMPARE(bodiesTo("/postQuestion.php", first).count(edited), 1);
        QCOMPARE(bodiesTo("/postQuestion.php", first).count(repostBody(namesake, u"t_a"_s)), 1);
        Question saved = choice;
        saved.question = newText;
        saved.answers = {u"париж"_s, u"лион"_s};
        QCOMPARE(server->questions(u"t_a"_s), objects({saved, freeAnswer, namesake}));
        const qsizetype savedRow = 0;
        QTRY_VERIFY_WITH_TIMEOUT(list(screen)->liveCard(savedRow) &&
                                     list(screen)->liveCard(savedRow)->hasFocus(),
                                 eventWaitMs);
        QCOMPARE(probe::texts(list(screen)->liveCard(savedRow)).value(0), newText);
    }

    // A refused post stops the edit with the status said, keeps the form with everything
    // typed, and "Продолжить" finishes it from the step that stopped it; nothing doubles.
    void aRefusedEditStopsAndGoesOn() {
        Question namesake = freeAnswer;
        namesake.question = matching.question;
        TestQuestions* screen = questionsShown({matching, namesake});
        QVERIFY(screen && list(screen)->rowCount() == 2);
        server->fail("/postQuestion.php", Fault::Status, 2, 500); // the namesake after the edit

        // A double-click opens the form too.
        QTest::mouseDClick(list(screen)->liveCard(0), Qt::LeftButton);
        auto* form = qobject_cast<AddQuestion*>(app->window().top());
        QVERIFY(form);
        QCOMPARE(formProbe::input(form, u"Сопоставимое"_s)->text(), u"Ель, Пихта, "_s);
        QLineEdit* score = formProbe::input(form, u"Баллы"_s);
        score->selectAll();
        formProbe::type(score, u"5"_s);
        formProbe::pressOk(form);
        // Its sides differ in length: said once, then sent as it was.
        QVERIFY(formProbe::messages(form).value(0).startsWith(
            u"Стороны сопоставления разной длины: 3 и 2."_s));
        formProbe::pressOk(form);

        QTRY_VERIFY_WITH_TIMEOUT(probe::button(form, u"Продолжить"_s), eventWaitMs);
        const QString failure = form->findChild<QLabel*>(u"saveFailure"_s)->accessibleName();
        QVERIFY2(failure.contains(u"Сервер отказал (500)"_s), qPrintable(failure));
        QVERIFY(probe::button(form, u"Продолжить"_s)->hasFocus());
        QCOMPARE(app->window().top(), form);
        QCOMPARE(score->text(), u"5"_s);
        Question saved = matching;
        saved.score = u"5"_s;
        QCOMPARE(server->questions(u"t_a"_s), objects({saved}));

        QTest::keyClick(probe::button(form, u"Продолжить"_s), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), screen, eventWaitMs);
        QCOMPARE(server->questions(u"t_a"_s), objects({saved, namesake}));
        // Only the score was typed: the lists went exactly as the server gave them.
        QCOMPARE(bodiesTo("/postQuestion.php").first(), repostBody(saved, u"t_a"_s));
    }

    // A refused edit left with «Назад»: the questions screen shows what the server holds now and
    // offers the change on its own line; «Продолжить» there finishes it, the edit in its place.
    void aRefusedEditLeftIsOfferedOnItsTest() {
        TestQuestions* screen = questionsShown({matching, freeAnswer});
        QVERIFY(screen && list(screen)->rowCount() == 2);
        server->fail("/postQuestion.php", Fault::Status, 1, 500); // the edit, after the removals
        focusRow(screen, 0);
        key(QKeyCombination(Qt::Key_F2));
        auto* form = qobject_cast<AddQuestion*>(app->window().top());
        QVERIFY(form);
        QLineEdit* score = formProbe::input(form, u"Баллы"_s);
        score->selectAll();
        formProbe::type(score, u"5"_s);
        formProbe::pressOk(form);
        formProbe::pressOk(form); // past the warning of the matching's sides
        QTRY_VERIFY_WITH_TIMEOUT(probe::button(form, u"Продолжить"_s), eventWaitMs);
        QTest::mouseClick(probe::button(form, u"Назад"_s), Qt::LeftButton);
        QCOMPARE(app->window().top(), screen);

        QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), 0, eventWaitMs);
        auto* line = screen->findChild<UnfinishedLine*>();
        QVERIFY(line);
        QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(u"Сервер отказал (500)"_s), eventWaitMs);
        QTest::mouseClick(screen->findChild<QToolButton*>(u"unfinishedContinue"_s), Qt::LeftButton);
        Question saved = matching;
        saved.score = u"5"_s;
        QTRY_COMPARE_WITH_TIMEOUT(server->questions(u"t_a"_s), objects({saved, freeAnswer}),
                                  eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), 2, eventWaitMs);
        QVERIFY(logic().unfinishedJobs().isEmpty());
    }

    // A deleted question comes back with its fields exactly as received, in its place; a
    // removal by text takes its namesakes too, read from the server just before it, and they
    // all come back where they stood. Another teacher's namesake stops the deletion first, which
    // «Обновить и повторить» then makes on the test as they left it. The questions from the first
    // one restored on are posted again in their order (here all: the namesake at the end shares the
    // first one's text). The bar follows the undo until it is done.
    void undoOfAQuestionPostsItAsReceived_data() {
        QTest::addColumn<qsizetype>("row");
        QTest::addColumn<QString>("message");
        QTest::newRow("one in the middle") << qsizetype(1) << u"Вопрос удалён"_s;
        QTest::newRow("two of one text") << qsizetype(0) << u"Удалено: 2 вопроса"_s;
    }
    void undoOfAQuestionPostsItAsReceived() {
        QFETCH(qsizetype, row);
        QFETCH(QString, message);
        Question namesake = freeAnswer;
        namesake.question = choice.question;
        TestQuestions* screen = questionsShown({choice, matching});
        QVERIFY(screen && list(screen)->rowCount() == 2);
        // Another teacher's question of the same text, which the screen has not seen.
        server->addQuestion(u"t_a"_s, questionObject(namesake));
        focusRow(screen, row);
        key(QKeyCombination(Qt::Key_Delete));
        const auto* line = screen->findChild<UnfinishedLine*>();
        QTRY_COMPARE_WITH_TIMEOUT(
            line->text(), u"Тест изменён на сервере: добавлен вопрос «%1»"_s.arg(namesake.question),
            eventWaitMs);
        QTest::mouseClick(probe::button(screen, u"Обновить и повторить"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(bar(screen)->message(), message, eventWaitMs);
        QVERIFY(probe::button(screen, u"Отменить"_s));
        QCOMPARE(bar(screen)->accessibleName(), message);

        const qsizetype first = server->requests().size();
        QTest::keyClick(&app->window(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(bar(screen)->message().startsWith(u"Восстанавливается: "_s));
        QTRY_VERIFY_WITH_TIMEOUT(!bar(screen)->isVisible(), eventWaitMs);
        QList<QByteArray> expected;
        for (const Question& q : {choice, matching, namesake})
            expected.append(repostBody(q, u"t_a"_s));
        QCOMPARE(bodiesTo("/postQuestion.php", first), expected);
        QCOMPARE(server->questions(u"t_a"_s), objects({choice, matching, namesake}));
        QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), 3, eventWaitMs);
    }

    // A deletion is a job like the others: refused or unanswered it stops and says why (the
    // questions screen on its unfinished line, the tests screen on its bar), a second press or
    // «Продолжить» takes it up again, and once it is done its undo is offered. The screen closed
    // under it, it goes on alone and offers nothing.
    void aDeletionThatStopsGoesOnAndIsOffered_data() {
        QTest::addColumn<bool>("ofATest");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("pressAgain");
        QTest::newRow("a question refused, Продолжить") << false << Fault::Status << false;
        QTest::newRow("a question unanswered, pressed again") << false << Fault::Closed << true;
        QTest::newRow("a test refused, pressed again") << true << Fault::Status << true;
        QTest::newRow("a test unanswered, Продолжить") << true << Fault::Closed << false;
    }
    void aDeletionThatStopsGoesOnAndIsOffered() {
        QFETCH(bool, ofATest);
        QFETCH(Fault, fault);
        QFETCH(bool, pressAgain);
        const QByteArray path = ofATest ? "/removeTest.php" : "/removeQuestion.php";
        QWidget* screen = nullptr;
        if (ofATest) {
            server->addQuestion(u"t_a"_s, questionObject(choice));
            screen = testsShown({sample(u"a"_s)});
        } else {
            screen = questionsShown({choice, matching});
        }
        QVERIFY(screen);
        server->fail(path, fault, 1, 500);
        focusRow(screen, 0);
        key(QKeyCombination(Qt::Key_Delete));
        const QString why =
            fault == Fault::Status ? u"Сервер отказал (500)"_s : u"сервер не ответил"_s;
        const auto stopped = [&] {
            if (ofATest)
                return bar(screen)->message().contains(why) &&
                       probe::button(screen, u"Продолжить"_s);
            const auto* line = screen->findChild<UnfinishedLine*>();
            return line && line->text().contains(why);
        };
        QVERIFY(waitedFor("the deletion stops and says why", stopped));
        QCOMPARE(server->count(path), 1);
        if (pressAgain) {
            focusRow(screen, 0);
            key(QKeyCombination(Qt::Key_Delete));
        } else {
            QTest::mouseClick(ofATest ? probe::button(screen, u"Продолжить"_s)
                                      : screen->findChild<QToolButton*>(u"unfinishedContinue"_s),
                              Qt::LeftButton);
        }
        const QString offered = ofATest ? u"Тест «Тест a» удалён"_s : u"Вопрос удалён"_s;
        QTRY_COMPARE_WITH_TIMEOUT(bar(screen)->message(), offered, eventWaitMs);
        QCOMPARE(server->count(path), 2);
        QCOMPARE(bar(screen)->note(), QString());
        if (ofATest)
            QCOMPARE(server->tests(), QList<QJsonObject>{});
        else
            QCOMPARE(server->questions(u"t_a"_s), objects({matching}));
        QVERIFY(logic().unfinishedJobs().isEmpty());
    }
    void aDeletionGoesOnWithItsScreenClosed() {
        TestQuestions* screen = questionsShown({choice, matching});
        QVERIFY(screen);
        focusRow(screen, 1);
        key(QKeyCombination(Qt::Key_Delete));
        QTest::keyClick(&app->window(), Qt::Key_Escape);
        QVERIFY(app->window().top() != screen);
        QVERIFY(waitedFor("the deletion is done", [&] {
            return server->count("/removeQuestion.php") == 1 && logic().unfinishedJobs().isEmpty();
        }));
        QCOMPARE(server->questions(u"t_a"_s), objects({choice}));
    }

    void theBarGoesAfterItsTimeOutAndCtrlZThenDoesNothing() {
        TestQuestions* screen = questionsShown({choice, matching});
        QVERIFY(screen && list(screen)->rowCount() == 2);
        ShowCount shown;
        bar(screen)->installEventFilter(&shown);
        bar(screen)->setTimeout(std::chrono::milliseconds(50));
        QTest::mouseClick(probe::button(list(screen)->liveCard(1), u"Удалить"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count, 1, eventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!bar(screen)->isVisible(), eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), 1, eventWaitMs);
        const qsizetype sent = server->requests().size();
        QTest::keyClick(&app->window(), Qt::Key_Z, Qt::ControlModifier);
        // A request of its own, answered: one that Ctrl+Z had started would be in by then.
        QVERIFY(settle(logic().getGrade()).succeeded());
        QCOMPARE(server->requests().size(), sent + 1);
    }

    // Deleting a test first reads its questions aside (not into the question list, the current
    // test or a stream); the undo posts the test and then each question the server does not
    // hold, as received: none, on a server that kept them with the test's row gone.
    void undoOfATestRecreatesItAndItsQuestions_data() {
        QTest::addColumn<bool>("questionsRead");
        QTest::addColumn<bool>("serverKeeps");
        QTest::addColumn<bool>("listLate"); // the list after the deletion comes after the undo
        QTest::newRow("questions read") << true << false << false;
        QTest::newRow("questions not read") << false << false << false;
        QTest::newRow("a server that keeps them") << true << true << false;
        QTest::newRow("the list before the undo late") << true << false << true;
    }
    void undoOfATestRecreatesItAndItsQuestions() {
        QFETCH(bool, questionsRead);
        QFETCH(bool, serverKeeps);
        QFETCH(bool, listLate);
        const Test a = sample(u"a"_s), b = sample(u"b"_s);
        const QList<Question> questions{freeAnswer, choice, matching};
        for (const Question& q : questions)
            server->addQuestion(a.tableName, questionObject(q));
        server->setKeepsRemovedQuestions(serverKeeps);
        if (!questionsRead)
            server->fail("/getFullTestData.php", Fault::Closed);
        TestsPage* page = testsShown({a, b});
        QVERIFY(page && list(page)->rowCount() == 2);
        QSignalSpy broadcasts(&logic(), &AppLogic::questionListStream);
        if (!questionsRead)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"^reading the questions of t_a failed: "_s));
        // The list the deletion asked for comes only once the undo has begun, and is shown
        // before the undo's own list, which waits here behind the restored test's answer.
        if (listLate) {
            server->fail("/get_top_data.php", Fault::Late);
            server->fail("/postTest.php", Fault::Late);
        }
        const qsizetype first = server->requests().size();
        focusRow(page, 0);
        key(QKeyCombination(Qt::Key_Delete));

        QTRY_COMPARE_WITH_TIMEOUT(bar(page)->message(), u"Тест «Тест a» удалён"_s, eventWaitMs);
        QCOMPARE(bar(page)->note(),
                 questionsRead ? QString() : u"Вопросы этого теста не восстановить"_s);
        QTRY_COMPARE_WITH_TIMEOUT(
            pathsAfter(first),
            (QList<QByteArray>{"/getFullTestData.php", "/removeTest.php", "/get_top_data.php"}),
            eventWaitMs);
        QCOMPARE(bodiesTo("/removeTest.php"), QList<QByteArray>{tableNameBody(u"t_a"_s)});
        QVERIFY(!logic().currentTest());
        QVERIFY(logic().questionList().isEmpty());

        QTest::mouseClick(probe::button(page, u"Отменить"_s), Qt::LeftButton);
        if (listLate) {
            QSignalSpy lists(&logic(), &AppLogic::testListStream);
            QVERIFY(waitedFor("the undo's post", [&] { return server->count("/postTest.php"); }));
            server->releaseLate("/get_top_data.php");
            QVERIFY(lists.wait(eventWaitMs));
            server->releaseLate("/postTest.php");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!bar(page)->isVisible(), eventWaitMs);
        QCOMPARE(bodiesTo("/postTest.php"), QList<QByteArray>{postTestBody(a)});
        QCOMPARE(server->questions(a.tableName),
                 questionsRead || serverKeeps ? objects(questions) : QList<QJsonObject>{});
        QCOMPARE(broadcasts.size(), 0);
        // The restored test's card takes the focus once the list shows.
        QTRY_VERIFY_WITH_TIMEOUT(
            list(page)->liveCard(1) &&
                probe::texts(QApplication::focusWidget()).contains(u"Тест: Тест a"_s),
            eventWaitMs);
    }

    // An undo that stops says why on its bar with "Продолжить", which goes on from there; a
    // double-click on the bin, or Delete pressed twice, deletes once, so the one offer holds the
    // questions.
    void anUndoThatStopsGoesOnFromItsBar_data() {
        QTest::addColumn<bool>("doubleClick");
        QTest::newRow("Delete twice") << false;
        QTest::newRow("double-click on the bin") << true;
    }
    void anUndoThatStopsGoesOnFromItsBar() {
        QFETCH(bool, doubleClick);
        const Test a = sample(u"a"_s);
        const QList<Question> questions{freeAnswer, choice, matching};
        for (const Question& q : questions)
            server->addQuestion(a.tableName, questionObject(q));
        TestsPage* page = testsShown({a});
        QVERIFY(page && list(page)->rowCount() == 1);
        if (doubleClick) {
            // As a window system delivers one: a click, then a press that is a double-click.
            QToolButton* bin = probe::button(list(page)->liveCard(0), u"Удалить"_s);
            QTest::mouseClick(bin, Qt::LeftButton);
            QTest::mouseDClick(bin, Qt::LeftButton);
            QTest::mouseClick(bin, Qt::LeftButton);
        } else {
            focusRow(page, 0);
            key(QKeyCombination(Qt::Key_Delete));
            key(QKeyCombination(Qt::Key_Delete));
        }
        QTRY_COMPARE_WITH_TIMEOUT(bar(page)->message(), u"Тест «Тест a» удалён"_s, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 0, eventWaitMs);
        QCOMPARE(server->count("/removeTest.php"), 1);
        QCOMPARE(bar(page)->note(), QString());

        server->fail("/postQuestion.php", Fault::ClosedStored, 2);
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
        QTRY_VERIFY_WITH_TIMEOUT(probe::button(page, u"Продолжить"_s), eventWaitMs);
        QVERIFY2(bar(page)->message().contains(u"сервер не ответил"_s),
                 qPrintable(bar(page)->message()));
        QTest::mouseClick(probe::button(page, u"Продолжить"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!bar(page)->isVisible(), eventWaitMs);
        QCOMPARE(server->questions(a.tableName), objects(questions));
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 1, eventWaitMs);
    }

    // The copy form refuses an empty field and an id on show; the copy posts the test with its
    // six other fields unchanged, then each question under the new id, never through the test
    // that is open. A post whose answer was lost stops it; "Продолжить" reads the copy first
    // and posts only what it lacks.
    void duplicateCopiesAndGoesOnAfterAFailure() {
        const Test a = sample(u"a"_s), taken = sample(u"a_2"_s);
        const QList<Question> questions{freeAnswer, choice, matching};
        for (const Question& q : questions)
            server->addQuestion(a.tableName, questionObject(q));
        server->fail("/postQuestion.php", Fault::ClosedStored, 2);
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
        formProbe::pressOk(form);
        QTRY_VERIFY_WITH_TIMEOUT(probe::button(form, u"Продолжить"_s), eventWaitMs);
        QVERIFY(probe::texts(form).contains(
            u"Не сохранено. Вопрос «Столица Италии?» не добавлен: сервер не ответил"_s));
        QVERIFY(probe::texts(form).contains(u"Скопировано 1 из 3"_s));
        QVERIFY(probe::button(form, u"Продолжить"_s)->hasFocus());

        QTest::keyClick(probe::button(form, u"Продолжить"_s), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), page, eventWaitMs);
        Test copy = a;
        copy.testName = u"Копия ё"_s;
        copy.tableName = u"t_a_3"_s;
        QCOMPARE(bodiesTo("/postTest.php"), QList<QByteArray>{postTestBody(copy)});
        QCOMPARE(
            bodiesTo("/postQuestion.php"),
            (QList<QByteArray>{repostBody(freeAnswer, u"t_a_3"_s), repostBody(choice, u"t_a_3"_s),
                               repostBody(matching, u"t_a_3"_s)}));
        QCOMPARE(server->questions(u"t_a_3"_s), objects(questions));
        QCOMPARE(logic().currentTest(), std::optional<Test>(taken));
        QVERIFY(logic().questionList().isEmpty());
    }

    // Closing the window while a change is being saved asks first; closed anyway, the change is
    // offered at the next start, and finished from there with nothing doubled.
    void aChangeCutOffByClosingIsFinishedAtTheNextStart() {
        const Test a = sample(u"a"_s);
        const QList<Question> questions{freeAnswer, choice, matching};
        for (const Question& q : questions)
            server->addQuestion(a.tableName, questionObject(q));
        TestsPage* page = testsShown({a});
        QVERIFY(page && list(page)->rowCount() == 1);
        focusRow(page, 0);
        key(QKeyCombination(Qt::Key_Delete));
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 0, eventWaitMs);
        logic().setJobRequestLimit(std::chrono::milliseconds(60000));
        server->fail("/postQuestion.php", Fault::SilentStored, 2);
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
        QTRY_COMPARE_WITH_TIMEOUT(server->count("/postQuestion.php"), 2, eventWaitMs);

        // The question, answered twice: first "Не закрывать", then "Закрыть".
        QStringList asked;
        const auto answer = [&](const QString& button) {
            QTimer::singleShot(0, [&asked, button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    return;
                asked.append(box->text());
                for (QAbstractButton* candidate : box->buttons()) {
                    if (candidate->text() == button)
                        candidate->click();
                }
            });
        };
        answer(u"Не закрывать"_s);
        QVERIFY(!app->window().close());
        QVERIFY(app->window().isVisible());
        answer(u"Закрыть"_s);
        QVERIFY(app->window().close());
        QCOMPARE(asked, (QStringList{u"Сохраняется: 2 из 4. Закрыть всё равно?"_s,
                                     u"Сохраняется: 2 из 4. Закрыть всё равно?"_s}));
        app.reset(); // the program ends with the job where it was, and its connections with it
        server->dropOpenConnections();
        QVERIFY(QFile::exists(journalPath()));

        start(server->port());
        auto* line = app->window().widget(0)->findChild<UnfinishedLine*>();
        QVERIFY(line);
        QCOMPARE(line->text(), u"Не завершено: восстановление теста «Тест a», 1 из 3 вопросов. "
                               u"Продолжить?"_s);
        QTest::mouseClick(probe::button(line, u"Продолжить"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!line->isVisible(), eventWaitMs);
        QCOMPARE(server->questions(a.tableName), objects(questions));
        QCOMPARE(server->tests(), QList<QJsonObject>{testObject(a)});
        QVERIFY(!QFile::exists(journalPath()));
    }

    // All four against zachet-server with the demo data, from the keyboard alone.
    // Two teachers on one zachet-server: the second adds a question while the first has the
    // test open. The first one's deletion or edit stops before it removes anything and says what
    // the other changed; «Обновить и повторить» (pressed twice) makes it on top of theirs,
    // «Отменить» leaves the test as they left it and shows it.
    void aColleaguesChangeStopsAChangeThatTheTeacherRedoesOrDrops_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("redo");
        QTest::newRow("deletion, redone") << false << true;
        QTest::newRow("deletion, dropped") << false << false;
        QTest::newRow("edit, redone") << true << true;
        QTest::newRow("edit, dropped") << true << false;
    }
    void aColleaguesChangeStopsAChangeThatTheTeacherRedoesOrDrops() {
        QFETCH(bool, edit);
        QFETCH(bool, redo);
        ReferenceServer reference;
        Storage& storage = reference.storage();
        const Test a = sample(u"a"_s);
        QCOMPARE(storage.addTest(TestRecord{a.testName, a.tableName, a.author, a.score5, a.score4,
                                            a.score3, a.score2, a.classNumber}),
                 Storage::Change::Done);
        // An empty list text is an empty value, never a missing one, as a client's form sends it.
        const auto record = [](const Question& q) {
            const NewQuestion t = resent(q);
            const auto text = [](const QString& value) { return value.isNull() ? u""_s : value; };
            return QuestionRecord{text(t.type),        text(t.question),      text(t.score),
                                  text(t.answers),     text(t.correctAnswer), text(t.comparable),
                                  text(t.comparableTo)};
        };
        for (const Question& q : {choice, matching})
            QCOMPARE(storage.addQuestion(a.tableName, record(q)), Storage::Change::Done);
        const auto held = [&] {
            QStringList texts;
            for (const QuestionRecord& r :
                 storage.questions(a.tableName).value_or(QList<QuestionRecord>{}))
                texts.append(r.question + u'|' + r.score);
            return texts;
        };
        start(reference.port());
        logic().setCurrentTestData(a);
        auto* screen = new TestQuestions;
        app->window().push(screen);
        logic().getFullTestData(a.tableName);
        QVERIFY(waitedFor("the questions screen shows the test",
                          [&] { return list(screen)->rowCount() == 2; }));

        AppLogic colleague(ServerAddress{.host = u"127.0.0.1"_s, .port = reference.port()});
        colleague.setCurrentTestData(a);
        QVERIFY(settle(colleague.postQuestion(resent(freeAnswer))).succeeded());
        const QStringList theirs = held();
        QCOMPARE(theirs.size(), 3);
        const QString said =
            u"Тест изменён на сервере: добавлен вопрос «%1»"_s.arg(freeAnswer.question);

        focusRow(screen, 0);
        QWidget* where = screen;
        QToolButton* redoButton = nullptr;
        QToolButton* dropButton = nullptr;
        if (edit) {
            key(QKeyCombination(Qt::Key_F2));
            auto* form = qobject_cast<AddQuestion*>(app->window().top());
            QVERIFY(form);
            QLineEdit* score = formProbe::input(form, u"Баллы"_s);
            score->setFocus();
            score->selectAll();
            formProbe::type(score, u"7"_s);
            key(QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
            QVERIFY(waitedFor("the edit stops and says what the colleague changed", [&] {
                return probe::texts(form).contains(u"Не сохранено. "_s + said);
            }));
            where = form;
            redoButton = probe::button(form, u"Обновить и повторить"_s);
            dropButton = probe::button(form, u"Отменить"_s);
        } else {
            key(QKeyCombination(Qt::Key_Delete));
            const auto* line = screen->findChild<UnfinishedLine*>();
            QVERIFY(waitedFor("the deletion stops and says what the colleague changed",
                              [&] { return line->text() == said; }));
            redoButton = screen->findChild<QToolButton*>(u"unfinishedContinue"_s);
            dropButton = screen->findChild<QToolButton*>(u"unfinishedGiveUp"_s);
            QCOMPARE(redoButton->accessibleName(), u"Обновить и повторить"_s);
            QCOMPARE(dropButton->accessibleName(), u"Отменить"_s);
        }
        QVERIFY(redoButton && redoButton->isVisible());
        QVERIFY(dropButton && dropButton->isVisible());
        QCOMPARE(held(), theirs);

        if (!redo) {
            QTest::mouseClick(dropButton, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), screen, eventWaitMs);
            QVERIFY(logic().unfinishedJobs().isEmpty());
            // The list on show is the colleague's.
            QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), 3, eventWaitMs);
            QCOMPARE(held(), theirs);
            return;
        }
        QTest::mouseClick(redoButton, Qt::LeftButton);
        QTest::mouseClick(redoButton, Qt::LeftButton);
        QStringList expected = theirs;
        if (edit)
            expected[0] = choice.question + u"|7"_s;
        else
            expected.removeFirst();
        QVERIFY(waitedFor("the change is made on top of the colleague's", [&] {
            return held() == expected && logic().unfinishedJobs().isEmpty();
        }));
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), screen, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), expected.size(), eventWaitMs);
        if (!edit)
            QTRY_COMPARE_WITH_TIMEOUT(bar(screen)->message(), u"Вопрос удалён"_s, eventWaitMs);
        Q_UNUSED(where);
        VERIFY_CASE_ENDED(&app->appLogic());
        app.reset();
    }

    // The questions screen closed while the deletion reads the test: the job ends on its own,
    // stopped by the colleague's change with nothing removed, and the test's screen opened again
    // offers it.
    void aStoppedChangeIsOfferedWhenItsScreenIsOpenedAgain() {
        TestQuestions* screen = questionsShown({choice, matching});
        QVERIFY(screen);
        server->addQuestion(u"t_a"_s, questionObject(freeAnswer));
        focusRow(screen, 0);
        key(QKeyCombination(Qt::Key_Delete));
        QTest::keyClick(&app->window(), Qt::Key_Escape);
        QVERIFY(app->window().top() != screen);
        QVERIFY(waitedFor("the deletion stops by itself", [&] {
            const QList<SequenceJob*> jobs = logic().unfinishedJobs();
            return jobs.size() == 1 && jobs.first()->changedMeanwhile();
        }));
        QCOMPARE(server->count("/removeQuestion.php"), 0);
        auto* again = new TestQuestions;
        app->window().push(again);
        const auto* line = again->findChild<UnfinishedLine*>();
        QTRY_COMPARE_WITH_TIMEOUT(
            line->text(),
            u"Тест изменён на сервере: добавлен вопрос «%1»"_s.arg(freeAnswer.question),
            eventWaitMs);
        QTest::mouseClick(again->findChild<QToolButton*>(u"unfinishedGiveUp"_s), Qt::LeftButton);
        QVERIFY(logic().unfinishedJobs().isEmpty());
        QCOMPARE(server->questions(u"t_a"_s), objects({choice, matching, freeAnswer}));
    }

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
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 4, eventWaitMs);
        const auto rowOf = [&](const QString& name) {
            for (qsizetype row = 0; row < list(page)->rowCount(); ++row) {
                if (QWidget* card = list(page)->liveCard(row);
                    card && probe::texts(card).value(0) == u"Тест: "_s + name)
                    return row;
            }
            return qsizetype(-1);
        };

        // Duplicate: Ctrl+D, then Ctrl+Enter on the filled form. Through nginx, one of the two
        // instances stops as the copy starts: a request it took stops the copy, and
        // "Продолжить" finishes it on the other one with each question once.
        focusRow(page, rowOf(u"столицы европы"_s));
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_D));
        auto* copyForm = qobject_cast<CopyTest*>(app->window().top());
        QVERIFY(copyForm);
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
        reference.stopOneInstance();
        QTRY_VERIFY_WITH_TIMEOUT(
            app->window().top() == page || probe::button(copyForm, u"Продолжить"_s), eventWaitMs);
        if (app->window().top() != page)
            QTest::keyClick(probe::button(copyForm, u"Продолжить"_s), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), page, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 5, eventWaitMs);
        QCOMPARE(asPairs(*storage.questions(source + u"_2"_s)), asPairs(*original));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                     probe::texts(QApplication::focusWidget())
                                         .contains(u"Тест: столицы европы (копия)"_s),
                                 eventWaitMs);

        // Delete the source and take it back with Ctrl+Z.
        focusRow(page, rowOf(u"столицы европы"_s));
        key(QKeyCombination(Qt::Key_Delete));
        QTRY_COMPARE_WITH_TIMEOUT(bar(page)->message(), u"Тест «столицы европы» удалён"_s,
                                  eventWaitMs);
        QVERIFY(!storage.questions(source) || storage.questions(source)->isEmpty());
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
        QTRY_COMPARE_WITH_TIMEOUT(
            asPairs(storage.questions(source).value_or(QList<QuestionRecord>{})),
            asPairs(*original), eventWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            probe::texts(QApplication::focusWidget()).contains(u"Тест: столицы европы"_s),
            eventWaitMs);

        // Edit the first question's score: F2, then Ctrl+Enter.
        key(QKeyCombination(Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), eventWaitMs);
        QWidget* questions = app->window().top();
        QTRY_COMPARE_WITH_TIMEOUT(list(questions)->rowCount(), 3, eventWaitMs);
        focusRow(questions, 0);
        key(QKeyCombination(Qt::Key_F2));
        auto* form = qobject_cast<AddQuestion*>(app->window().top());
        QVERIFY(form);
        QLineEdit* score = formProbe::input(form, u"Баллы"_s);
        score->setFocus();
        score->selectAll();
        formProbe::type(score, u"7"_s);
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Return));
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), questions, eventWaitMs);
        // The edited question stays first.
        QTRY_COMPARE_WITH_TIMEOUT(storage.questions(source)->value(0).score, u"7"_s, eventWaitMs);
        QCOMPARE(storage.questions(source)->value(0).question, original->value(0).question);
        QCOMPARE(storage.questions(source)->size(), 3);
        // The refetch after the last change ends before the program, and the program before its
        // server.
        VERIFY_CASE_ENDED(&app->appLogic());
        app.reset();
    }
};

QTEST_MAIN(RecoveryTest)
#include "test_recovery.moc"
