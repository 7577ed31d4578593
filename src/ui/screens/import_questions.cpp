#include "screens/import_questions.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "forms/input_form.h"
#include "recovery.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "sequence_job.h"
#include "screens/import_page.h"
#include "undo_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// A line of the preview that a screen reader reaches with Tab and reads whole.
QLabel* noteLine(const QString& objectName, const QString& text, const QString& color,
                 QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::TabFocus);
    label->setAccessibleName(text);
    label->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(color));
    return label;
}

QString lineText(const TextProblem& problem) {
    return u"Строка %1: %2"_s.arg(problem.line).arg(problem.reason);
}

} // namespace

ImportQuestions::ImportQuestions(QWidget* parent)
    : Screen(u"Импорт вопросов"_s, parent)
    , m_choose(openFileDialog()) {
    QToolButton* back = setBackButton();

    ImportPage page = beginImportPage(this, 8);
    QWidget* content = page.content;
    QVBoxLayout* lines = page.lines;

    m_text = new QPlainTextEdit(content);
    m_text->setObjectName(u"importText"_s);
    m_text->setAccessibleName(u"Текст вопросов"_s);
    m_text->setPlaceholderText(u"Вставьте вопросы в формате GIFT или Aiken"_s);
    m_text->setTabChangesFocus(true);
    m_text->setMinimumHeight(160);
    lines->addWidget(m_text);

    auto* controls = new QHBoxLayout;
    m_open = new QPushButton(u"Открыть файл…"_s, content);
    m_open->setAccessibleName(u"Открыть файл…"_s);
    controls->addWidget(m_open);
    m_format = new QComboBox(content);
    m_format->setObjectName(u"importFormat"_s);
    m_format->setAccessibleName(u"Формат"_s);
    m_format->addItem(u"Автоопределение"_s, int(QuestionTextFormat::Automatic));
    m_format->addItem(u"GIFT"_s, int(QuestionTextFormat::Gift));
    m_format->addItem(u"Aiken"_s, int(QuestionTextFormat::Aiken));
    controls->addWidget(m_format);
    auto* scoreLabel = new QLabel(u"Балл по умолчанию"_s, content);
    controls->addWidget(scoreLabel);
    m_score = new QLineEdit(u"1"_s, content);
    m_score->setObjectName(u"defaultScore"_s);
    m_score->setAccessibleName(u"Балл по умолчанию"_s);
    m_score->setValidator(new DigitsOnlyValidator(m_score));
    m_score->setMaximumWidth(64);
    scoreLabel->setBuddy(m_score);
    controls->addWidget(m_score);
    controls->addStretch(1);
    lines->addLayout(controls);

    m_count = noteLine(u"readyCount"_s, {}, u"#202124"_s, content);
    lines->addWidget(m_count);
    addPreviewAndBar(page, u"Отправка вопросов"_s);
    m_preview = page.preview;
    m_previewLines = page.previewLines;
    m_progress = page.progress;
    m_status = noteLine(u"importStatus"_s, {}, u"#c62828"_s, page.body);
    m_status->hide();
    page.bottom->addWidget(m_status);
    m_add = new QPushButton(page.body);
    m_add->setObjectName(u"addQuestions"_s);
    page.bottom->addWidget(m_add);
    setBody(page.body);

    m_rereadSoon.setSingleShot(true);
    m_rereadSoon.setInterval(150);
    connect(&m_rereadSoon, &QTimer::timeout, this, &ImportQuestions::reread);
    connect(m_text, &QPlainTextEdit::textChanged, &m_rereadSoon, qOverload<>(&QTimer::start));
    connect(m_format, &QComboBox::currentIndexChanged, this, &ImportQuestions::reread);
    connect(m_score, &QLineEdit::textChanged, this, &ImportQuestions::reread);
    connect(m_open, &QPushButton::clicked, this, &ImportQuestions::openFile);
    connect(m_add, &QPushButton::clicked, this, &ImportQuestions::send);
    auto* submit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(submit, &QShortcut::activated, m_add, &QPushButton::click);
    connect(this, &Screen::closed, this, &ImportQuestions::fetchIfSent);

    QWidget::setTabOrder(back, m_text);
    setFocusProxy(m_text);
    reread();
}

ImportQuestions::~ImportQuestions() = default;

void ImportQuestions::attach(AppLogic& shared) {
    Screen::attach(shared);
    if (const std::optional<Test>& current = appLogic->currentTest())
        m_table = current->tableName;
    showPreview();
}

void ImportQuestions::setFileChooser(FileChooser chooser) {
    m_choose = std::move(chooser);
}

void ImportQuestions::setText(const QString& text) {
    m_text->setPlainText(text);
    reread();
}

