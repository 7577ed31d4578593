#include "screens/test_questions.h"

#include "bloc.h"
#include "cards/question_panel.h"
#include "cards/widgets.h"
#include "connection_line.h"
#include "forms/add_question.h"
#include "list_fetch.h"
#include "lists/list_body.h"
#include "print/print_test.h"
#include "recovery.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "screens/import_questions.h"
#include "screens/pupil_preview.h"
#include "screens/question_order.h"
#include "screens/question_view.h"
#include "sequence_job.h"
#include "undo_bar.h"
#include "unfinished_line.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

TestQuestions::TestQuestions(QWidget* parent)
    : Screen(u"Вопросы теста"_s, parent) {
    setBackButton();
    // The action also belongs to the screen, so its keys work while the menu is closed.
    QAction* import = setMoreMenu()->addAction(u"Импорт вопросов…"_s);
    import->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    import->setShortcutContext(Qt::WindowShortcut);
    addAction(import);
    connect(import, &QAction::triggered, this, [this] { stack()->push(new ImportQuestions); });
    // Printing has a screen of its own, where the variants and the papers are chosen.
    QAction* print = trailingButton()->menu()->addAction(u"Печать…"_s);
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    print->setShortcutContext(Qt::WindowShortcut);
    addAction(print);
    for (QAction* action : {print, trailingButton()->menu()->addAction(u"Сохранить в PDF…"_s)})
        connect(action, &QAction::triggered, this, [this] {
            if (appLogic && appLogic->currentTest())
                stack()->push(new PrintTest(*appLogic->currentTest(), m_questions));
        });
    connect(trailingButton()->menu()->addAction(u"Просмотр как ученик"_s), &QAction::triggered,
            this, [this] {
                if (appLogic && appLogic->currentTest())
                    stack()->push(new PupilPreview(*appLogic->currentTest(), m_questions));
            });
    QToolButton* plus = setFloatingButton(Icon::Plus, u"Добавить"_s);
    connect(plus, &QToolButton::clicked, this, [this] { stack()->push(new AddQuestion); });

    m_body = new ListBody(u"Загрузка"_s, this);
    m_body->setEmptyText(u"В тесте пока нет вопросов. Добавить — «+»"_s);
    m_body->list()->setObjectName(u"questionList"_s);
    m_body->list()->setAccessibleName(u"Вопросы"_s);
    // On a wide window the question of the focused card shows whole beside the list.
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_connection = new ConnectionLine(body);
    column->addWidget(m_connection);
    m_unfinished = new UnfinishedLine(body);
    column->addWidget(m_unfinished);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_body, 3);
    auto* panel = new QuestionPanel(body);
    row->addWidget(panel, 2);
    column->addLayout(row, 1);
    setBody(body);
    m_reading = new QuestionReading(this, m_body->list(), panel, [this](qsizetype at) {
        return at < m_questions.size() ? std::optional(m_questions.at(at)) : std::nullopt;
    });
    m_undoBar = new UndoBar(this);
    m_order = new QuestionOrder(m_undoBar, this);
}

TestQuestions::~TestQuestions() = default;

void TestQuestions::attach(AppLogic& shared) {
    Screen::attach(shared);
    connect(appLogic, &AppLogic::questionListStream, this, &TestQuestions::showQuestions,
            Qt::QueuedConnection);
    m_connection->attach(shared);
    m_fetch = new ListFetch(this, m_connection,
                            [this] { return appLogic->getFullTestData(tableName()); });
    // What a change that stopped left on the server is shown, and the change offered again.
    const QString table = tableName();
    connect(appLogic, &AppLogic::jobAdded, this, [this, table](SequenceJob* job) {
        if (job->plan().refreshTable == table)
            connect(job, &SequenceJob::failed, m_fetch, &ListFetch::fetchNow);
    });
    m_unfinished->attach(shared, table);
}

void TestQuestions::showQuestions(const QList<Question>& questions) {
    // While moves are being saved, a list that arrives holds an order older than the one shown.
    if (m_order->pending())
        return;
    m_questions = questions;
    // A text being deleted stays so until a list without it arrives: its cards may show till then.
    m_deleting.removeIf([&](const auto& deleting) {
        return std::ranges::none_of(
            m_questions, [&](const Question& shown) { return shown.question == deleting.key(); });
    });
    drawQuestions();

    if (!m_focusText.isEmpty()) {
        // Edits and restores keep their places: the first card of the text is the one.
        for (qsizetype row = 0; row < m_questions.size(); ++row) {
            if (m_questions.at(row).question == m_focusText) {
                m_focusRow = row;
                break;
            }
        }
        m_focusText.clear();
    }
    if (m_focusRow >= 0 && isVisible()) {
        focusCard(m_body->list(), std::min(m_focusRow, m_questions.size() - 1));
        m_focusRow = -1;
    }
}

