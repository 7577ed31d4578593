/*
 * Builds a titled screen with a back button and an empty body.
 */
#include "add_question.h"

using namespace Qt::StringLiterals;

AddQuestion::AddQuestion(QWidget* parent) : Screen(u"Добавить вопрос"_s, parent)
{
    setBackButton();
    setBody(new QWidget(this));
}

AddQuestion::~AddQuestion() = default;
