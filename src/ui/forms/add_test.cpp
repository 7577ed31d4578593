#include "forms/add_test.h"

#include "bloc.h"
#include "forms/input_form.h"
#include "screen_stack.h"

#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

AddTest::AddTest(QWidget* parent)
    : Screen(u"Добавить тест"_s, parent) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(0, this);
    m_testName = m_form->addTextRow(u"Название теста"_s, u"Введите название теста"_s);
    m_tableName = m_form->addTextRow(u"id теста"_s, u"Введите id теста"_s);
    m_author = m_form->addTextRow(u"Автор"_s, u"Введите автора"_s);
    constexpr auto digits = InputForm::Accepts::DigitsOnly;
    m_scores[0] =
        m_form->addTextRow(u"Баллов на двойку"_s, u"Введите количество баллов на двойку"_s, digits);
    m_scores[1] =
        m_form->addTextRow(u"Баллов на тройку"_s, u"Введите количество баллов на тройку"_s, digits);
    m_scores[2] = m_form->addTextRow(u"Баллов на четверку"_s,
                                     u"Введите количество баллов на четверку"_s, digits);
    m_scores[3] = m_form->addTextRow(u"Баллов на пятерку"_s,
                                     u"Введите количество баллов на пятерку"_s, digits);
    m_classNumber = m_form->addTextRow(u"Класс"_s, u"Введите номер класса"_s);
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
        .testName = m_testName->text().toLower(),
        .tableName = m_tableName->text().toLower(),
        .score5 = m_scores[3]->text().toLower(),
        .score4 = m_scores[2]->text().toLower(),
        .score3 = m_scores[1]->text().toLower(),
        .score2 = m_scores[0]->text().toLower(),
        .classNumber = m_classNumber->text(),
        .author = m_author->text().toLower(),
    });
    // AppLogic fetches nothing after postTest, so the form asks for the list
    // itself; the two requests overlap and the list may not hold the test yet.
    appLogic->getTopTestData();
    refetchOnceStored(*appLogic, std::move(post)); // not awaited: the form closes now
    if (ScreenStack* screens = stack())
        screens->pop();
}
