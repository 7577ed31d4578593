#include "forms/copy_test.h"

#include "bloc.h"
#include "forms/continue_button.h"
#include "forms/input_form.h"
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
    m_form = new InputForm(0, this);
    m_name = m_form->addTextRow(u"Название теста"_s, u"Введите название теста"_s);
    m_tableName = m_form->addTextRow(u"id теста"_s, u"Введите id теста"_s);
    m_name->setText(copyTestName(m_source));
    m_tableName->setText(freeCopyTableName(m_source, m_shown));

    // Under the rows and left of "ОК": the progress, and what stopped the copy.
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_form, 1);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 4, 88, 16);
    m_progress = new QLabel(body);
    m_progress->setObjectName(u"copyProgress"_s);
    m_progress->setStyleSheet(u"color: #1a1c2e; font-size: 14px;"_s);
    m_progress->hide();
    m_failure = new QLabel(body);
    m_failure->setObjectName(u"copyFailure"_s);
    m_failure->setStyleSheet(u"color: #c62828; font-size: 13px;"_s);
    m_failure->setWordWrap(true);
    m_failure->hide();
    m_continue = continueButton(body, [this] {
        if (m_job)
            m_job->start();
    });
    lines->addWidget(m_progress);
    lines->addWidget(m_failure);
    lines->addWidget(m_continue, 0, Qt::AlignLeft);
    column->addLayout(lines);
    setBody(body);

    QToolButton* ok = setFloatingButton(u"ОК"_s);
    connect(ok, &QToolButton::clicked, this, &CopyTest::submit);
    m_form->chainKeyboard(back, ok);
    QWidget::setTabOrder(ok, m_continue);
    setFocusProxy(m_form->firstControl());
}

CopyTest::~CopyTest() = default;

void CopyTest::submit() {
    // Once started, the copy keeps its name and id; "Продолжить" goes on with it.
    if (m_job || !m_form->validate())
        return;
    if (!appLogic->testListWhole()) {
        stopped(u"Список тестов получен с сервера не целиком, и свободный id не проверить. "
                u"Вернитесь к списку тестов и обновите его."_s);
        m_continue->hide();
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
    m_name->setReadOnly(true);
    m_tableName->setReadOnly(true);
    m_failure->hide();
    // The copy is a job of AppLogic's: the form follows it and closes when it is done.
    m_job = appLogic->startJob(planTestCopy(m_source, made));
    connect(m_job, &SequenceJob::progressed, this, &CopyTest::showProgress);
    connect(m_job, &SequenceJob::failed, this, &CopyTest::stopped);
    connect(m_job, &SequenceJob::finished, this, [this, made] {
        Q_EMIT copied(made);
        ScreenStack* screens = stack();
        if (screens && screens->top() == this)
            screens->pop();
    });
    showProgress();
}

void CopyTest::stopped(const QString& why) {
    m_failure->setText(why);
    m_failure->setAccessibleName(why);
    m_failure->show();
    m_continue->show();
    m_continue->setAccessibleDescription(why);
    m_continue->setFocus(Qt::OtherFocusReason);
    announce(m_failure);
}

void CopyTest::showProgress() {
    if (!m_job)
        return;
    if (m_job->state() == SequenceJob::State::Running) {
        m_failure->hide();
        m_continue->hide();
    }
    const SequenceProgress progress = m_job->progress();
    m_progress->setText(
        u"Скопировано %1 из %2"_s.arg(progress.questionsDone).arg(progress.questionsTotal));
    m_progress->setAccessibleName(m_progress->text());
    m_progress->show();
}
