#include "screens/tests_page.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "connection_line.h"
#include "forms/add_test.h"
#include "forms/conduct_test.h"
#include "forms/copy_test.h"
#include "forms/edit_test.h"
#include "list_fetch.h"
#include "lists/list_body.h"
#include "print/print_test.h"
#include "screen_stack.h"
#include "screens/export_tests.h"
#include "screens/import_tests.h"
#include "screens/question_search.h"
#include "screens/sitting_screen.h"
#include "screens/test_questions.h"
#include "screens/tests_filter.h"
#include "sequence_job.h"
#include "sitting_client.h"
#include "sitting_texts.h"
#include "undo_bar.h"

#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <coroutine>
#include <exception>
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
    QMenu* more = setMoreMenu();
    connect(more->addAction(u"Экспорт всех тестов…"_s), &QAction::triggered, this,
            [this] { stack()->push(new ExportTests); });
    connect(more->addAction(u"Импорт тестов…"_s), &QAction::triggered, this,
            [this] { stack()->push(new ImportTests); });
    // The action also belongs to the screen, so its keys work while the menu is closed.
    QAction* filter = more->addAction(u"Фильтр тестов"_s);
    filter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    filter->setShortcutContext(Qt::WindowShortcut);
    addAction(filter);
    QAction* search = more->addAction(u"Поиск по вопросам"_s);
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    search->setShortcutContext(Qt::WindowShortcut);
    addAction(search);
    connect(search, &QAction::triggered, this, &TestsPage::openSearch);
    QToolButton* plus = setFloatingButton(Icon::Plus, u"Добавить"_s);
    connect(plus, &QToolButton::clicked, this, [this] { stack()->push(new AddTest); });

    m_body = new ListBody(u"Загрузка..."_s, this);
    m_body->list()->setObjectName(u"testList"_s);
    m_body->list()->setAccessibleName(u"Тесты"_s);
    m_body->list()->setReadableCardWidth(readableCardWidth);
    // Hidden until opened, the filter's bar takes no room above the list.
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_connection = new ConnectionLine(body);
    column->addWidget(m_connection);
    m_filter = new TestsFilterBar(body);
    column->addWidget(m_filter);
    column->addWidget(m_body, 1);
    setBody(body);
    connect(filter, &QAction::triggered, m_filter, &TestsFilterBar::open);
    connect(m_filter, &TestsFilterBar::shownChanged, this, &TestsPage::drawTests);
    connect(m_filter, &TestsFilterBar::focusLeft, this,
            [this] { m_body->list()->setFocus(Qt::OtherFocusReason); });
    m_undoBar = new UndoBar(this);

    // Popping schedules the deletion; a sequence that resumes before it must see the close.
    connect(this, &Screen::closed, this, [this] { m_closed = true; });
}

TestsPage::~TestsPage() = default;

void TestsPage::attach(AppLogic& shared) {
    Screen::attach(shared);
    connect(appLogic, &AppLogic::testListStream, this, &TestsPage::showTests, Qt::QueuedConnection);
    m_connection->attach(shared);
    m_fetch = new ListFetch(this, m_connection, [this] { return appLogic->getTopTestData(); });
    m_fetch->fetchNow();
}

void TestsPage::showTests(const QList<Test>& tests) {
    m_tests = tests;
    m_testsShown = true;
    // A test being deleted stays so until a list without it arrives: its card may show until then.
    m_deleting.removeIf([&](const auto& deleting) {
        return std::ranges::find(m_tests, deleting.key(), &Test::tableName) == m_tests.end();
    });
    m_filter->setTests(m_tests);
    drawTests();
    readSittings(); // not awaited: the menus follow when it answers

    const QList<qsizetype>& shown = m_filter->shown();
    // A list asked for before the change may still arrive first: the card waited for is looked
    // for again in each list until one holds it.
    if (!m_focusTable.isEmpty()) {
        for (qsizetype row = 0; row < shown.size(); ++row) {
            if (m_tests.at(shown.at(row)).tableName == m_focusTable) {
                m_focusRow = row;
                m_focusTable.clear();
            }
        }
    }
    if (m_focusRow >= 0 && isVisible()) {
        focusCard(m_body->list(), std::min(m_focusRow, shown.size() - 1));
        m_focusRow = -1;
    }
}

