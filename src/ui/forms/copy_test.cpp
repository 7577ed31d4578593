#include "forms/copy_test.h"

#include "bloc.h"
#include "forms/input_form.h"
#include "recovery.h"
#include "screen_stack.h"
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
    m_continue = new QToolButton(body);
    m_continue->setObjectName(u"continueButton"_s);
    m_continue->setText(u"Продолжить"_s);
    m_continue->setAccessibleName(u"Продолжить"_s);
    m_continue->setCursor(Qt::PointingHandCursor);
    m_continue->hide();
    connect(m_continue, &QToolButton::clicked, this, [this] { copy(); });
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
    if (m_copy || !m_form->validate())
        return;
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
    m_copy = made;
    m_name->setReadOnly(true);
    m_tableName->setReadOnly(true);
    copy(); // not awaited: it closes the form or stops with a message
}

QCoro::Task<> CopyTest::copy() {
    if (m_running || !m_copy)
        co_return;
    const QPointer<CopyTest> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    const Test made = *m_copy;
    m_running = true;
    m_failure->hide();
    m_continue->hide();

    // Each request that fails leaves `failed` set; the handler may not await, so the
    // message is shown after it. AppLogic has logged the failure.
    bool failed = false;
    if (!m_questions) {
        try {
            QList<Question> questions = co_await logic.getTestQuestions(m_source.tableName);
            if (self)
                self->m_questions = std::move(questions);
        } catch (const std::exception&) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed) {
            self->stopped(u"Не удалось получить вопросы теста: сервер не ответил"_s);
            co_return;
        }
    }
    self->showProgress();
    if (!self->m_testPosted) {
        try {
            co_await logic.postTestAlone(made);
        } catch (const std::exception&) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed) {
            self->stopped(u"Тест не создан: сервер не ответил"_s);
            co_return;
        }
        self->m_testPosted = true;
    }
    while (self->m_posted < self->m_questions->size()) {
        const Question question = self->m_questions->at(self->m_posted);
        try {
            co_await logic.postQuestionTo(made.tableName, resent(question));
        } catch (const std::exception&) {
            failed = true;
        }
        if (!self)
            co_return;
        if (failed) {
            self->stopped(u"Вопрос «%1» не скопирован: сервер не ответил"_s.arg(question.question));
            co_return;
        }
        ++self->m_posted;
        self->showProgress();
    }
    self->m_running = false;
    Q_EMIT self->copied(made);
    logic.getTopTestData(); // not awaited: the tests screen shows the list when it is broadcast
    ScreenStack* screens = self->stack();
    if (screens && screens->top() == self)
        screens->pop();
}

void CopyTest::stopped(const QString& why) {
    m_running = false;
    m_failure->setText(why);
    m_failure->setAccessibleName(why);
    m_failure->show();
    m_continue->show();
    m_continue->setAccessibleDescription(why);
    m_continue->setFocus(Qt::OtherFocusReason);
    announce(m_failure);
}

void CopyTest::showProgress() {
    m_progress->setText(
        u"Скопировано %1 из %2"_s.arg(m_posted).arg(m_questions ? m_questions->size() : 0));
    m_progress->setAccessibleName(m_progress->text());
    m_progress->show();
}
