/*
 * Builds the export screen and carries one saving from the click to the file. save() asks for the
 * path and, when all tests are wanted, fetches their list; read() has the questions fetched by a
 * job; write() turns them into bytes of the chosen format and saves them. These steps run across
 * turns of the event loop, so the format and path chosen at the start wait in m_target. m_saving
 * is set once a path is chosen and cleared in done(), which also gives the button back.
 */
#include "screens/export_tests.h"

#include "bloc.h"
#include "bulk_formats.h"
#include "document_export.h"
#include "moodle_xml.h"
#include "recovery.h"
#include "russian_plural.h"
#include "sequence_job.h"
#include "test_archive.h"
#include "undo_bar.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int sideMargin = 13;

// The values travel as plain ints through the combo box's item data and Target::format, and are
// cast back in save() and write().
enum class ExportFormat { ZachetJson, Gift, MoodleXml, Word, OpenDocument };

// The formats a test is written in, in the order offered; `everyTest` when one file holds
// all tests of the server in it.
struct FormatEntry {
    ExportFormat format;
    QString label;
    QString suffix;
    QString filter;
    QString inFile; // the file as a note names it: «Не записан в …»
    bool everyTest;
};

const QList<FormatEntry>& exportFormats() {
    // Built once and never changed, since formatEntry hands out references into it.
    static const QList<FormatEntry> formats{
        {ExportFormat::ZachetJson, u"zachet JSON"_s, u"json"_s, u"Тесты zachet JSON (*.json)"_s,
         u"zachet JSON"_s, true},
        {ExportFormat::Gift, u"GIFT (только вопросы)"_s, u"gift"_s,
         u"Вопросы GIFT (*.gift *.txt)"_s, u"GIFT"_s, false},
        {ExportFormat::MoodleXml, u"Moodle XML (.xml)"_s, u"xml"_s, u"Moodle XML (*.xml)"_s,
         u"Moodle XML"_s, true},
        {ExportFormat::Word, u"Документ Word (.docx)"_s, u"docx"_s, u"Документ Word (*.docx)"_s,
         u"документ"_s, false},
        {ExportFormat::OpenDocument, u"Документ LibreOffice (.odt)"_s, u"odt"_s,
         u"Документ LibreOffice (*.odt)"_s, u"документ"_s, false},
    };
    return formats;
}

const FormatEntry& formatEntry(ExportFormat format) {
    for (const FormatEntry& entry : exportFormats()) {
        if (entry.format == format)
            return entry;
    }
    // A value that no entry has falls back to zachet JSON, so a reference can be returned in every
    // case.
    return exportFormats().first();
}

// The file's bytes in a format of questions, with the questions it could not hold.
struct WrittenQuestions {
    QByteArray bytes;
    // Left empty for zachet JSON, for which no skipped questions are reported.
    QList<SkippedQuestion> skipped;
};

WrittenQuestions writeQuestions(ExportFormat format, const QList<ArchivedTest>& tests) {
    // GIFT and the documents write this first test alone, so they rely on the combo box offering
    // them only for a single test. value(0) gives an empty test when the list is empty, where
    // at(0) would be out of bounds.
    const ArchivedTest one = tests.value(0);
    switch (format) {
    case ExportFormat::Gift: {
        const GiftText gift = writeGift(one.questions);
        return {gift.text.toUtf8(), gift.skipped};
    }
    case ExportFormat::MoodleXml: {
        QList<MoodleCategory> categories;
        for (const ArchivedTest& test : tests)
            categories.append({test.test.testName, test.questions});
        const MoodleXml moodle = writeMoodleXml(categories);
        return {moodle.xml, moodle.skipped};
    }
    case ExportFormat::Word:
    case ExportFormat::OpenDocument: {
        const QuestionDocument document = writeQuestionDocument(
            one.test.testName, one.questions,
            format == ExportFormat::Word ? DocumentFormat::Word : DocumentFormat::OpenDocument);
        return {document.bytes, document.skipped};
    }
    // Leaves the switch for the return below it. With no default branch, the compiler can warn
    // when a new format is not handled here.
    case ExportFormat::ZachetJson:
        break;
    }
    return {writeTestArchive(tests), {}};
}

QString testsCount(qsizetype count) {
    return countOf(count, Noun::Test);
}

QString questionsCount(qsizetype count) {
    return countOf(count, Noun::Question);
}

