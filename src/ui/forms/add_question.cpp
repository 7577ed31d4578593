#include "forms/add_question.h"

#include "bloc.h"
#include "forms/job_lines.h"
#include "forms/input_form.h"
#include "helper.h"
#include "question_types.h"
#include "recovery.h"
#include "screen_stack.h"
#include "sequence_job.h"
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
        m_continue = continueButton(body, [this] {
            if (m_job)
                m_job->start();
        });
        lines->addWidget(m_failure);
        lines->addWidget(m_continue, 0, Qt::AlignLeft);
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
        QWidget::setTabOrder(ok, m_continue);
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
    // QString::toLower follows the Unicode tables and no locale: Ё becomes ё everywhere. An edit
    // sends a field left as it was filled exactly as the server gave it.
    const auto lowered = [&](const QLineEdit* input, QString NewQuestion::*field) {
        if (m_edit && input->text() == m_filled.*field)
            return input->text();
        return input->text().toLower();
    };
    return NewQuestion{
        .answers = lowered(m_answers, &NewQuestion::answers),
        .comparable = lowered(m_comparable, &NewQuestion::comparable),
        .comparableTo = lowered(m_comparableTo, &NewQuestion::comparableTo),
        .correctAnswer = lowered(m_correctAnswer, &NewQuestion::correctAnswer),
        .question = m_question->text(),
        .score = lowered(m_score, &NewQuestion::score),
        .type = typeCode(),
    };
}

void AddQuestion::submit() {
    if (m_job) {
        // The edit went out once; "ОК" again goes on with it, as "Продолжить" does.
        m_job->start();
        return;
    }
    if (!m_form->validate())
        return;
    if (m_edit) {
        save(typed());
        return;
    }
    appLogic->postQuestion(typed());
    if (ScreenStack* screens = stack())
        screens->pop();
}

void AddQuestion::fill(const QuestionEdit& edit) {
    const Question& old = edit.old;
    const NewQuestion texts = resent(old);
    m_filled = texts;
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

// The edit is a job of AppLogic's: the form follows it, and closes when it is done. Closed
// before then, it leaves the job to finish on its own.
void AddQuestion::save(const NewQuestion& edited) {
    m_job = appLogic->startJob(planQuestionEdit(m_edit->tableName, m_edit->old, edited));
    for (QLineEdit* input :
         {m_question, m_answers, m_comparable, m_comparableTo, m_correctAnswer, m_score})
        input->setReadOnly(true);
    m_type->setEnabled(false);
    connect(m_job, &SequenceJob::failed, this, [this](const QString& why) {
        m_failure->setText(why);
        m_failure->setAccessibleName(why);
        m_failure->show();
        m_continue->setAccessibleDescription(why);
        m_continue->show();
        m_continue->setFocus(Qt::OtherFocusReason);
        announce(m_failure);
    });
    connect(m_job, &SequenceJob::progressed, this, [this] {
        if (m_job->state() == SequenceJob::State::Running) {
            m_failure->hide();
            m_continue->hide();
        }
    });
    connect(m_job, &SequenceJob::finished, this, [this, text = edited.question] {
        Q_EMIT saved(text);
        ScreenStack* screens = stack();
        if (screens && screens->top() == this)
            screens->pop();
    });
}
