#include "forms/copy_test.h"

#include "bloc.h"
#include "forms/add_test.h"
#include "forms/input_form.h"
#include "forms/job_lines.h"
#include "recovery.h"
#include "screen_stack.h"
#include "sequence_job.h"
#include "undo_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CopyTest::CopyTest(Test source, QList<Test> shown, QWidget* parent)
    : Screen(u"Копия теста"_s, parent)
    , m_source(std::move(source))
    , m_shown(std::move(shown)) {
    QToolButton* back = setBackButton();
    m_form = new InputForm(this);
    m_name = m_form->addTextRow(u"Название теста"_s, u"Введите название теста"_s);
    m_tableName = m_form->addTextRow(u"id теста"_s, u"Введите id теста"_s);
    // A copy is most often the same test for another class: the class is asked, the source's
    // offered.
    m_classNumber = m_form->addTextRow(u"Класс"_s, u"Введите номер класса"_s);
    m_name->setText(copyTestName(m_source));
    m_tableName->setText(freeCopyTableName(m_source, m_shown));
    m_classNumber->setText(m_source.classNumber);

    // Under the rows and left of "ОК": the progress, and what stopped the copy.
    const FormColumn column = formColumn(this, m_form);
    m_lines = addJobLines(column.body, column.lines, u"copy"_s, [this] {
        if (m_job)
            m_job->start();
    });
    setBody(column.body);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &CopyTest::submit);
    m_form->chainKeyboard(back, ok);
    QWidget::setTabOrder(ok, m_lines.goOn);
    setFocusProxy(m_form->firstControl());
}

CopyTest::~CopyTest() = default;

void CopyTest::submit() {
    // Once started, the copy keeps its name and id; "ОК" again goes on with it, as
    // "Продолжить" does.
    if (m_job) {
        m_job->start();
        return;
    }
    if (!m_form->validate())
        return;
    if (!appLogic->testListWhole()) {
        showStop(m_lines,
                 u"Список тестов получен с сервера не целиком, и свободный id не "
                 u"проверить. Вернитесь к списку тестов и обновите его."_s,
                 false);
        return;
    }
    const QString tableName = m_tableName->text();
    for (const Test& test : std::as_const(m_shown)) {
        if (test.tableName == tableName) {
            m_form->refuse(m_tableName, u"Тест с таким id уже есть"_s);
            m_tableName->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    Test made = m_source;
    made.testName = m_name->text();
    made.tableName = tableName;
    made.classNumber = m_classNumber->text(); // sent as typed, as the add form sends it
    for (QLineEdit* input : {m_name, m_tableName, m_classNumber})
        input->setReadOnly(true);
    m_lines.failure->hide();
    // The copy is a job of AppLogic's: the form follows it and closes when it is done.
    m_job = appLogic->startJob(planTestCopy(m_source, made));
    followJob(
        this, m_job, m_lines,
        [](const SequenceProgress& progress) {
            return u"Скопировано %1 из %2"_s.arg(progress.questionsDone)
                .arg(progress.questionsTotal);
        },
        [this, made] {
            Q_EMIT copied(made);
            ScreenStack* screens = stack();
            if (screens && screens->top() == this)
                screens->pop();
        });
    connect(m_job, &SequenceJob::failed, this, [this] {
        if (m_job && idTaken(m_job))
            m_form->refuse(m_tableName, u"Тест с таким id уже есть"_s);
    });
}