// A name for the suggested file: the characters a file system may refuse become "_".
QString fileNameOf(QString name) {
    static const QString refused = u"/\\:*?\"<>|"_s;
    for (QChar& c : name) {
        // White space is replaced as well: "Тест 1/2" becomes "Тест_1_2".
        if (refused.contains(c) || c.isSpace())
            c = u'_';
    }
    // Only a name with no characters gets the stand-by word; one of spaces has become underscores
    // by now.
    return name.isEmpty() ? u"тест"_s : name;
}

} // namespace

// The base class is initialised first, so the title reads `one` before it is moved into m_one.
// After that only m_one may be asked which kind of export this is.
ExportTests::ExportTests(std::optional<Test> one, QWidget* parent)
    : Screen(one ? u"Экспорт теста"_s : u"Экспорт всех тестов"_s, parent)
    , m_one(std::move(one))
    , m_choose(saveFileDialog()) {
    QToolButton* back = setBackButton();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(sideMargin, 12, sideMargin, 12);

    auto* about = new QLabel(body);
    about->setWordWrap(true);
    // Lets the keyboard reach the text, so that a screen reader can read it out; the status line
    // below does the same.
    about->setFocusPolicy(Qt::TabFocus);
    about->setText(m_one ? u"Тест «%1» с его вопросами — в один файл."_s.arg(m_one->testName)
                         : u"Все тесты сервера с их вопросами — в один файл. zachet JSON — "
                           u"резервная копия, которую можно импортировать на любой сервер; "
                           u"в Moodle XML у каждого теста своя категория."_s);
    about->setAccessibleName(about->text());
    column->addWidget(about);

    m_format = new QComboBox(body);
    m_format->setObjectName(u"exportFormat"_s);
    m_format->setAccessibleName(u"Формат файла"_s);
    for (const FormatEntry& entry : exportFormats()) {
        // Without a single test only the formats with `everyTest` are offered, which keeps
        // writeQuestions from dropping all tests but the first.
        if (m_one || entry.everyTest)
            m_format->addItem(entry.label, int(entry.format));
    }
    column->addWidget(m_format);

    m_save = new QPushButton(u"Сохранить в файл…"_s, body);
    m_save->setAccessibleName(u"Сохранить в файл…"_s);
    column->addWidget(m_save);
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(u"exportProgress"_s);
    m_progress->setAccessibleName(u"Получение вопросов"_s);
    m_progress->hide();
    column->addWidget(m_progress);
    m_status = new QLabel(body);
    m_status->setObjectName(u"exportStatus"_s);
    m_status->setWordWrap(true);
    m_status->setFocusPolicy(Qt::TabFocus);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    column->addWidget(m_status);
    column->addStretch(1);
    setBody(body);

    connect(m_save, &QPushButton::clicked, this,
            [this] { save(); }); // not awaited: it says its end
    QWidget::setTabOrder(back, about);
    // Focus given to the screen lands on the format box.
    setFocusProxy(m_format);
}

ExportTests::~ExportTests() = default;

void ExportTests::setFileChooser(FileChooser chooser) {
    m_choose = std::move(chooser);
}

void ExportTests::say(const QString& text, NoteKind kind) {
    showNote(m_status, text, kind);
}

QCoro::Task<> ExportTests::save() {
    if (m_saving)
        co_return;
    const auto format = ExportFormat(m_format->currentData().toInt());
    const FormatEntry& chosen = formatEntry(format);
    const QString& suffix = chosen.suffix;
    const QString name = m_one ? fileNameOf(m_one->tableName) : u"тесты_zachet"_s;
    const QString dialogTitle = m_one ? u"Экспорт теста"_s : u"Экспорт всех тестов"_s;
    QString path = m_choose(this, dialogTitle, inDocuments(name + u'.' + suffix), chosen.filter);
    // The dialog was cancelled: nothing has been changed yet, so the screen stays as it was.
    if (path.isEmpty())
        co_return;
    // A bare name gets the format's suffix, "тест" becoming "тест.docx" for Word; a name that has
    // a suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + suffix;
    // The combo box stays enabled while the questions are fetched, so write() must go by the
    // choice kept here and not by what the box shows by then.
    m_target = {int(format), path};

    const QPointer<ExportTests> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    m_saving = true;
    m_save->setEnabled(false);
    m_status->hide();

    if (m_one) {
        read({*m_one});
        co_return;
    }
    bool fetched = true;
    try {
        co_await logic.getTopTestData();
    } catch (const std::exception&) {
        // Only a local is touched here: the screen may be gone after a failed fetch too, and the
        // check of `self` below covers both outcomes before any member is used.
        fetched = false; // logged by AppLogic
    }
    if (!self)
        co_return;
    if (!fetched) {
        done(u"Не удалось получить список тестов: файл не записан."_s);
        co_return;
    }
    // A list that stopped part-way would make a backup that lacks tests and says nothing.
    if (!logic.testListWhole()) {
        done(u"Список тестов получен с сервера не целиком: файл не записан."_s);
        co_return;
    }
    read(logic.testList());
}

