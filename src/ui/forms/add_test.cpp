#include "forms/add_test.h"

#include "bloc.h"
#include "forms/input_form.h"
#include "screen_stack.h"

#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

TestRows addTestRows(InputForm* form) {
    TestRows rows;
    rows.testName = form->addTextRow(u"Название теста"_s, u"Введите название теста"_s);
    rows.tableName = form->addTextRow(u"id теста"_s, u"Введите id теста"_s);
    rows.author = form->addTextRow(u"Автор"_s, u"Введите автора"_s);
    constexpr auto digits = InputForm::Accepts::DigitsOnly;
    rows.scores[0] =
        form->addTextRow(u"Баллов на двойку"_s, u"Введите количество баллов на двойку"_s, digits);
    rows.scores[1] =
        form->addTextRow(u"Баллов на тройку"_s, u"Введите количество баллов на тройку"_s, digits);
    rows.scores[2] = form->addTextRow(u"Баллов на четверку"_s,
                                      u"Введите количество баллов на четверку"_s, digits);
    rows.scores[3] = form->addTextRow(u"Баллов на пятерку"_s,
                                      u"Введите количество баллов на пятерку"_s, digits);
    rows.classNumber = form->addTextRow(u"Класс"_s, u"Введите номер класса"_s);
    return rows;
}

AddTest::AddTest(QWidget* parent)
    : Screen(u"Добавить тест"_s, parent) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(0, this);
    m_rows = addTestRows(m_form);
    setBody(m_form);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &AddTest::submit);
    m_form->chainKeyboard(back, ok);
    setFocusProxy(m_form->firstControl());
}

AddTest::~AddTest() = default;

namespace {

// A server that answers one request at a time may answer the list fetched beside the
// post before it stores the test, so once the post has answered the list is fetched
// again. The one AppLogic outlives every screen, so the form may be gone by then.
QCoro::Task<> refetchOnceStored(AppLogic& logic, QCoro::Task<> post) {
    try {
        co_await std::move(post);
    } catch (const std::exception&) {
        co_return; // postTest has logged its failure; nothing was stored to show
    }
    logic.getTopTestData();
}

} // namespace

void AddTest::submit() {
    if (!m_form->validate())
        return;
    // QString::toLower follows the Unicode tables and no locale: Ё becomes ё everywhere.
    QCoro::Task<> post = appLogic->postTest(Test{
        .testName = m_rows.testName->text().toLower(),
        .tableName = m_rows.tableName->text().toLower(),
        .score5 = m_rows.scores[3]->text().toLower(),
        .score4 = m_rows.scores[2]->text().toLower(),
        .score3 = m_rows.scores[1]->text().toLower(),
        .score2 = m_rows.scores[0]->text().toLower(),
        .classNumber = m_rows.classNumber->text(),
        .author = m_rows.author->text().toLower(),
    });
    // AppLogic fetches nothing after postTest, so the form asks for the list
    // itself; the two requests overlap and the list may not hold the test yet.
    appLogic->getTopTestData();
    refetchOnceStored(*appLogic, std::move(post)); // not awaited: the form closes now
    if (ScreenStack* screens = stack())
        screens->pop();
}