void TestsPage::drawTests() {
    m_body->setEmptyText(m_tests.isEmpty()
                             ? u"Тестов пока нет. Добавить — «+»"_s
                             : u"Фильтру не отвечает ни один тест. Escape — показать все."_s);
    m_body->showRows(
        m_filter->shown().size(),
        [this](qsizetype row, QWidget* parent) {
            const Test& test = m_tests.at(m_filter->shown().at(row));
            TestCard* card = testCard(test, parent, removeAction(test), openAction(test));
            card->setMenu(menuActions(test));
            card->setParent(parent);
            return card;
        },
        [this](qsizetype row, QWidget* card) {
            const Test& test = m_tests.at(m_filter->shown().at(row));
            auto* testCard = static_cast<TestCard*>(card);
            testCard->setTest(test, removeAction(test), openAction(test));
            testCard->setMenu(menuActions(test));
            return true;
        });
}

CardActions TestsPage::menuActions(const Test& test) {
    CardActions actions{
        {u"Открыть"_s, u"Enter"_s, {}, openAction(test)},
        {u"Изменить тест…"_s,
         u"F2"_s,
         {QKeyCombination(Qt::Key_F2)},
         [this, test] { editTest(test); }},
        {u"Дублировать…"_s,
         u"Ctrl+D"_s,
         {QKeyCombination(Qt::ControlModifier, Qt::Key_D)},
         [this, test] { duplicate(test); }},
        {u"Экспорт…"_s, {}, {}, [this, test] { stack()->push(new ExportTests(test)); }},
        {u"Печать…"_s, {}, {}, [this, test] { stack()->push(new PrintTest(test)); }},
        {u"Удалить"_s, u"Delete"_s, {}, removeAction(test)},
    };
    // Only a server that offers sittings gets the entries: another make's has none.
    const std::optional<SittingOffer> offer = SittingClient::of(*appLogic).knownOffer();
    if (!offer || !offer->sittings)
        return actions;
    qsizetype at = 1;
    actions.insert(at++, {u"Провести тест…"_s,
                          u"Ctrl+T"_s,
                          {QKeyCombination(Qt::ControlModifier, Qt::Key_T)},
                          [this, test] { conduct(test); }});
    for (const SittingRecord& sitting : m_sittings.values(test.tableName))
        actions.insert(at++, {sittingMenuText(sitting), {}, {}, [this, test, sitting] {
                                  showSitting(test, sitting);
                              }});
    return actions;
}

QCoro::Task<> TestsPage::readSittings() {
    if (m_readingSittings)
        co_return;
    m_readingSittings = true;
    const QPointer<TestsPage> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    SittingClient& client = SittingClient::of(*appLogic);
    std::optional<QList<SittingRecord>> sittings;
    try {
        const SittingOffer offer = co_await client.offer();
        if (offer.sittings)
            sittings = co_await client.sittings();
    } catch (const std::exception&) {
        // Logged by the client; the menus stay as they are until the next list.
    }
    if (!self)
        co_return;
    self->m_readingSittings = false;
    if (!sittings)
        co_return;
    self->m_sittings.clear();
    for (const SittingRecord& sitting : std::as_const(*sittings)) {
        if (sitting.open())
            self->m_sittings.insert(sitting.tableName, sitting);
    }
    // Before the first list, «Загрузка...» stays: the menus are made with the cards.
    if (self->m_testsShown)
        self->drawTests();
}

void TestsPage::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    // Back from a sitting's screen, its end or another's start shows in the menus.
    if (!event->spontaneous() && appLogic)
        readSittings(); // not awaited: the menus follow when it answers
}

void TestsPage::conduct(const Test& test) {
    auto* form = new ConductTest(test);
    connect(form, &ConductTest::opened, this, [this](const SittingRecord& sitting) {
        m_sittings.insert(sitting.tableName, sitting);
        drawTests();
    });
    stack()->push(form);
}

void TestsPage::showSitting(const Test& test, const SittingRecord& sitting) {
    stack()->push(new SittingScreen(test, sitting));
}

