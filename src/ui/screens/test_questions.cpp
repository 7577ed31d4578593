#include "screens/test_questions.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "forms/add_question.h"
#include "lists/list_body.h"
#include "recovery.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "screens/import_questions.h"
#include "undo_bar.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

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
    QToolButton* plus = setFloatingButton(Icon::Plus, u"Добавить"_s);
    connect(plus, &QToolButton::clicked, this, [this] { stack()->push(new AddQuestion); });

    m_body = new ListBody(u"Загрузка"_s, this);
    m_body->list()->setObjectName(u"questionList"_s);
    m_body->list()->setAccessibleName(u"Вопросы"_s);
    setBody(m_body);
    m_undoBar = new UndoBar(this);
}

TestQuestions::~TestQuestions() = default;

void TestQuestions::attach(AppLogic& shared) {
    Screen::attach(shared);
    connect(appLogic, &AppLogic::questionListStream, this, &TestQuestions::showQuestions,
            Qt::QueuedConnection);
}

void TestQuestions::showQuestions(const QList<Question>& questions) {
    m_questions = questions;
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
                                      {u"Удалить"_s, u"Delete"_s, {}, remove},
                                  });
        card->setParent(parent);
        return card;
    });

    if (!m_focusText.isEmpty()) {
        for (qsizetype row = 0; row < m_questions.size(); ++row) {
            if (m_questions.at(row).question == m_focusText)
                m_focusRow = row;
        }
        m_focusText.clear();
    }
    if (m_focusRow >= 0 && isVisible()) {
        focusCard(m_body->list(), std::min(m_focusRow, m_questions.size() - 1));
        m_focusRow = -1;
    }
}

QString TestQuestions::tableName() const {
    const std::optional<Test>& current = appLogic->currentTest();
    return current ? current->tableName : QString();
}

QCoro::Task<> TestQuestions::deleteQuestion(qsizetype row) {
    const QPointer<TestQuestions> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    const QString table = tableName();
    const Question question = m_questions.at(row);
    QList<Question> gone = othersWithText(m_questions, row);
    gone.prepend(question);
    m_undoBar->dismiss();
    m_focusRow = row;
    try {
        co_await logic.removeQuestion(question.question);
    } catch (const std::exception&) {
        co_return; // logged by AppLogic; nothing was deleted that could be offered back
    }
    if (!self)
        co_return;
    const qsizetype count = gone.size();
    // "Удалено:" needs no agreement with the count that follows it.
    const QString message =
        count == 1 ? u"Вопрос удалён"_s
                   : u"Удалено: "_s + russianCount(count, u"вопрос"_s, u"вопроса"_s, u"вопросов"_s);
    self->m_undoBar->offer(message, {}, [self, table, gone] {
        if (self)
            self->undoDeletion(table, gone); // not awaited
    });
}

QCoro::Task<> TestQuestions::undoDeletion(QString tableName, QList<Question> questions) {
    m_focusText = questions.value(0).question;
    try {
        co_await appLogic->restoreQuestions(std::move(tableName), std::move(questions));
    } catch (const std::exception&) {
        // Logged by AppLogic; the next list shows what did come back.
    }
}

void TestQuestions::edit(qsizetype row) {
    auto* form = new AddQuestion(QuestionEdit{
        .tableName = tableName(),
        .old = m_questions.at(row),
        .sameText = othersWithText(m_questions, row),
        .edited = {},
    });
    connect(form, &AddQuestion::saved, this, [this](const QString& text) { m_focusText = text; });
    stack()->push(form);
}
