#include "forms/add_question.h"

#include "bloc.h"
#include "form_warnings.h"
#include "forms/input_form.h"
#include "forms/job_lines.h"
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

constexpr double itemWidthFraction = 0.47;

// The example in the empty field, and the rule in its tooltip, which the cut example may lack.
void setListHint(QLineEdit* input, const QString& example, const QString& rule) {
    input->setPlaceholderText(example);
    input->setToolTip(rule.isEmpty() ? QString() : rule + u", "_s + example + u'.');
}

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
    : AddQuestion(u"Добавить вопрос"_s, parent) {}

AddQuestion::AddQuestion(const QuestionEdit& edit, QWidget* parent)
    : AddQuestion(u"Изменить вопрос"_s, parent) {
    m_edit = std::make_unique<QuestionEdit>(edit);
    if (m_edit->row < 0 || m_edit->row >= m_edit->shown.size()) {
        // Opened without the list it stands in: the edit stays where the question is alone.
        m_edit->shown = {edit.old};
        m_edit->row = 0;
    }
    fill(edit);
}

AddQuestion::AddQuestion(const QString& title, QWidget* parent)
    : Screen(title, parent) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(this);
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
    // A list is one text, its items between ", ": an example says so where the field is empty.
    setListHint(m_answers, u"например: Рим, Осло"_s, u"Варианты через запятую и пробел"_s);
    setListHint(m_comparable, u"например: Китай, Перу"_s, u"Через запятую и пробел"_s);
    setListHint(m_comparableTo, u"например: Пекин, Лима"_s, u"Через запятую и пробел"_s);
    // Under the rows and left of "ОК": that the question is being saved, and why it was not.
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_form, 1);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(InputForm::sideMargin, 4, 88, 16);
    m_lines = addJobLines(
        body, lines, u"save"_s, [this] { submit(); }, [this] { giveUp(); });
    column->addLayout(lines);
    setBody(body);
    showRowsOfType();
    connect(m_type, &QComboBox::currentIndexChanged, this, &AddQuestion::showRowsOfType);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &AddQuestion::submit);
    m_form->chainKeyboard(back, ok);
    QWidget::setTabOrder(ok, m_lines.goOn);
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
    // The matching's answer is its pairs, a number of the one list and a letter of the other.
    if (kind == QuestionKind::Matching)
        setListHint(m_correctAnswer, u"например: 1-б, 2-а"_s,
                    u"Пары через запятую и пробел: номер сопоставимого, дефис, буква "
                    u"сопоставляемого"_s);
    else
        setListHint(m_correctAnswer, QString(), QString());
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
    if (m_job && m_job->state() == SequenceJob::State::Running)
        return; // pressed again while it is being saved
    if (m_job && m_edit) {
        // The edit went out once; "ОК" again goes on with it, as "Продолжить" does.
        m_job->start();
        return;
    }
    if (!m_form->validate())
        return;
    const NewQuestion question = typed();
    if (const auto warning = questionWarning(question); warning && warning->text != m_warned) {
        m_warned = warning->text;
        m_form->refuse(warning->field == FormWarning::Field::ComparableTo ? m_comparableTo
                                                                          : m_correctAnswer,
                       warning->text);
        return;
    }
    if (m_edit)
        save(question);
    else
        add(question);
}

void AddQuestion::giveUp() {
    if (m_job)
        appLogic->discardJob(m_job);
    closeWhenDone();
}

void AddQuestion::setEditable(bool editable) {
    for (QLineEdit* input :
         {m_question, m_answers, m_comparable, m_comparableTo, m_correctAnswer, m_score})
        input->setReadOnly(!editable);
    m_type->setEnabled(editable);
}

void AddQuestion::closeWhenDone() {
    ScreenStack* screens = stack();
    if (screens && screens->top() == this)
        screens->pop();
}

// A new question is a job of one post: the same question again goes on with it, which reads
// the test first; a question changed since is a new one.
void AddQuestion::add(const NewQuestion& question) {
    if (m_job) {
        if (m_job->plan().steps.front().questions == QList<NewQuestion>{question}) {
            m_job->start();
            return;
        }
        appLogic->discardJob(m_job);
    }
    const std::optional<Test>& current = appLogic->currentTest();
    if (!current) {
        showStop(m_lines, u"Не сохранено. Тест не выбран: вернитесь к списку тестов."_s, false);
        return;
    }
    setEditable(false);
    m_job =
        appLogic->startJob(planQuestionAdd(current->tableName, question, appLogic->questionList()));
    followSave(this, m_job, m_lines, [this] { closeWhenDone(); });
    connect(m_job, &SequenceJob::failed, this, [this] { setEditable(true); });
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
// before then, it leaves the job to finish on its own. The fields stay as sent: a resumed edit
// sends what it began with.
void AddQuestion::save(const NewQuestion& edited) {
    m_job =
        appLogic->startJob(planQuestionEdit(m_edit->tableName, m_edit->shown, m_edit->row, edited));
    setEditable(false);
    followSave(this, m_job, m_lines, [this, text = edited.question] {
        Q_EMIT saved(text);
        closeWhenDone();
    });
}
