/*
 * Edits an existing test: the shared rows are filled from the received test, and edited() reads
 * them back in a form that can be compared with it. submit() lets a change through only after the
 * rows, a new id and the score order have been checked, and closes at once if nothing differs.
 * Otherwise it locks the fields and hands the old and new test to a job, which the form follows
 * until it is done. From then on each press only restarts that job.
 */
#include "forms/edit_test.h"

#include "bloc.h"
#include "form_warnings.h"
#include "forms/input_form.h"
#include "forms/job_lines.h"
#include "screen_stack.h"
#include "sequence_job.h"
#include "undo_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel* noteLabel(const QString& objectName, const QString& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(color));
    label->setWordWrap(true);
    // A label takes no focus by default; with this the keyboard, and a screen reader with it, can
    // stop on the note.
    label->setFocusPolicy(Qt::TabFocus);
    label->hide();
    return label;
}

// Text, accessible name and visibility change together; an empty text hides the label.
void setNote(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

EditTest::EditTest(Test test, QList<Test> shown, QWidget* parent)
    : Screen(u"Изменить тест"_s, parent)
    , m_test(std::move(test))
    , m_shown(std::move(shown)) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(this);
    m_rows = addTestRows(m_form);
    m_rows.testName->setText(m_test.testName);
    m_rows.tableName->setText(m_test.tableName);
    m_rows.author->setText(m_test.author);
    m_rows.scores[0]->setText(m_test.score2);
    m_rows.scores[1]->setText(m_test.score3);
    m_rows.scores[2]->setText(m_test.score4);
    m_rows.scores[3]->setText(m_test.score5);
    m_rows.classNumber->setText(m_test.classNumber);

    const FormColumn column = formColumn(this, m_form);
    QWidget* body = column.body;
    QVBoxLayout* lines = column.lines;
    QLabel* grades = noteLabel(u"gradesNote"_s, u"#5f6368"_s, body);
    setNote(grades, u"Оценки, уже поставленные за этот тест, останутся под его прежним названием, "
                    u"если название изменить."_s);
    lines->addWidget(grades);
    m_lines = addJobLines(body, lines, u"edit"_s, [this] {
        if (m_job)
            m_job->start();
    });
    setBody(body);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &EditTest::submit);
    m_form->chainKeyboard(back, ok);
    QWidget::setTabOrder(ok, grades);
    // The keyboard order follows the layout: button, note, then the control that goes on. The
    // links come after chainKeyboard(), which ends at the button.
    QWidget::setTabOrder(grades, m_lines.goOn);
    setFocusProxy(m_form->firstControl());
}

EditTest::~EditTest() = default;

Test EditTest::edited() const {
    const auto typed = [](const QLineEdit* input, const QString& received, bool lower) {
        const QString text = input->text();
        // A field equal to what was received goes back untouched, so merely opening the form
        // changes no letter case. For example, a received "Тест А" stays as it is, while a typed
        // "Тест Б" becomes "тест б". Without this an untouched test could look changed in
        // submit().
        return text == received || !lower ? text : text.toLower();
    };
    return Test{
        .testName = typed(m_rows.testName, m_test.testName, true),
        .tableName = typed(m_rows.tableName, m_test.tableName, true),
        .score5 = typed(m_rows.scores[3], m_test.score5, true),
        .score4 = typed(m_rows.scores[2], m_test.score4, true),
        .score3 = typed(m_rows.scores[1], m_test.score3, true),
        .score2 = typed(m_rows.scores[0], m_test.score2, true),
        .classNumber = typed(m_rows.classNumber, m_test.classNumber, false),
        .author = typed(m_rows.author, m_test.author, true),
    };
}

void EditTest::submit() {
    // The job already holds its plan, so the fields are not read or checked again.
    if (m_job) {
        m_job->start(); // "ОК" again goes on with the change, as "Продолжить" does
        return;
    }
    if (!m_form->validate())
        return;
    const Test test = edited();
    // Only a changed id is checked. The list of shown tests may contain this very test, whose own
    // id would otherwise count as taken.
    if (test.tableName != m_test.tableName) {
        // An incomplete list cannot prove that an id is free, so the change stops before any job
        // exists and a later press checks anew.
        if (!appLogic->testListWhole()) {
            showStop(m_lines,
                     u"Список тестов получен с сервера не целиком, и новый id не "
                     u"проверить. Вернитесь к списку тестов и обновите его."_s,
                     false);
            return;
        }
        // The comparison is exact and uses the id as edited() returns it, already lower-cased if
        // it was typed.
        for (const Test& other : std::as_const(m_shown)) {
            if (other.tableName == test.tableName) {
                m_form->refuse(m_rows.tableName, u"Тест с таким id уже есть"_s);
                m_rows.tableName->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    // This comes before the check for no change, so a test received with scores out of order is
    // warned of once even if untouched; the second press then closes the form.
    if (const auto warning = scoreOrderWarning(test); warning && warning->text != m_warned) {
        m_warned = warning->text;
        m_form->refuse(warnedRow(m_rows, *warning), warning->text);
        warnedRow(m_rows, *warning)->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing differs, so the form closes without a job and without emitting saved().
    if (test == m_test) {
        if (ScreenStack* screens = stack())
            screens->pop();
        return;
    }
    // The plan is made from the values read above, so later typing could not reach the job.
    for (QLineEdit* input : m_form->findChildren<QLineEdit*>())
        input->setReadOnly(true);
    // Clears the message that an earlier press may have left when the list was incomplete.
    m_lines.failure->hide();
    m_job = appLogic->startJob(planTestEdit(m_test, test));
    followJob(
        this, m_job, m_lines,
        [](const SequenceProgress& progress) {
            return u"Сохранено %1 из %2"_s.arg(progress.done).arg(progress.total);
        },
        [this, test] {
            // The signal goes out before the pop, while the form is still on the stack; the pop
            // itself is skipped if another screen lies on top.
            Q_EMIT saved(test);
            ScreenStack* screens = stack();
            if (screens && screens->top() == this)
                screens->pop();
        });
    connect(m_job, &SequenceJob::failed, this, [this] {
        // The pointer is guarded and turns null if the job is destroyed, hence the test before it
        // is asked for its reason.
        if (m_job && idTaken(m_job))
            m_form->refuse(m_rows.tableName, u"Тест с таким id уже есть"_s);
    });
}
