// A question read whole, offscreen against zachet-server with the demo data: on a wide window
// the panel beside the list shows the focused card's question line by line, every item of its
// lists included; on a narrow one the panel is gone and Space on a card opens the same lines as
// a screen, which Escape closes. The cards read the same either way.
#include "bloc.h"
#include "cards/question_panel.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "event_wait.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "reference_server.h"
#include "screens/question_view.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "ui_probe.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class QuestionPanelTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<MyApp> app;

    // The questions screen of the demo test «столицы европы», opened from its card by Enter.
    TestQuestions* openCapitals() {
        auto* tests = new TestsPage;
        app->window().push(tests);
        auto* list = tests->findChild<LazyList*>();
        if (!waitedFor("the tests screen shows the four demo tests",
                       [&] { return list->rowCount() == 4 && list->liveCard(3); }))
            return nullptr;
        for (qsizetype row = 0; row < list->rowCount(); ++row) {
            if (probe::texts(list->liveCard(row)).value(0) == u"Тест: столицы европы"_s) {
                list->focusRow(row);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
        }
        TestQuestions* questions = nullptr;
        const bool shown = waitedFor("the questions screen shows the test's three questions", [&] {
            questions = qobject_cast<TestQuestions*>(app->window().top());
            return questions && questionList(questions)->rowCount() == 3 &&
                   questionList(questions)->liveCard(2);
        });
        return shown ? questions : nullptr;
    }
    static LazyList* questionList(const QWidget* screen) {
        return screen->findChild<LazyList*>(u"questionList"_s);
    }

private Q_SLOTS:
    void initTestCase() {
        server = std::make_unique<ReferenceServer>(true);
        app =
            std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
    }
    void cleanup() {
        while (app->window().count() > 1)
            app->window().pop();
        VERIFY_CASE_ENDED(&app->appLogic());
        app->window().resize(420, 700);
    }
    void cleanupTestCase() {
        app.reset();
        server.reset();
    }

    void wholeQuestion_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("free answer") << 0
                                     << QStringList{u"Какой город является столицей Франции?"_s,
                                                    u"Тип: произвольный ответ"_s, u"Верный ответ"_s,
                                                    u"✓ Париж"_s, u"За верный ответ: 1 балл"_s};
        QTest::newRow("choice, the correct option marked")
            << 1
            << QStringList{u"Выберите столицу Италии"_s,
                           u"Тип: выбрать ответ"_s,
                           u"Варианты ответа"_s,
                           u"• Милан"_s,
                           u"✓ Рим"_s,
                           u"• Неаполь"_s,
                           u"• Турин"_s,
                           u"За верный ответ: 2 балла"_s};
        QTest::newRow("matching, both sides and the sequence")
            << 2
            << QStringList{u"Соотнесите страну и её столицу"_s,
                           u"Тип: сопоставление"_s,
                           u"Левый столбец"_s,
                           u"• Германия"_s,
                           u"• Испания"_s,
                           u"• Польша"_s,
                           u"Правый столбец"_s,
                           u"• Мадрид"_s,
                           u"• Варшава"_s,
                           u"• Берлин"_s,
                           u"Верная последовательность"_s,
                           u"✓ Германия — Берлин"_s,
                           u"✓ Испания — Мадрид"_s,
                           u"✓ Польша — Варшава"_s,
                           u"За верный ответ: 3 балла"_s};
    }
    void wholeQuestion() {
        QFETCH(int, row);
        QFETCH(QStringList, lines);
        TestQuestions* screen = openCapitals();
        QVERIFY(screen);
        LazyList* list = questionList(screen);
        const QList<QStringList> narrowCards = probe::cards(list);
        auto* panel = screen->findChild<QuestionPanel*>();
        QVERIFY(panel);
        QVERIFY(!panel->isVisible()); // a narrow window: the screen as it always was

        // Wide: the panel follows the focus from card to card, by the keyboard.
        app->window().resize(1000, 700);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), eventWaitMs);
        QCOMPARE(panel->accessibleName(), u"Вопрос целиком"_s);
        list->focusRow(0);
        for (int step = 0; step < row; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(list->focusedRow(), qsizetype(row));
        QTRY_COMPARE_WITH_TIMEOUT(probe::texts(panel), lines, eventWaitMs);
        // Space does not leave the screen while the panel shows the question.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(app->window().top(), screen);

        // Narrow: the panel hides, the cards are as they were, and Space opens the same lines.
        app->window().resize(420, 700);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(probe::cards(list), narrowCards, eventWaitMs);
        list->focusRow(row);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        auto* view = qobject_cast<QuestionView*>(app->window().top());
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), eventWaitMs);
        QCOMPARE(probe::texts(view->findChild<QuestionPanel*>()), lines);
        QCOMPARE(probe::texts(view).value(0), u"Вопрос целиком"_s);
        QVERIFY(probe::button(view, u"Назад"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(app->window().top(), screen);
    }
};

QTEST_MAIN(QuestionPanelTest)
#include "test_question_panel.moc"
