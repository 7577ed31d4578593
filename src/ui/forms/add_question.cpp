#include "forms/add_question.h"

#include "bloc.h"
#include "forms/input_form.h"
#include "helper.h"
#include "question_types.h"
#include "screen_stack.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

constexpr int sideMargin = 13;
constexpr double itemWidthFraction = 0.47;

// Its items take their width from the window each time the list opens.
class TypeDropDown final : public QComboBox {
public:
    using QComboBox::QComboBox;

    void showPopup() override {
        const int itemWidth = getWidth(this, itemWidthFraction);
        view()->setMinimumWidth(itemWidth);
        QComboBox::showPopup();
        // Some styles lay the popup out afresh as it opens and drop the view's minimum.
        view()->setMinimumWidth(itemWidth);
        QWidget* popup = view()->window();
        if (popup->width() < itemWidth)
            popup->resize(itemWidth, popup->height());
    }
};

} // namespace

AddQuestion::AddQuestion(QWidget* parent)
    : Screen(u"Добавить вопрос"_s, parent) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(sideMargin, this);
    m_question = m_form->addTextRow(u"Вопрос"_s, u"Введите вопрос"_s);

    m_type = new TypeDropDown;
    m_type->setObjectName(u"typeDropDown"_s);
    for (const QuestionType& type : questionTypes())
        m_type->addItem(type.label, type.code);
    m_form->addRow(u"Тип вопроса"_s, m_type);

    m_answers = m_form->addTextRow(u"Варианты ответа"_s, u"Введите варианты ответа"_s);
    m_comparable = m_form->addTextRow(u"Сопоставимое"_s, u"Введите сопоставимое"_s);
    m_comparableTo = m_form->addTextRow(u"Сопоставляемое"_s, u"Введите сопоставляемое"_s);
    m_correctAnswer = m_form->addTextRow(u"Верный ответ"_s, u"Введите верный ответ"_s);
    m_score = m_form->addTextRow(u"Баллы"_s, u"Введите балл"_s, InputForm::Accepts::DigitsOnly);
    setBody(m_form);
    showRowsOfType();
    connect(m_type, &QComboBox::currentIndexChanged, this, &AddQuestion::showRowsOfType);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &AddQuestion::submit);
    m_form->chainKeyboard(back, ok);
    setFocusProxy(m_form->firstControl());
}

AddQuestion::~AddQuestion() = default;

QString AddQuestion::typeCode() const {
    return m_type->currentData().toString();
}

QString AddQuestion::typeLabel() const {
    return m_type->currentText();
}

void AddQuestion::showRowsOfType() {
    const QuestionType* type = questionTypeOf(typeCode());
    const QuestionKind kind = type ? type->kind : QuestionKind::FreeAnswer;
    m_form->setRowShown(m_answers, kind == QuestionKind::Choice);
    m_form->setRowShown(m_comparable, kind == QuestionKind::Matching);
    m_form->setRowShown(m_comparableTo, kind == QuestionKind::Matching);
}

void AddQuestion::submit() {
    if (!m_form->validate())
        return;
    // Hidden inputs are read too: what was typed under another type goes along.
    // QString::toLower follows the Unicode tables and no locale: Ё becomes ё everywhere.
    appLogic->postQuestion(NewQuestion{
        .answers = m_answers->text().toLower(),
        .comparable = m_comparable->text().toLower(),
        .comparableTo = m_comparableTo->text().toLower(),
        .correctAnswer = m_correctAnswer->text().toLower(),
        .question = m_question->text(),
        .score = m_score->text().toLower(),
        .type = typeCode(),
    });
    if (ScreenStack* screens = stack())
        screens->pop();
}
