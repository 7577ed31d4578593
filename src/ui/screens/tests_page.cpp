#include "screens/tests_page.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "forms/add_test.h"
#include "lists/list_body.h"
#include "screen_stack.h"
#include "screens/test_questions.h"

#include <QPointer>
#include <QToolButton>
#include <coroutine>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Resumes a sequence when the screen is closed, or when it is destroyed without
// being closed (the window going away), so that no sequence stays suspended for good.
class ScreenClosing final {
public:
    explicit ScreenClosing(Screen* screen)
        : m_screen(screen) {}

    bool await_ready() const noexcept { return !m_screen; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_waiting = waiting;
        m_onClosed = QObject::connect(m_screen, &Screen::closed, [this] { resume(); });
        m_onDestroyed = QObject::connect(m_screen, &QObject::destroyed, [this] { resume(); });
    }
    void await_resume() const noexcept {}

private:
    void resume() {
        QObject::disconnect(m_onClosed);
        QObject::disconnect(m_onDestroyed);
        std::exchange(m_waiting, {}).resume();
    }

    QPointer<Screen> m_screen;
    std::coroutine_handle<> m_waiting;
    QMetaObject::Connection m_onClosed;
    QMetaObject::Connection m_onDestroyed;
};

} // namespace

TestsPage::TestsPage(QWidget* parent)
    : Screen(u"Тесты и контрольные"_s, parent) {
    setBackButton();
    QToolButton* plus = setFloatingButton(Icon::Plus, u"Добавить"_s);
    connect(plus, &QToolButton::clicked, this, [this] { stack()->push(new AddTest); });

    m_body = new ListBody(u"Загрузка..."_s, this);
    m_body->list()->setObjectName(u"testList"_s);
    m_body->list()->setAccessibleName(u"Тесты"_s);
    setBody(m_body);

    // Popping schedules the deletion; a sequence that resumes before it must see the close.
    connect(this, &Screen::closed, this, [this] { m_closed = true; });
}

TestsPage::~TestsPage() = default;

void TestsPage::attach(AppLogic& shared) {
    Screen::attach(shared);
    connect(appLogic, &AppLogic::testListStream, this, &TestsPage::showTests, Qt::QueuedConnection);
    appLogic->getTopTestData();
}

void TestsPage::showTests(const QList<Test>& tests) {
    m_tests = tests;
    m_body->showRows(
        m_tests.size(),
        [this](qsizetype row, QWidget* parent) {
            const Test& test = m_tests.at(row);
            TestCard* card = testCard(test, parent, removeAction(test), openAction(test));
            card->setParent(parent);
            return card;
        },
        [this](qsizetype row, QWidget* card) {
            const Test& test = m_tests.at(row);
            static_cast<TestCard*>(card)->setTest(test, removeAction(test), openAction(test));
            return true;
        });
}

std::function<void()> TestsPage::removeAction(const Test& test) {
    return [this, tableName = test.tableName] { appLogic->removeTest(tableName); };
}

std::function<void()> TestsPage::openAction(const Test& test) {
    return [this, test] { openTest(test); };
}

QCoro::Task<> TestsPage::openTest(Test test) {
    const QPointer<TestsPage> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    logic.setCurrentTestData(test);
    try {
        co_await logic.getFullTestData(test.tableName);
    } catch (const std::exception&) {
        // AppLogic has logged the failure; the sequence ends with nothing opened.
        co_return;
    }
    if (!self || self->m_closed)
        co_return;
    auto* questions = new TestQuestions;
    self->stack()->push(questions);
    co_await ScreenClosing(questions);
}