void ImportQuestions::openFile() {
    const QString path = m_choose(this, u"Открыть вопросы"_s, inDocuments({}),
                                  u"Вопросы GIFT или Aiken (*.txt *.gift);;Все файлы (*)"_s);
    if (path.isEmpty())
        return;
    const std::optional<QByteArray> bytes = readFileWhole(path);
    if (!bytes) {
        m_status->setText(u"Не удалось прочитать файл «%1»."_s.arg(path));
        m_status->setAccessibleName(m_status->text());
        m_status->show();
        announce(m_status);
        return;
    }
    m_status->hide();
    setText(QString::fromUtf8(*bytes));
}

void ImportQuestions::reread() {
    m_rereadSoon.stop();
    if (m_job)
        return;
    const auto format = QuestionTextFormat(m_format->currentData().toInt());
    ReadQuestions read = readQuestionText(m_text->toPlainText(), format, m_score->text());
    m_ready = std::move(read.questions);
    m_problems = std::move(read.problems);
    showPreview();
}

void ImportQuestions::showPreview() {
    clearPreview(m_previewLines);
    for (const TextProblem& problem : std::as_const(m_problems))
        m_previewLines->addWidget(
            noteLine(u"importProblem"_s, lineText(problem), u"#c62828"_s, m_preview));
    for (qsizetype i = 0; i < m_ready.size(); ++i) {
        const DraftQuestion& draft = m_ready.at(i);
        // The preview's cards have nothing to delete: the text decides what is sent.
        Card* card = questionCard(asReceived(draft.fields), this, [] {});
        for (QToolButton* bin : card->findChildren<QToolButton*>(u"binButton"_s))
            bin->hide();
        // Read with its place, as a card of a list is.
        card->setAccessibleDescription(u"%1 из %2"_s.arg(i + 1).arg(m_ready.size()));
        m_previewLines->addWidget(card);
        for (const TextProblem& warning : draft.warnings)
            m_previewLines->addWidget(
                noteLine(u"importWarning"_s, lineText(warning), u"#b26a00"_s, m_preview));
    }

    const qsizetype count = m_ready.size();
    m_count->setText(u"Готово к добавлению: %1"_s.arg(count));
    m_count->setAccessibleName(m_count->text());
    const bool sending = m_job && m_job->state() == SequenceJob::State::Running;
    const QString add =
        m_job ? u"Продолжить"_s
              : u"Добавить "_s + russianCount(count, u"вопрос"_s, u"вопроса"_s, u"вопросов"_s);
    m_add->setText(add);
    m_add->setAccessibleName(add);
    const bool scoreGiven = !m_score->text().isEmpty() || m_job;
    m_add->setEnabled(count > 0 && !sending && scoreGiven && !m_table.isEmpty());
    const bool editable = !m_job;
    m_text->setReadOnly(!editable);
    m_open->setEnabled(editable);
    m_format->setEnabled(editable);
    m_score->setEnabled(editable);
}

// The questions go as a job of AppLogic's: the screen follows it and closes when it is done;
// after a stop, the button goes on from the question that was not taken.
void ImportQuestions::send() {
    if (m_job) {
        m_job->start();
        return;
    }
    if (m_ready.isEmpty() || m_table.isEmpty())
        return;
    QList<NewQuestion> questions;
    for (const DraftQuestion& draft : std::as_const(m_ready))
        questions.append(draft.fields);
    m_status->hide();
    m_job = appLogic->startJob(planQuestionsImport(m_table, questions));
    connect(m_job, &SequenceJob::progressed, this, &ImportQuestions::showSending);
    connect(m_job, &SequenceJob::failed, this, &ImportQuestions::stopped);
    connect(m_job, &SequenceJob::finished, this, [this] {
        announce(this, u"Добавлено вопросов: %1"_s.arg(m_job->progress().questionsTotal));
        ScreenStack* screens = stack();
        if (screens && screens->top() == this)
            screens->pop();
    });
    showSending();
    announce(this, u"Добавляются вопросы: %1"_s.arg(questions.size()));
}

void ImportQuestions::showSending() {
    if (!m_job)
        return;
    const SequenceProgress progress = m_job->progress();
    m_progress->setRange(0, int(progress.questionsTotal));
    m_progress->setValue(int(progress.questionsDone));
    const bool running = m_job->state() == SequenceJob::State::Running;
    m_progress->setVisible(running);
    if (running)
        m_status->hide();
    showPreview();
}

void ImportQuestions::stopped(const QString& why) {
    const SequenceProgress progress = m_job->progress();
    m_status->setText(u"%1. Добавлено: %2 из %3. Нажмите «Продолжить», чтобы отправить "
                      u"оставшиеся."_s.arg(why)
                          .arg(progress.questionsDone)
                          .arg(progress.questionsTotal));
    m_status->setAccessibleName(m_status->text());
    m_status->show();
    m_progress->hide();
    showPreview();
    announce(m_status);
}

// A screen closed on a stopped import leaves the questions screen showing what did arrive.
void ImportQuestions::fetchIfSent() {
    if (!m_job || m_job->state() != SequenceJob::State::Failed || !appLogic)
        return;
    appLogic->getFullTestData(m_table); // not awaited: the questions screen shows the broadcast
}
