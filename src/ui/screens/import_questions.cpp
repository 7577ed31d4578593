/*
 * Turns pasted text or an opened document into draft questions, previews them with their problems
 * and sends them to the current test. Changes of text, format, score or file lead to reread, which
 * fills m_ready, m_problems and m_place for showPreview to draw. While m_document is set the
 * questions come from its bytes, otherwise from the text field. send hands m_ready to a job of
 * AppLogic; once m_job is set the inputs are locked and reread does nothing, so the preview keeps
 * matching what is sent. attach supplies the table name, without which nothing can be sent.
 */
#include "screens/import_questions.h"

#include "bloc.h"
#include "cards/widgets.h"
#include "forms/input_form.h"
#include "office_zip.h"
#include "recovery.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "screens/import_page.h"
#include "sequence_job.h"
#include "undo_bar.h"

#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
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
    // Set once from the text given here: whoever changes the label's text later must set the
    // accessible name as well, as the methods below do.
    label->setAccessibleName(text);
    label->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(color));
    return label;
}

QString lineText(const TextProblem& problem, ProblemPlace place) {
    if (problem.line <= 0)
        return problem.reason; // the whole file
    const QString where = place == ProblemPlace::Paragraph ? u"Абзац %1"_s
                          : place == ProblemPlace::Row     ? u"Строка таблицы %1"_s
                                                           : u"Строка %1"_s;
    // The reason is appended after arg has run, so a "%1" within it stays as it is.
    return where.arg(problem.line) + u": "_s + problem.reason;
}

// The one local file a drag carries, if it does.
QString droppedFile(const QMimeData* mime) {
    // Several files, a web link or plain text give an empty path, and eventFilter then leaves the
    // drag to the text field.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 ||
        !mime->urls().first().isLocalFile())
        return {};
    return mime->urls().first().toLocalFile();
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
    m_text->setPlaceholderText(
        u"Вставьте вопросы в формате GIFT или Aiken или перетащите сюда документ или таблицу "
        u"Word, Excel, LibreOffice, файл Moodle XML или CSV"_s);
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // field.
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
    // The format travels as the item's data, which reread casts back, so the order and wording of
    // the items can change freely.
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

    m_source = noteLine(u"importSource"_s, {}, u"#202124"_s, content);
    m_source->hide();
    lines->addWidget(m_source);
    m_count = noteLine(u"readyCount"_s, {}, u"#202124"_s, content);
    lines->addWidget(m_count);
    // Called once the controls are in `lines`: it appends the preview and a stretch, so anything
    // added to that column later would land below them.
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

    // Each edit restarts the timer, so a run of typing is read once, 150 ms after the last change.
    m_rereadSoon.setSingleShot(true);
    m_rereadSoon.setInterval(150);
    connect(&m_rereadSoon, &QTimer::timeout, this, &ImportQuestions::reread);
    connect(m_text, &QPlainTextEdit::textChanged, this, &ImportQuestions::textEdited);
    // A file dropped on the text opens as "Открыть файл…" opens it; dropped text stays text.
    m_text->viewport()->installEventFilter(this);
    connect(m_format, &QComboBox::currentIndexChanged, this, &ImportQuestions::reread);
    connect(m_score, &QLineEdit::textChanged, this, &ImportQuestions::reread);
    connect(m_open, &QPushButton::clicked, this, &ImportQuestions::openFile);
    connect(m_add, &QPushButton::clicked, this, &ImportQuestions::send);
    // Goes through the button, whose click does nothing while it is disabled, so the keys obey the
    // same conditions as the mouse.
    auto* submit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(submit, &QShortcut::activated, m_add, &QPushButton::click);
    connect(this, &Screen::closed, this, &ImportQuestions::fetchIfSent);

    QWidget::setTabOrder(back, m_text);
    setFocusProxy(m_text);
    // Comes last, as it reads the text, format and score fields and fills the preview, the count
    // and the button. It gives the empty screen its "0" and a disabled button.
    reread();
}

ImportQuestions::~ImportQuestions() = default;

void ImportQuestions::attach(AppLogic& shared) {
    Screen::attach(shared);
    // Without a current test the name stays as it was, empty at first, and an empty name keeps the
    // button disabled.
    if (const std::optional<Test>& current = appLogic->currentTest())
        m_table = current->tableName;
    // The questions have not changed, but whether the button is enabled depends on the table name
    // just set.
    showPreview();
}

void ImportQuestions::setFileChooser(FileChooser chooser) {
    m_choose = std::move(chooser);
}

// Reads at once instead of after the pause; reread also stops the timer that the change of text
// has started.
void ImportQuestions::setText(const QString& text) {
    m_text->setPlainText(text);
    reread();
}

