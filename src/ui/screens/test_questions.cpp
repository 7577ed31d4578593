#include "screens/test_questions.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "forms/add_question.h"
#include "lists/list_body.h"
#include "screen_stack.h"

#include <QToolButton>

using namespace Qt::StringLiterals;

TestQuestions::TestQuestions(QWidget* parent)
    : Screen(u"Вопросы теста"_s, parent) {
    setBackButton();
    QToolButton* plus = setFloatingButton(Icon::Plus, u"Добавить"_s);
    connect(plus, &QToolButton::clicked, this, [this] { stack()->push(new AddQuestion); });

    m_body = new ListBody(u"Загрузка"_s, this);
    m_body->list()->setObjectName(u"questionList"_s);
    m_body->list()->setAccessibleName(u"Вопросы"_s);
    setBody(m_body);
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
        Card* card =
            questionCard(q, parent, [this, text = q.question] { appLogic->removeQuestion(text); });
        card->setParent(parent);
        return card;
    });
}
