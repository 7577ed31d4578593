// A test's fields changed and its questions put in order, offscreen, against a server kept in
// memory that records the raw requests and fails a chosen one: the exact order of the requests,
// a stop in the middle taken up again, an unchanged id and a changed one, and two quick moves
// gathered into one plan.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/edit_test.h"
#include "main_app.h"
#include "memory_server.h"
#include "recovery.h"
#include "sample_tests.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "settle.h"
#include "ui_probe.h"
#include "undo_bar.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Fault = MemoryServer::Fault;

QJsonObject testObject(const Test& t) {
    return {{u"testName"_s, t.testName},  {u"tableName"_s, t.tableName},
            {u"score_for_5"_s, t.score5}, {u"score_for_4"_s, t.score4},
            {u"score_for_3"_s, t.score3}, {u"score_for_2"_s, t.score2},
            {u"class"_s, t.classNumber},  {u"author"_s, t.author}};
}

QJsonObject questionObject(const QString& text) {
    return {{u"type"_s, u"wr"_s},      {u"question"_s, text},         {u"score"_s, u"1"_s},
            {u"answers"_s, u""_s},     {u"correctAnswer"_s, u"Да"_s}, {u"comparable"_s, u""_s},
            {u"comparableTo"_s, u""_s}};
}

QStringList texts(const QList<QJsonObject>& questions) {
    QStringList result;
    for (const QJsonObject& q : questions)
        result.append(q.value(u"question"_s).toString());
    return result;
}

// Capitals and "ё", which fields left as they were keep.
Test sample() {
    Test test = sampleTests::sample(u"a"_s);
    test.testName = u"Дроби Ёлкиной"_s;
    test.author = u"Ёлкина"_s;
    return test;
}

// What a bar said each time it was shown, however briefly.
struct ShownMessages final : QObject {
    QStringList messages;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            messages.append(static_cast<UndoBar*>(watched)->message());
        return false;
    }
};

} // namespace

class TestChangesTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<MemoryServer> server;
    std::unique_ptr<MyApp> app;

    void start() {
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->appLogic().setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        app->window().resize(420, 760);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        app->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));
    }
    static LazyList* list(const QWidget* page) { return page->findChild<LazyList*>(); }
    static UndoBar* bar(const QWidget* page) { return page->findChild<UndoBar*>(); }
    static QWidget* focusable(QWidget* card) {
        return card->focusPolicy() == Qt::StrongFocus ? card : card->findChild<Card*>();
    }
    void key(QKeyCombination keys) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : app->window().top(), keys.key(),
                        keys.keyboardModifiers());
    }
    // The program started on the tests screen of `tests` tests, and F2 pressed on the first card:
    // the form that opens, or none.
    EditTest* editFirstCard(TestsPage* page, qsizetype tests) {
        start();
        app->window().push(page);
        if (!QTest::qWaitFor([&] { return list(page)->rowCount() == tests; }, eventWaitMs))
            return nullptr;
        focusable(list(page)->liveCard(0))->setFocus();
        key(QKeyCombination(Qt::Key_F2));
        return qobject_cast<EditTest*>(app->window().top());
    }
    QList<QByteArray> changes() const {
        QList<QByteArray> paths;
        for (const QByteArray& path : server->paths()) {
            // The one look at what the server offers is a read, as the lists are.
            if (path != "/getGrades.php" && path != "/get_top_data.php" &&
                path != "/zachet/v1/capabilities")
                paths.append(path);
        }
        return paths;
    }