void ImportQuestions::openFile() {
    const QString path =
        m_choose(this, u"Открыть вопросы"_s, inDocuments({}),
                 u"Вопросы (*.txt *.gift *.docx *.odt *.xml *.csv *.xlsx *.ods);;GIFT или Aiken "
                 u"(*.txt *.gift);;Документ Word (*.docx);;Документ LibreOffice (*.odt);;Moodle "
                 u"XML (*.xml);;Таблица CSV (*.csv);;Таблица Excel (*.xlsx);;Таблица LibreOffice "
                 u"(*.ods);;Все файлы (*)"_s);
    if (!path.isEmpty())
        openPath(path);
}

// Both the file dialog and a dropped file end here. Once a job exists the call is ignored, since
// the questions being sent must not change under it.
void ImportQuestions::openPath(const QString& path) {
    if (m_job)
        return;
    const QString name = QFileInfo(path).fileName();
    const QuestionFileKind kind = questionFileKind(name);
    const qint64 limit = documentFileLimit;
    // The size is checked before anything is read, so a huge file costs no memory. The shift by 20
    // turns bytes into MiB: 10485760 becomes 10.
    if (QFileInfo(path).size() > limit)
        return showFileError(
            u"Файл «%1» больше %2 МиБ: такой файл не открывается."_s.arg(name).arg(limit >> 20));
    // The limit is passed on as well, because the file may have grown since its size was asked.
    const std::optional<QByteArray> bytes = readFileWhole(path, limit);
    if (!bytes)
        return showFileError(u"Не удалось прочитать файл «%1»."_s.arg(path));
    m_status->hide();
    if (kind == QuestionFileKind::Text) {
        m_document.reset();
        setText(QString::fromUtf8(*bytes));
        return;
    }
    m_document = OpenedDocument{*bytes, kind, name};
    // The clearing may run textEdited, which keeps the document because the text is empty. The
    // reread below stops the timer this starts.
    m_text->clear();
    m_source->setText(
        u"Вопросы из файла «%1». Чтобы читать текст, вставьте его в поле."_s.arg(name));
    m_source->setAccessibleName(m_source->text());
    m_source->show();
    reread();
    announce(m_source);
}

// Touches the status line alone: the text or document opened before stays, with its preview.
void ImportQuestions::showFileError(const QString& message) {
    m_status->setText(message);
    m_status->setAccessibleName(message);
    m_status->show();
    announce(m_status);
}

// Typing in the text again leaves the document.
void ImportQuestions::textEdited() {
    // The text must be non-empty to count as typing; otherwise the clearing in openPath would drop
    // the document it has just opened.
    if (m_document && !m_text->toPlainText().isEmpty()) {
        m_document.reset();
        m_source->hide();
    }
    m_rereadSoon.start();
}

bool ImportQuestions::eventFilter(QObject* watched, QEvent* event) {
    // Enter and move are handled along with the drop: Qt delivers a drop only where the drag has
    // been accepted. All three event classes derive from QDropEvent, so the cast below holds.
    const bool drag = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove;
    if (watched == m_text->viewport() && !m_job && (drag || event->type() == QEvent::Drop)) {
        auto* dropEvent = static_cast<QDropEvent*>(event);
        const QString path = droppedFile(dropEvent->mimeData());
        if (!path.isEmpty()) {
            dropEvent->acceptProposedAction();
            if (event->type() == QEvent::Drop)
                openPath(path);
            // Returning true keeps the text field from handling the drag too and inserting the
            // file's address as text.
            return true;
        }
    }
    return Screen::eventFilter(watched, event);
}

void ImportQuestions::reread() {
    // This reading covers whatever edit the timer was waiting for, so a second one is not needed.
    m_rereadSoon.stop();
    if (m_job)
        return;
    const auto format = QuestionTextFormat(m_format->currentData().toInt());
    // The format applies to text alone; a document is read by its kind, which is why showPreview
    // disables the format box for one.
    ReadQuestions read = m_document
                             ? readDocument()
                             : readQuestionText(m_text->toPlainText(), format, m_score->text());
    m_ready = std::move(read.questions);
    m_problems = std::move(read.problems);
    m_place = read.place;
    showPreview();
}

// m_document must be set; reread checks it before calling.
ReadQuestions ImportQuestions::readDocument() const {
    return readQuestionFile(m_document->bytes, m_document->kind, m_score->text());
}

