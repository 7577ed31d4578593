#include "forms/add_question.h"

#include "bloc.h"
#include "forms/input_form.h"
#include "helper.h"
#include "question_types.h"
#include "recovery.h"
#include "screen_stack.h"
#include "undo_bar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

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
    : AddQuestion(u"Добавить вопрос"_s, false, parent) {}

AddQuestion::AddQuestion(const QuestionEdit& edit, QWidget* parent)
    : AddQuestion(u"Изменить вопрос"_s, true, parent) {
    m_edit = std::make_unique<QuestionEdit>(edit);
    fill(edit);
}

AddQuestion::AddQuestion(const QString& title, bool editing, QWidget* parent)
    : Screen(title, parent) {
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
    QLabel* note = nullptr;
    if (editing) {
        // Under the rows and left of "ОК": where the edit goes, and why it could not be saved.
        auto* body = new QWidget(this);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_form, 1);
        auto* lines = new QVBoxLayout;
        lines->setContentsMargins(sideMargin, 4, 88, 16);
        m_failure = new QLabel(body);
        m_failure->setObjectName(u"saveFailure"_s);
        m_failure->setStyleSheet(u"color: #c62828; font-size: 13px;"_s);
        m_failure->setWordWrap(true);
        m_failure->hide();
        note = new QLabel(u"Изменённый вопрос встанет в конец списка"_s, body);
        note->setObjectName(u"editNote"_s);
        note->setStyleSheet(u"color: #5f6368; font-size: 13px;"_s);
        note->setWordWrap(true);
        note->setFocusPolicy(Qt::TabFocus);
        note->setAccessibleName(note->text());
        lines->addWidget(m_failure);
        lines->addWidget(note);
        column->addLayout(lines);
        setBody(body);
    } else {
        setBody(m_form);
    }
    showRowsOfType();
    connect(m_type, &QComboBox::currentIndexChanged, this, &AddQuestion::showRowsOfType);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &AddQuestion::submit);
    m_form->chainKeyboard(back, ok);
    if (note) {
        // The note is read on the way to "ОК".
        QWidget::setTabOrder(m_score, note);
        QWidget::setTabOrder(note, ok);
    }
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

NewQuestion AddQuestion::typed() const {
    // Hidden inputs are read too: what was typed under another type goes along.
    // QString::toLower follows the Unicode tables and no locale: Ё becomes ё everywhere.
    return NewQuestion{
        .answers = m_answers->text().toLower(),
        .comparable = m_comparable->text().toLower(),
        .comparableTo = m_comparableTo->text().toLower(),
        .correctAnswer = m_correctAnswer->text().toLower(),
        .question = m_question->text(),
        .score = m_score->text().toLower(),
        .type = typeCode(),
    };
}

void AddQuestion::submit() {
    if (m_saving || !m_form->validate())
        return;
    if (m_edit) {
        save(typed()); // not awaited: it closes the form or says why it stays
        return;
    }
    appLogic->postQuestion(typed());
    if (ScreenStack* screens = stack())
        screens->pop();
}

void AddQuestion::fill(const QuestionEdit& edit) {
    const Question& old = edit.old;
    const NewQuestion texts = resent(old);
    m_question->setText(texts.question);
    int index = m_type->findData(old.type);
    if (index < 0) {
        // A code the form does not offer stays as it is, under its own name.
        m_type->addItem(old.type, old.type);
        index = m_type->count() - 1;
    }
    m_type->setCurrentIndex(index);
    m_answers->setText(texts.answers);
    m_comparable->setText(texts.comparable);
    m_comparableTo->setText(texts.comparableTo);
    m_correctAnswer->setText(texts.correctAnswer);
    m_score->setText(texts.score);
}

QCoro::Task<> AddQuestion::save(NewQuestion edited) {
    const QPointer<AddQuestion> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    QuestionEdit edit = *m_edit;
    edit.edited = edited;
    m_saving = true;
    m_failure->hide();
    bool done = true;
    try {
        co_await logic.editQuestion(std::move(edit));
    } catch (const std::exception&) {
        done = false; // logged by AppLogic
    }
    if (!self)
        co_return;
    self->m_saving = false;
    if (!done) {
        self->m_failure->setText(u"Не удалось сохранить: сервер не ответил"_s);
        self->m_failure->setAccessibleName(self->m_failure->text());
        self->m_failure->show();
        announce(self->m_failure);
        co_return;
    }
    Q_EMIT self->saved(edited.question);
    ScreenStack* screens = self->stack();
    if (screens && screens->top() == self)
        screens->pop();
}
