/*
 * Builds the parts the test forms share (the rows, the lookup of the row a warning belongs to, the
 * column with the saving lines) and the form that adds a test. A press passes through submit():
 * the rows are validated, typed() turns them into a Test, the score order is checked, and a job
 * carries the plan from there. The job pointer, the row set and the last warning text are the
 * state kept between presses, and they decide whether a press warns, resumes or begins a new job.
 */
#include "forms/add_test.h"

#include "bloc.h"
#include "form_warnings.h"
#include "forms/input_form.h"
#include "screen_stack.h"
#include "sequence_job.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TestRows addTestRows(InputForm* form) {
    TestRows rows;
    rows.testName = form->addTextRow(u"Название теста"_s, u"Введите название теста"_s);
    rows.tableName = form->addTextRow(u"id теста"_s, u"Введите id теста"_s);
    rows.author = form->addTextRow(u"Автор"_s, u"Введите автора"_s);
    constexpr auto digits = InputForm::Accepts::DigitsOnly;
    // The index is the grade minus two, so the row for a four is scores[2]; warnedRow() and the
    // code that fills or reads the rows rely on this.
    rows.scores[0] =
        form->addTextRow(u"Баллов на двойку"_s, u"Введите количество баллов на двойку"_s, digits);
    rows.scores[1] =
        form->addTextRow(u"Баллов на тройку"_s, u"Введите количество баллов на тройку"_s, digits);
    rows.scores[2] = form->addTextRow(u"Баллов на четверку"_s,
                                      u"Введите количество баллов на четверку"_s, digits);
    rows.scores[3] =
        form->addTextRow(u"Баллов на пятерку"_s, u"Введите количество баллов на пятерку"_s, digits);
    rows.classNumber = form->addTextRow(u"Класс"_s, u"Введите номер класса"_s);
    return rows;
}

// Fields other than the two named cases, whatever they are, fall to the row for a three, so the
// result is always one of the score rows.
QLineEdit* warnedRow(const TestRows& rows, const FormWarning& warning) {
    switch (warning.field) {
    case FormWarning::Field::Score4:
        return rows.scores[2];
    case FormWarning::Field::Score5:
        return rows.scores[3];
    default:
        return rows.scores[1];
    }
}

// The form takes all spare height through its stretch of 1, and the lines below get only what they
// need. The body belongs to the parent and the inner layout to the column, so the caller frees
// neither.
FormColumn formColumn(QWidget* parent, InputForm* form) {
    auto* body = new QWidget(parent);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form, 1);
    // Under the rows and left of "ОК".
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(InputForm::sideMargin, 4, 88, 16);
    column->addLayout(lines);
    return {body, lines};
}

AddTest::AddTest(QWidget* parent)
    : Screen(u"Добавить тест"_s, parent) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(this);
    m_rows = addTestRows(m_form);
    const FormColumn column = formColumn(this, m_form);
    // Going on runs the whole submit() and not just the job's start(), because the fields can be
    // edited after a failure and may by then describe another test.
    m_lines = addJobLines(column.body, column.lines, u"save"_s, [this] { submit(); });
    setBody(column.body);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &AddTest::submit);
    m_form->chainKeyboard(back, ok);
    // chainKeyboard() ends its chain at the submit button, so this link has to be made after it.
    QWidget::setTabOrder(ok, m_lines.goOn);
    setFocusProxy(m_form->firstControl());
}

AddTest::~AddTest() = default;

// The class is the one field left in the case it was typed in. The initializers must keep the
// order in which Test declares its members.
Test AddTest::typed() const {
    // QString::toLower follows the Unicode tables and no locale: Ё becomes ё everywhere.
    return Test{
        .testName = m_rows.testName->text().toLower(),
        .tableName = m_rows.tableName->text().toLower(),
        .score5 = m_rows.scores[3]->text().toLower(),
        .score4 = m_rows.scores[2]->text().toLower(),
        .score3 = m_rows.scores[1]->text().toLower(),
        .score2 = m_rows.scores[0]->text().toLower(),
        .classNumber = m_rows.classNumber->text(),
        .author = m_rows.author->text().toLower(),
    };
}

void AddTest::setEditable(bool editable) {
    // The search is recursive, so it reaches inputs nested inside the row widgets. Read-only
    // fields, unlike disabled ones, can still take focus and have their text copied.
    for (QLineEdit* input : m_form->findChildren<QLineEdit*>())
        input->setReadOnly(!editable);
}

void AddTest::submit() {
    if (m_job && m_job->state() == SequenceJob::State::Running)
        return; // pressed again while it is being saved
    if (!m_form->validate())
        return;
    const Test test = typed();
    // Only the last warning's text is remembered: the same text lets the second press through,
    // while a different one stops the form again.
    if (const auto warning = scoreOrderWarning(test); warning && warning->text != m_warned) {
        m_warned = warning->text;
        m_form->refuse(warnedRow(m_rows, *warning), warning->text);
        return;
    }
    if (m_job) {
        // The same test again goes on with the post, which reads the list first; a test changed
        // since is a new one.
        if (m_job->plan().steps.front().test == test) {
            // Reached only when the job exists and is not running, since a running one has
            // returned at the top.
            m_job->start();
            return;
        }
        appLogic->discardJob(m_job);
    }
    setEditable(false);
    // The list beside the post, as the tests screen expects it; the job asks again once the
    // server has taken the test.
    appLogic->getTopTestData();
    m_job = appLogic->startJob(planTestAdd(test));
    followSave(this, m_job, m_lines, [this] {
        ScreenStack* screens = stack();
        // The user may have opened another screen meanwhile, and pop() would then close that one
        // instead of this form.
        if (screens && screens->top() == this)
            screens->pop();
    });
    connect(m_job, &SequenceJob::failed, this, [this] {
        // Unlocking the fields lets the user correct the test; the next press compares it with the
        // job's first step to choose between resuming and starting afresh.
        setEditable(true);
        if (m_job && idTaken(m_job))
            m_form->refuse(m_rows.tableName, u"Тест с таким id уже есть"_s);
    });
}