void TestsPage::deleteTest(const Test& test) {
    // Once a press: a second one would read no questions of the deleted test and put its own
    // offer, with nothing to bring back, in the place of the first. A deletion that stopped
    // goes on.
    if (const auto deleting = m_deleting.constFind(test.tableName); deleting != m_deleting.cend()) {
        if (*deleting && (*deleting)->state() == SequenceJob::State::Failed)
            (*deleting)->start();
        return;
    }
    m_undoBar->dismiss();
    m_focusTable.clear();
    const auto shownRow = std::ranges::find(m_tests, test.tableName, &Test::tableName);
    m_focusRow = m_filter->shown().indexOf(shownRow - m_tests.begin());
    // A card drawn from an older list may name a test the server no longer lists: there are no
    // questions of it to keep, and the delete goes out as it always has.
    const bool listed = std::ranges::any_of(
        appLogic->testList(), [&](const Test& held) { return held.tableName == test.tableName; });
    SequenceJob* job = appLogic->startJob(planTestDelete(test, listed));
    m_deleting.insert(test.tableName, job);
    connect(job, &SequenceJob::failed, this,
            [this, job] { m_undoBar->follow(job, u"Удаляется"_s); });
    connect(job, &SequenceJob::finished, this, [this, job] {
        if (m_closed)
            return;
        const SequenceStep& removal = job->plan().steps.front();
        const DeletedTest deleted{removal.test, removal.before};
        const QString note =
            deleted.questions ? QString() : u"Вопросы этого теста не восстановить"_s;
        const QPointer<TestsPage> self(this);
        m_undoBar->offer(u"Тест «%1» удалён"_s.arg(deleted.test.testName), note, [self, deleted] {
            if (self)
                self->undoDeletion(deleted);
        });
    });
}

void TestsPage::undoDeletion(const DeletedTest& deleted) {
    m_focusTable = deleted.test.tableName;
    m_undoBar->follow(appLogic->startJob(planTestRestore(deleted.test, deleted.questions)));
}

void TestsPage::editTest(const Test& test) {
    auto* form = new EditTest(test, m_tests);
    connect(form, &EditTest::saved, this,
            [this](const Test& saved) { m_focusTable = saved.tableName; });
    stack()->push(form);
}

void TestsPage::openSearch() {
    // The tests the filter keeps are the ones searched.
    QList<Test> shown;
    for (const qsizetype index : m_filter->shown())
        shown.append(m_tests.at(index));
    auto* search = new QuestionSearch(shown);
    connect(search, &QuestionSearch::openWanted, this,
            [this](const Test& test) { openTest(test); });
    stack()->push(search);
}

void TestsPage::duplicate(const Test& test) {
    auto* form = new CopyTest(test, m_tests);
    connect(form, &CopyTest::copied, this,
            [this](const Test& copy) { m_focusTable = copy.tableName; });
    stack()->push(form);
}

std::function<void()> TestsPage::removeAction(const Test& test) {
    return [this, test] { deleteTest(test); };
}

std::function<void()> TestsPage::openAction(const Test& test) {
    return [this, test] { openTest(test); };
}

QCoro::Task<> TestsPage::openTest(Test test) {
    // Once a press: a double-click or a key pressed twice opens one questions screen.
    if (m_opening.contains(test.tableName))
        co_return;
    m_opening.insert(test.tableName);
    const QPointer<TestsPage> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    logic.setCurrentTestData(test);
    std::exception_ptr failure;
    try {
        co_await logic.getFullTestData(test.tableName);
    } catch (const std::exception&) {
        failure = std::current_exception(); // AppLogic has logged it; nothing is opened
    }
    if (!self)
        co_return;
    self->m_opening.remove(test.tableName);
    // The line says why nothing opened, and asks for the login on 401; the server has answered
    // when it opens.
    if (failure)
        self->m_connection->fetchFailed(failure);
    else
        self->m_connection->fetchSucceeded();
    if (failure || self->m_closed)
        co_return;
    auto* questions = new TestQuestions;
    self->stack()->push(questions);
    co_await ScreenClosing(questions);
}