private Q_SLOTS:
    void init() { server = std::make_unique<MemoryServer>(); }
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        app.reset();
        server.reset();
    }

    void editATestFromItsCard_data() {
        QTest::addColumn<bool>("newId");
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QList<QByteArray>>("paths");
        const QList<QByteArray> sameId{"/getFullTestData.php", "/removeTest.php",
                                       "/postTest.php",        "/getFullTestData.php",
                                       "/postQuestion.php",    "/postQuestion.php"};
        const QList<QByteArray> otherId{"/postTest.php",        "/getFullTestData.php",
                                        "/getFullTestData.php", "/postQuestion.php",
                                        "/postQuestion.php",    "/removeTest.php"};
        QTest::newRow("same id") << false << QByteArray() << sameId;
        QTest::newRow("new id") << true << QByteArray() << otherId;
        QTest::newRow("same id, the removal refused")
            << false << QByteArray("/removeTest.php") << QList<QByteArray>{};
        QTest::newRow("new id, a question unanswered")
            << true << QByteArray("/postQuestion.php") << QList<QByteArray>{};
    }
    // F2 on a test card opens the form filled as received; scores out of order are warned of
    // once; the test comes back with its questions in order, under the new id if one was given.
    void editATestFromItsCard() {
        QFETCH(bool, newId);
        QFETCH(QByteArray, failing);
        QFETCH(QList<QByteArray>, paths);
        const Test a = sample();
        server->addTest(testObject(a));
        server->addQuestion(a.tableName, questionObject(u"Первый?"_s));
        server->addQuestion(a.tableName, questionObject(u"Второй?"_s));
        auto* page = new TestsPage;
        EditTest* form = editFirstCard(page, 1);
        QVERIFY(form);
        QCOMPARE(form->accessibleName(), u"Изменить тест"_s);
        QCOMPARE(formProbe::input(form, u"Название теста"_s)->text(), a.testName);
        QCOMPARE(formProbe::input(form, u"Автор"_s)->text(), a.author);
        QVERIFY(form->findChild<QLabel*>(u"gradesNote"_s)->isVisible());

        QLineEdit* five = formProbe::input(form, u"Баллов на пятерку"_s);
        five->selectAll();
        formProbe::type(five, u"6"_s); // below the score for a four
        if (newId) {
            QLineEdit* id = formProbe::input(form, u"id теста"_s);
            id->selectAll();
            formProbe::type(id, u"T_New"_s);
        }
        const qsizetype before = server->requests().size();
        formProbe::pressOk(form);
        // Said under the score that breaks the order.
        QCOMPARE(formProbe::input(form, u"Баллов на пятерку"_s)->accessibleDescription(),
                 formProbe::messages(form).value(0));
        QVERIFY(formProbe::messages(form).value(0).startsWith(u"Баллы не по порядку"_s));
        QCOMPARE(server->requests().size(), before);
        if (!failing.isEmpty())
            server->fail(failing, failing == "/removeTest.php" ? Fault::Status : Fault::Closed, 1,
                         500);
        formProbe::pressOk(form);
        if (!failing.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(probe::button(form, u"Продолжить"_s), eventWaitMs);
            QTest::keyClick(probe::button(form, u"Продолжить"_s), Qt::Key_Space);
        }
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), page, eventWaitMs);

        Test edited = a;
        edited.score5 = u"6"_s;
        if (newId)
            edited.tableName = u"t_new"_s; // typed, so lower-cased as the add form sends it
        QCOMPARE(server->tests(), QList<QJsonObject>{testObject(edited)});
        QCOMPARE(texts(server->questions(edited.tableName)),
                 (QStringList{u"Первый?"_s, u"Второй?"_s}));
        if (!paths.isEmpty())
            QCOMPARE(changes(), paths);
        QTRY_VERIFY_WITH_TIMEOUT(
            QApplication::focusWidget() &&
                probe::texts(QApplication::focusWidget()).contains(u"Тест: Дроби Ёлкиной"_s),
            eventWaitMs);
    }

    // What the form stops at before any request: scores not rising (below or equal, at either
    // end) are warned of once; an id another listed test has is refused under its field.
    void editStopsBeforeSending_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stop"); // the warning, or the message under the field
        const QString order = u"Баллы не по порядку"_s;
        // The sample's scores: 0, 5, 7, 9.
        QTest::newRow("five below four") << u"Баллов на пятерку"_s << u"6"_s << order;
        QTest::newRow("five equal to four") << u"Баллов на пятерку"_s << u"7"_s << order;
        QTest::newRow("three equal to four") << u"Баллов на тройку"_s << u"7"_s << order;
        QTest::newRow("two equal to three") << u"Баллов на двойку"_s << u"5"_s << order;
        QTest::newRow("an id another test has")
            << u"id теста"_s << u"t_b"_s << u"Тест с таким id уже есть"_s;
    }
    void editStopsBeforeSending() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, stop);
        const Test a = sample();
        server->addTest(testObject(a));
        server->addTest(testObject(sampleTests::sample(u"b"_s)));
        EditTest* form = editFirstCard(new TestsPage, 2);
        QVERIFY(form);
        QCOMPARE(formProbe::input(form, u"id теста"_s)->text(), a.tableName);
        QLineEdit* input = formProbe::input(form, field);
        QVERIFY(input);
        input->selectAll();
        formProbe::type(input, typed);
        const qsizetype before = server->requests().size();
        formProbe::pressOk(form);
        const QString said = form->findChild<QLabel*>(u"editFailure"_s)->isVisible()
                                 ? form->findChild<QLabel*>(u"editFailure"_s)->text()
                                 : formProbe::messages(form).join(u" | "_s);
        QVERIFY2(said.startsWith(stop), qPrintable(said));
        QCOMPARE(server->requests().size(), before);
        QCOMPARE(app->window().top(), form);
    }

    // A double-click on a test card, or Enter pressed twice, opens one questions screen.
    void aCardPressedTwiceOpensOnce_data() {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("double-click") << false;
        QTest::newRow("Enter twice") << true;
    }
    void aCardPressedTwiceOpensOnce() {
        QFETCH(bool, byKeys);
        server->addTest(testObject(sample()));
        start();
        auto* page = new TestsPage;
        app->window().push(page);
        QTRY_COMPARE_WITH_TIMEOUT(list(page)->rowCount(), 1, eventWaitMs);
        QWidget* card = focusable(list(page)->liveCard(0));
        card->setFocus();
        if (byKeys) {
            QTest::keyClick(card, Qt::Key_Return);
            QTest::keyClick(card, Qt::Key_Return);
        } else {
            QTest::mouseClick(card, Qt::LeftButton);
            QTest::mouseDClick(card, Qt::LeftButton);
            QTest::mouseClick(card, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(app->window().top()), eventWaitMs);
        // A request of its own, answered: a second open would have sent its fetch by then.
        QVERIFY(settle(app->appLogic().getGrade()).succeeded());
        QCOMPARE(app->window().count(), 3);
        QCOMPARE(server->count("/getFullTestData.php"), 1);
    }

    // Two presses of Ctrl+↓ in quick succession: the list shows each move at once with the
    // focus on the moved card and its place, and the server gets both in one plan.
    void quickMovesAreOnePlan() {
        const Test a = sample();
        server->addTest(testObject(a));
        const QStringList held{u"Один?"_s, u"Два?"_s, u"Три?"_s, u"Четыре?"_s};
        for (const QString& text : held)
            server->addQuestion(a.tableName, questionObject(text));
        start();
        app->appLogic().setCurrentTestData(a);
        auto* screen = new TestQuestions;
        app->window().push(screen);
        app->appLogic().getFullTestData(a.tableName);
        QTRY_COMPARE_WITH_TIMEOUT(list(screen)->rowCount(), 4, eventWaitMs);
        list(screen)->liveCard(0)->setFocus();
        const qsizetype before = server->requests().size();
        ShownMessages said;
        bar(screen)->installEventFilter(&said);

        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Down));
        key(QKeyCombination(Qt::ControlModifier, Qt::Key_Down));
        QCOMPARE(probe::texts(list(screen)->liveCard(2)).value(0), u"Один?"_s);
        QCOMPARE(QApplication::focusWidget(), list(screen)->liveCard(2));
        QVERIFY(QApplication::focusWidget()->accessibleDescription().endsWith(u"3 из 4"_s));
        QCOMPARE(server->requests().size(), before); // gathered first

        QTRY_COMPARE_WITH_TIMEOUT(said.messages.size(), 1, eventWaitMs);
        QVERIFY2(said.messages.first().startsWith(u"Сохраняется: "_s),
                 qPrintable(said.messages.first()));
        QTRY_VERIFY_WITH_TIMEOUT(!bar(screen)->isVisible(), eventWaitMs);
        QCOMPARE(texts(server->questions(a.tableName)),
                 (QStringList{u"Два?"_s, u"Три?"_s, u"Один?"_s, u"Четыре?"_s}));
        QCOMPARE(server->count("/removeQuestion.php"), 4);
        QCOMPARE(server->count("/postQuestion.php"), 4);
        QTRY_COMPARE_WITH_TIMEOUT(probe::texts(list(screen)->liveCard(2)).value(0), u"Один?"_s,
                                  eventWaitMs);
    }
};

QTEST_MAIN(TestChangesTest)
#include "test_test_changes.moc"
