#include "screens/import_questions.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "forms/input_form.h"
#include "russian_plural.h"
#include "screen_stack.h"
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

Question shownQuestion(const NewQuestion& fields) {
    return Question{
        .type = fields.type,
        .question = fields.question,
        .score = fields.score,
        .answers = splitListText(fields.answers),
        .correctAnswer = splitListText(fields.correctAnswer),
        .comparable = splitListText(fields.comparable),
        .comparableTo = splitListText(fields.comparableTo),
    };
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
    connect(m_add, &QPushButton::clicked, this,
            [this] { send(); }); // not awaited: it shows its end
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
    if (m_keepingUnsent)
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
    for (const DraftQuestion& draft : std::as_const(m_ready)) {
        // The preview's cards have nothing to delete: the text decides what is sent.
        Card* card = questionCard(shownQuestion(draft.fields), this, [] {});
        for (QToolButton* bin : card->findChildren<QToolButton*>(u"binButton"_s))
            bin->hide();
        m_previewLines->addWidget(card);
        for (const TextProblem& warning : draft.warnings)
            m_previewLines->addWidget(
                noteLine(u"importWarning"_s, lineText(warning), u"#b26a00"_s, m_preview));
    }

    const qsizetype count = m_ready.size();
    m_count->setText(u"Готово к добавлению: %1"_s.arg(count));
    m_count->setAccessibleName(m_count->text());
    const QString add =
        u"Добавить "_s + russianCount(count, u"вопрос"_s, u"вопроса"_s, u"вопросов"_s);
    m_add->setText(add);
    m_add->setAccessibleName(add);
    const bool scoreGiven = !m_score->text().isEmpty() || m_keepingUnsent;
    m_add->setEnabled(count > 0 && !m_sending && scoreGiven && !m_table.isEmpty());
    const bool editable = !m_sending && !m_keepingUnsent;
    m_text->setReadOnly(!editable);
    m_open->setEnabled(editable);
    m_format->setEnabled(editable);
    m_score->setEnabled(editable);
}

QCoro::Task<> ImportQuestions::send() {
    if (m_sending || m_ready.isEmpty() || m_table.isEmpty())
        co_return;
    const QPointer<ImportQuestions> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    const QString table = m_table;
    m_sending = true;
    m_status->hide();
    const qsizetype total = m_ready.size();
    m_progress->setRange(0, int(total));
    m_progress->setValue(0);
    m_progress->show();
    showPreview();

    qsizetype sent = 0;
    bool failed = false;
    while (!failed && !self->m_ready.isEmpty()) {
        const NewQuestion fields = self->m_ready.first().fields;
        try {
            co_await logic.postQuestionTo(table, fields);
        } catch (const std::exception&) {
            failed = true; // logged by AppLogic
        }
        if (!self) {
            if (sent > 0 || !failed)
                logic.getFullTestData(table); // not awaited: the questions screen shows it
            co_return;
        }
        if (failed)
            break;
        self->m_ready.removeFirst();
        ++self->m_unfetched;
        self->m_progress->setValue(int(++sent));
    }
    self->m_sending = false;
    if (failed) {
        const qsizetype left = self->m_ready.size();
        self->m_keepingUnsent = true;
        self->m_problems.clear();
        self->m_status->setText(
            u"Не удалось добавить вопрос «%1»: сервер не ответил. Добавлено: %2, не отправлено: "
            u"%3. Нажмите кнопку ещё раз, чтобы отправить оставшиеся."_s.arg(
                self->m_ready.first().fields.question, QString::number(sent),
                QString::number(left)));
        self->m_status->setAccessibleName(self->m_status->text());
        self->m_status->show();
        self->m_progress->hide();
        self->showPreview();
        announce(self->m_status);
        co_return;
    }
    self->fetchIfSent();
    ScreenStack* screens = self->stack();
    if (screens && screens->top() == self)
        screens->pop();
}

void ImportQuestions::fetchIfSent() {
    if (m_unfetched == 0 || !appLogic)
        return;
    m_unfetched = 0;
    appLogic->getFullTestData(m_table); // not awaited: the questions screen shows the broadcast
}