// The questions are read by a job of AppLogic's, which this screen follows while it is open.
void ExportTests::read(const QList<Test>& tests) {
    if (tests.isEmpty()) {
        write({}); // a job of no step would be done before it could be followed
        return;
    }
    // One unit a test. The range is never 0 to 0, which would turn the bar into a busy indicator,
    // because an empty list has returned above.
    m_progress->setRange(0, int(tests.size()));
    m_progress->setValue(0);
    m_progress->show();
    SequenceJob* job = appLogic->startJob(planTestsRead(tests));
    // `this` is the context of each connection, so they end with the screen and no handler runs on
    // a destroyed one.
    connect(job, &SequenceJob::progressed, this,
            [this, job] { m_progress->setValue(int(job->plan().current)); });
    connect(job, &SequenceJob::failed, this, [this, job] {
        const SequencePlan& plan = job->plan();
        // When the job fails, `current` is taken as the index of the step that failed, which names
        // the test in the message.
        const QString test = plan.steps.at(std::size_t(plan.current)).test.testName;
        done(u"Не удалось получить вопросы теста «%1»: файл не записан."_s.arg(test));
    });
    connect(job, &SequenceJob::finished, this, [this, job] {
        QList<ArchivedTest> archived;
        // The tests keep the order of the plan's steps. A step that holds no questions still gives
        // its test, with an empty list.
        for (const SequenceStep& step : job->plan().steps)
            archived.append({step.test, step.questions.value_or(QList<NewQuestion>{})});
        write(archived);
    });
}

void ExportTests::done(const QString& text, NoteKind kind) {
    m_saving = false;
    m_save->setEnabled(true);
    m_progress->hide();
    say(text, kind);
}

// Runs once all questions are there. The conversion comes before the saving, so the file is
// written in one go from finished bytes.
void ExportTests::write(const QList<ArchivedTest>& archived) {
    const auto format = ExportFormat(m_target.format);
    const FormatEntry& chosen = formatEntry(format);
    const QString shown = QDir::toNativeSeparators(QFileInfo(m_target.path).absoluteFilePath());
    qsizetype questionTotal = 0;
    for (const ArchivedTest& entry : archived)
        questionTotal += entry.questions.size();
    const WrittenQuestions written = writeQuestions(format, archived);
    QStringList notes;
    // The note counts what is really in the file: of 20 questions with 2 skipped it says 18. This
    // needs the writers to list each lost question once.
    questionTotal -= written.skipped.size();
    for (const SkippedQuestion& skipped : written.skipped)
        notes.append(u"Не записан в %1 (его сохранит zachet JSON): «%2» — %3."_s.arg(
            chosen.inFile, skipped.question, skipped.reason));
    // When saving fails, the notes on skipped questions are dropped with the rest, as there is no
    // file for them to describe.
    if (!saveFileWhole(m_target.path, written.bytes)) {
        done(u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(shown));
        return;
    }
    // The number of tests is left out where it could only be one: a single test in a format other
    // than zachet JSON.
    const QString what = format == ExportFormat::ZachetJson || !m_one
                             ? testsCount(archived.size()) + u", "_s + questionsCount(questionTotal)
                             : questionsCount(questionTotal);
    // The success line goes first, so exactly one note means that nothing was skipped, and done()
    // below shows a confirmation only then.
    notes.prepend(u"Файл «%1» сохранён: %2."_s.arg(shown, what));
    // A question the format could not hold stays said: it is not in the file.
    done(notes.join(u'\n'), notes.size() == 1 ? NoteKind::Confirmation : NoteKind::Problem);
}
