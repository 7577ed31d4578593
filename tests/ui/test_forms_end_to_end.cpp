// The two forms end to end, offscreen, against the reference server: a test
// added through the add-test form shows on the tests screen, and a question
// added through the add-question form shows on the questions screen.
#include "bloc.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "forms/add_test.h"
#include "main_app.h"
#include "records.h"
#include "reference_server.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "storage.h"
#include "ui_probe.h"

#include <QComboBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Takes the first LazyList in the page, so it suits pages that hold one. Null if there is none,
// which the callers here do not test for.
LazyList* list(const QWidget* page) {
    return page->findChild<LazyList*>();
}

// The list becomes visible once the page has its data, an empty list included. Gives false after
// eventWaitMs.
bool listShown(const QWidget* page) {
    return QTest::qWaitFor([&] { return list(page)->isVisible(); }, eventWaitMs);
}

void fill(QWidget* form, const QList<std::pair<QString, QString>>& rows) {
    for (const auto& [label, text] : rows)
        formProbe::type(formProbe::input(form, label), text);
}

} // namespace

// One case drives the whole path through the window. It also reads the server's storage directly,
// so a failure can be placed on the screen or in the store.
class FormsEndToEndTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<MyApp> app;

    // Asked again on every call, so press clicks a button of whichever screen is on top at that
    // moment. Steps that change the screen must be finished before the next press.
    Screen* top() const { return app->window().top(); }
    void press(const QString& button) {
        QTest::mouseClick(probe::button(top(), button), Qt::LeftButton);
    }

    // Null when another screen came up or the list did not show in time; the caller's QVERIFY
    // turns that into a failure.
    TestsPage* openTests() {
        press(u"Тесты"_s);
        auto* page = qobject_cast<TestsPage*>(top());
        return page && listShown(page) ? page : nullptr;
    }

private Q_SLOTS:
    void init() {
        server = std::make_unique<ReferenceServer>();
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(420, 760);
        app->show();
        QVERIFY(QTest::qWaitForWindowActive(&app->window()));
    }
    // app is still null if init failed before making it. The client is destroyed before the server
    // it talks to.
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr);
        app.reset();
        server.reset();
    }

    void aTestAndAQuestionAddedThroughTheFormsShowOnTheirScreens() {
        TestsPage* tests = openTests();
        QVERIFY(tests);
        QCOMPARE(list(tests)->rowCount(), 0);

        press(u"Добавить"_s);
        QVERIFY(qobject_cast<AddTest*>(top()));
        // Typed in mixed case on purpose: the card is expected to show «дроби для пятых».
        fill(top(), {{u"Название теста"_s, u"Дроби ДЛЯ Пятых"_s},
                     {u"id теста"_s, u"drobi_5"_s},
                     {u"Автор"_s, u"Иванова"_s},
                     {u"Баллов на двойку"_s, u"1"_s},
                     {u"Баллов на тройку"_s, u"2"_s},
                     {u"Баллов на четверку"_s, u"3"_s},
                     {u"Баллов на пятерку"_s, u"4"_s},
                     {u"Класс"_s, u"5А"_s}});
        press(u"ОК"_s);
        // The form closes once the server has taken the test.
        QTRY_COMPARE_WITH_TIMEOUT(top(), tests, eventWaitMs);

        // The list fetched beside postTest may have been answered before the test
        // was stored; once it is, every later fetch, such as a new opening, holds it.
        QTRY_VERIFY_WITH_TIMEOUT(
            server->storage().tests().value_or(QList<TestRecord>{}).size() == 1, eventWaitMs);
        // Leaving and opening the screen again forces a fresh fetch. The pointer is taken anew
        // because the old page has been left.
        press(u"Назад"_s);
        tests = openTests();
        QVERIFY(tests);
        QTRY_COMPARE_WITH_TIMEOUT(list(tests)->rowCount(), 1, eventWaitMs);
        const QStringList testTexts = probe::texts(list(tests)->liveCard(0));
        QVERIFY2(testTexts.contains(u"Тест: дроби для пятых"_s),
                 qPrintable(testTexts.join(u" | "_s)));

        QTest::mouseClick(list(tests)->liveCard(0)->findChild<Card*>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestQuestions*>(top()), eventWaitMs);
        // The wait above ends the case unless the cast succeeds, so no second check is needed.
        auto* questions = static_cast<TestQuestions*>(top());
        QVERIFY(listShown(questions));
        QCOMPARE(list(questions)->rowCount(), 0);

        press(u"Добавить"_s);
        auto* form = qobject_cast<AddQuestion*>(top());
        QVERIFY(form);
        auto* types = form->findChild<QComboBox*>();
        // Chosen by the visible label; the stored type "ch" below proves that the label leads to
        // the right code.
        types->setCurrentIndex(types->findText(u"Выбор ответа"_s));
        fill(form, {{u"Вопрос"_s, u"Сколько Будет 2+2?"_s},
                    {u"Варианты ответа"_s, u"Три, Четыре"_s},
                    {u"Верный ответ"_s, u"Четыре"_s},
                    {u"Баллы"_s, u"5"_s}});
        press(u"ОК"_s);
        QTRY_COMPARE_WITH_TIMEOUT(top(), questions, eventWaitMs);

        // AppLogic fetches the questions once the server has stored the new one.
        QTRY_COMPARE_WITH_TIMEOUT(list(questions)->rowCount(), 1, eventWaitMs);
        // The question keeps its capitals, unlike the answers, which are stored in lower case:
        // «Три, Четыре» becomes «три, четыре».
        const QStringList questionTexts = probe::texts(list(questions)->liveCard(0));
        QVERIFY2(questionTexts.contains(u"Сколько Будет 2+2?"_s),
                 qPrintable(questionTexts.join(u" | "_s)));
        // A failed read becomes an empty list, and the size check then fails before first() is
        // called.
        const auto stored =
            server->storage().questions(u"drobi_5"_s).value_or(QList<QuestionRecord>{});
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().type, u"ch"_s);
        QCOMPARE(stored.first().answers, u"три, четыре"_s);
        QCOMPARE(stored.first().correctAnswer, u"четыре"_s);
    }
};

QTEST_MAIN(FormsEndToEndTest)
#include "test_forms_end_to_end.moc"
