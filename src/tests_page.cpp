/*
 * Builds a titled screen with a back button and an empty body.
 */
#include "tests_page.h"

using namespace Qt::StringLiterals;

TestsPage::TestsPage(QWidget* parent) : Screen(u"Тесты и контрольные"_s, parent)
{
    setBackButton();
    setBody(new QWidget(this));
}

TestsPage::~TestsPage() = default;
