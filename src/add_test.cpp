/*
 * Makes a titled screen with back button and empty body.
 */
#include "add_test.h"

using namespace Qt::StringLiterals;

AddTest::AddTest(QWidget* parent) : Screen(u"Добавить тест"_s, parent)
{
    setBackButton();
    setBody(new QWidget(this));
}

AddTest::~AddTest() = default;