// Rebuilds the whole preview: problems first, then each card followed by its own warnings. It also
// sets the count, the button and the locks, so it runs again when the job's state changes, even
// with the same questions.
void ImportQuestions::showPreview() {
    clearPreview(m_previewLines);
    for (const TextProblem& problem : std::as_const(m_problems))
        m_previewLines->addWidget(
            noteLine(u"importProblem"_s, lineText(problem, m_place), u"#c62828"_s, m_preview));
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
                noteLine(u"importWarning"_s, lineText(warning, m_place), u"#b26a00"_s, m_preview));
    }

    const qsizetype count = m_ready.size();
    m_count->setText(u"Готово к добавлению: %1"_s.arg(count));
    m_count->setAccessibleName(m_count->text());
    // A job that has stopped still exists but is not running, which is what leaves the button
    // enabled as "Продолжить".
    const bool sending = m_job && m_job->state() == SequenceJob::State::Running;
    const QString add = m_job ? u"Продолжить"_s : u"Добавить "_s + countOf(count, Noun::Question);
    m_add->setText(add);
    m_add->setAccessibleName(add);
    // An emptied score blocks adding: three questions read with no score keep the button disabled.
    // Once a job exists the questions are already planned, and the field no longer matters.
    const bool scoreGiven = !m_score->text().isEmpty() || m_job;
    m_add->setEnabled(count > 0 && !sending && scoreGiven && !m_table.isEmpty());
    // Stays locked after a stop as well, because continuing sends the rest of the questions
    // already planned, not a new reading of the text.
    const bool editable = !m_job;
    m_text->setReadOnly(!editable);
    m_open->setEnabled(editable);
    m_format->setEnabled(editable && !m_document);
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
    // The job receives the fields alone; the warnings are for the preview and are not sent.
    QList<NewQuestion> questions;
    for (const DraftQuestion& draft : std::as_const(m_ready))
        questions.append(draft.fields);
    m_status->hide();
    m_job = appLogic->startJob(planQuestionsImport(m_table, questions));
    connect(m_job, &SequenceJob::progressed, this, &ImportQuestions::showSending);
    connect(m_job, &SequenceJob::failed, this, &ImportQuestions::stopped);
    connect(m_job, &SequenceJob::finished, this, [this] {
        announce(this, u"Добавлено вопросов: %1"_s.arg(m_job->progress().questionsTotal));
        // The job may finish while another screen lies on top or after this one has left the
        // stack; popping then would close the wrong screen.
        ScreenStack* screens = stack();
        if (screens && screens->top() == this)
            screens->pop();
    });
    // Draws the job's present state without waiting for its first progress signal.
    showSending();
    announce(this, u"Добавляются вопросы: %1"_s.arg(questions.size()));
}

void ImportQuestions::showSending() {
    if (!m_job)
        return;
    const SequenceProgress progress = m_job->progress();
    // The range is set before the value, because a progress bar ignores a value outside its range.
    m_progress->setRange(0, int(progress.questionsTotal));
    m_progress->setValue(int(progress.questionsDone));
    const bool running = m_job->state() == SequenceJob::State::Running;
    m_progress->setVisible(running);
    // After "Продолжить" the message of the last stop no longer holds.
    if (running)
        m_status->hide();
    showPreview();
}

// A stop after 4 of 10 questions reads "Добавлено: 4 из 10", with the cause in front.
void ImportQuestions::stopped(const QString& why) {
    const SequenceProgress progress = m_job->progress();
    m_status->setText(u"%1. Добавлено: %2 из %3. Нажмите «Продолжить», чтобы отправить "
                      u"оставшиеся."_s.arg(why)
                          .arg(progress.questionsDone)
                          .arg(progress.questionsTotal));
    m_status->setAccessibleName(m_status->text());
    m_status->show();
    m_progress->hide();
    // The job is no longer running, so this enables the button again to go on.
    showPreview();
    announce(m_status);
}

bool ImportQuestions::mayLeave() {
    // No question is asked when no typed text would be lost: a job already holds its questions,
    // and an opened document leaves the field empty while its file stays on disk.
    if (m_job || m_text->toPlainText().trimmed().isEmpty())
        return true;
    QMessageBox ask(QMessageBox::Question, u"Импорт вопросов"_s,
                    u"Закрыть импорт? Вставленный текст не сохранится."_s, QMessageBox::NoButton,
                    this);
    ask.setObjectName(u"leaveImport"_s);
    QPushButton* close = ask.addButton(u"Закрыть"_s, QMessageBox::DestructiveRole);
    QPushButton* stay = ask.addButton(u"Остаться"_s, QMessageBox::RejectRole);
    close->setAccessibleName(close->text());
    stay->setAccessibleName(stay->text());
    // Enter and Escape both mean staying, so a hasty key does not discard the text.
    ask.setDefaultButton(stay);
    ask.setEscapeButton(stay);
    ask.exec();
    return ask.clickedButton() == close;
}

// A screen closed on a stopped import leaves the questions screen showing what did arrive.
void ImportQuestions::fetchIfSent() {
    // Runs each time the screen closes, but fetches only after a stopped job. appLogic may be null
    // when the screen was not attached.
    if (!m_job || m_job->state() != SequenceJob::State::Failed || !appLogic)
        return;
    appLogic->getFullTestData(m_table); // not awaited: the questions screen shows the broadcast
}