void TestQuestions::drawQuestions() {
    m_body->showRows(m_questions.size(), [this](qsizetype row, QWidget* parent) {
        const Question& q = m_questions.at(row);
        // Not awaited: the bar follows the answer.
        const auto remove = [this, row] { deleteQuestion(row); };
        Card* card = questionCard(q, parent, remove,
                                  {
                                      {u"Изменить…"_s,
                                       u"F2"_s,
                                       {QKeyCombination(Qt::Key_F2)},
                                       [this, row] { edit(row); },
                                       true},
                                      {u"Выше"_s,
                                       u"Ctrl+↑"_s,
                                       {QKeyCombination(Qt::ControlModifier, Qt::Key_Up)},
                                       [this, row] { move(row, -1); }},
                                      {u"Ниже"_s,
                                       u"Ctrl+↓"_s,
                                       {QKeyCombination(Qt::ControlModifier, Qt::Key_Down)},
                                       [this, row] { move(row, +1); }},
                                      {u"Удалить"_s, u"Delete"_s, {}, remove},
                                  });
        card->setParent(parent);
        m_reading->watchCard(card);
        return card;
    });
}

// The new order shows at once with the focus on the moved card, which a screen reader reads
// with its place ("3 из 12"); the server gets it a moment later, with the moves made meanwhile.
void TestQuestions::move(qsizetype row, int delta) {
    const qsizetype moved = m_order->move(*appLogic, tableName(), m_questions, row, delta);
    if (moved == row)
        return;
    drawQuestions();
    focusCard(m_body->list(), moved);
    if (QWidget* card = m_body->list()->liveCard(moved))
        announce(card);
}

QString TestQuestions::tableName() const {
    const std::optional<Test>& current = appLogic->currentTest();
    return current ? current->tableName : QString();
}

namespace {

QList<Question> withText(const QList<Question>& questions, const QString& text) {
    QList<Question> found;
    for (const Question& question : questions) {
        if (question.question == text)
            found.append(question);
    }
    return found;
}

} // namespace

// A deletion is a job of the engine, which reads the test just before the removal: a namesake
// someone else added since the list was drawn comes back with the undo too. When that read
// failed the screen's own list stands for it, and the card's question when the server no
// longer held it.
void TestQuestions::deleteQuestion(qsizetype row) {
    const Question question = m_questions.at(row);
    if (const auto running = m_deleting.constFind(question.question);
        running != m_deleting.cend()) {
        // Pressed again: while its job runs the removal goes out as every press sends it, and
        // the offer of the first press, which holds the questions, stays; a job that stopped
        // goes on.
        if (*running && (*running)->state() == SequenceJob::State::Failed)
            (*running)->start();
        else
            appLogic->removeQuestion(question.question); // not awaited: the list follows
        return;
    }
    const QString table = tableName();
    const QList<Question> shown = m_questions;
    m_undoBar->dismiss();
    m_focusRow = row;
    SequenceJob* job = appLogic->startJob(planQuestionDelete(table, question, shown));
    m_deleting.insert(question.question, job);
    connect(job, &SequenceJob::finished, this, [this, job, table, shown, question] {
        const QList<Question> before = job->plan().steps.front().before.value_or(shown);
        QList<Question> gone = withText(before, question.question);
        if (gone.isEmpty())
            gone = withText(shown, question.question);
        const qsizetype count = gone.size();
        // "Удалено:" needs no agreement with the count that follows it.
        const QString message =
            count == 1 ? u"Вопрос удалён"_s : u"Удалено: "_s + countOf(count, Noun::Question);
        const QPointer<TestQuestions> self(this);
        m_undoBar->offer(message, {}, [self, table, before, gone] {
            if (self)
                self->undoDeletion(table, before, gone);
        });
    });
}

void TestQuestions::undoDeletion(const QString& tableName, const QList<Question>& before,
                                 const QList<Question>& questions) {
    m_focusText = questions.value(0).question;
    m_undoBar->follow(appLogic->startJob(planQuestionsRestore(tableName, before, questions)));
}

void TestQuestions::edit(qsizetype row) {
    auto* form = new AddQuestion(QuestionEdit{
        .tableName = tableName(), .old = m_questions.at(row), .shown = m_questions, .row = row});
    connect(form, &AddQuestion::saved, this, [this](const QString& text) { m_focusText = text; });
    stack()->push(form);
}
