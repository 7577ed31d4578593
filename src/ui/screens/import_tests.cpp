/*
 * Brings tests from an archive file onto the server through a background job. openFile reads the
 * file, fetches the server's test list and fills m_entries; showPreview turns each entry into
 * rows, adding a field for a new id where the id is taken, and ends in checkIds, which decides
 * whether the import button may be pressed. run then sets m_started, which closes the screen to
 * further files, and hands the plan to the job. From there the job's signals drive showProgress,
 * stopped and done, and a press after a stop starts the same job again.
 */
#include "screens/import_tests.h"

#include "bloc.h"
#include "recovery.h"
#include "russian_plural.h"
#include "sequence_job.h"
#include "screens/import_page.h"
#include "undo_bar.h"

#include <QDir>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The label takes Tab focus so that its text can be reached from the keyboard. Its accessible name
// is set by hand and does not follow later text changes, so change the text through setLine.
QLabel* line(const QString& objectName, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::TabFocus);
    label->setAccessibleName(text);
    return label;
}

void setLine(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

QString questionsCount(qsizetype count) {
    return countOf(count, Noun::Question);
}

} // namespace

ImportTests::ImportTests(QWidget* parent)
    : Screen(u"Импорт тестов"_s, parent)
    , m_choose(openFileDialog()) {
    QToolButton* back = setBackButton();
    ImportPage page = beginImportPage(this, 12);
    QWidget* content = page.content;
    QVBoxLayout* lines = page.lines;
    m_open = new QPushButton(u"Открыть файл…"_s, content);
    m_open->setAccessibleName(u"Открыть файл…"_s);
    lines->addWidget(m_open);
    m_message = line(u"importMessage"_s, {}, content);
    m_message->hide();
    lines->addWidget(m_message);
    addPreviewAndBar(page, u"Импорт тестов"_s);
    m_preview = page.preview;
    m_previewLines = page.previewLines;
    m_progress = page.progress;
    m_progressText = line(u"importProgressText"_s, {}, page.body);
    m_progressText->hide();
    page.bottom->addWidget(m_progressText);
    m_import = new QPushButton(u"Импортировать"_s, page.body);
    m_import->setObjectName(u"importTests"_s);
    m_import->setAccessibleName(u"Импортировать"_s);
    // Stays off until checkIds finds at least one entry and no problem with the ids.
    m_import->setEnabled(false);
    page.bottom->addWidget(m_import);
    setBody(page.body);

    connect(m_open, &QPushButton::clicked, this, [this] { openFile(); }); // not awaited
    connect(m_import, &QPushButton::clicked, this, &ImportTests::run);
    QWidget::setTabOrder(back, m_open);
    setFocusProxy(m_open);
}

ImportTests::~ImportTests() = default;

void ImportTests::setFileChooser(FileChooser chooser) {
    m_choose = std::move(chooser);
}

// A message that is not a failure gets an empty style sheet, which clears the red left by an
// earlier one.
void ImportTests::say(const QString& text, bool failure) {
    setLine(m_message, text);
    m_message->setStyleSheet(failure ? u"color: #c62828;"_s : QString());
    m_message->show();
    announce(m_message);
}

QCoro::Task<> ImportTests::openFile() {
    if (m_started)
        co_return;
    const QString path = m_choose(this, u"Импорт тестов"_s, inDocuments({}),
                                  u"Тесты zachet JSON (*.json);;Все файлы (*)"_s);
    // A cancelled dialog returns before anything is cleared, so the preview already on show stays
    // usable.
    if (path.isEmpty())
        co_return;
    // The screen may be closed while the server is being asked. After the wait its members are
    // reached only through this pointer, once it has been tested.
    const QPointer<ImportTests> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    // The old entries go before the new file is read: showPreview then ends in checkIds, which
    // turns the import button off for an empty list. Whichever check below fails, nothing of the
    // earlier file can be imported.
    m_entries.clear();
    showPreview({});
    const std::optional<QByteArray> bytes = readFileWhole(path);
    if (!bytes) {
        say(u"Не удалось прочитать файл «%1»."_s.arg(QDir::toNativeSeparators(path)), true);
        co_return;
    }
    TestArchiveReading reading = readTestArchive(*bytes);
    if (!reading.error.isEmpty()) {
        say(reading.error, true);
        co_return;
    }
    // The ids to keep clear of are the server's as it answers now.
    bool listed = true;
    try {
        co_await logic.getTopTestData();
    } catch (const std::exception&) {
        listed = false; // logged by AppLogic
    }
    if (!self)
        co_return;
    // A list that arrived but is not whole is refused just like a failed request, since a clash
    // with an unlisted id would go unnoticed.
    if (!listed || !logic.testListWhole()) {
        self->say(listed ? u"Список тестов получен с сервера не целиком, и id не проверить. "
                           u"Откройте файл ещё раз."_s
                         : u"Не удалось получить список тестов с сервера, чтобы проверить id. "
                           u"Откройте файл ещё раз."_s,
                  true);
        co_return;
    }
    for (ArchivedTest& archived : reading.tests)
        self->m_entries.append({std::move(archived), nullptr, nullptr});
    self->m_message->hide();
    self->showPreview(logic.testList());
}

// Called with an empty list it only wipes the preview, as m_entries has been cleared by then.
// Otherwise it expects fresh entries whose clash and newId are still null.
void ImportTests::showPreview(const QList<Test>& onServer) {
    clearPreview(m_previewLines);
    m_serverIds.clear();
    for (const Test& test : onServer)
        m_serverIds.append(test.tableName);
    // Suggested ids keep clear of the server's and of the file's own.
    QList<Test> taken = onServer;
    for (const Entry& entry : std::as_const(m_entries))
        taken.append(entry.archived.test);
    QSet<QString> seen;
    for (Entry& entry : m_entries) {
        const Test& test = entry.archived.test;
        // The three texts go into one arg call, which replaces the markers in a single pass, so a
        // «%2» inside a test's name is not mistaken for a marker.
        m_previewLines->addWidget(
            line(u"importTest"_s,
                 u"«%1» (id «%2»): %3"_s.arg(test.testName, test.tableName,
                                             questionsCount(entry.archived.questions.size())),
                 m_preview));
        // Only the later of two equal ids in the file gets a field. With ids a and a, and neither
        // on the server, the first test keeps a and the second is offered another.
        const bool clashes = m_serverIds.contains(test.tableName) || seen.contains(test.tableName);
        seen.insert(test.tableName);
        if (!clashes)
            continue;
        entry.clash = line(u"idClash"_s, {}, m_preview);
        entry.clash->setStyleSheet(u"color: #b26a00;"_s);
        m_previewLines->addWidget(entry.clash);
        entry.newId = new QLineEdit(m_preview);
        entry.newId->setObjectName(u"newId"_s);
        entry.newId->setAccessibleName(u"Новый id для теста «%1»"_s.arg(test.testName));
        const QString suggested = freeCopyTableName(test, taken);
        entry.newId->setText(suggested);
        // Each suggestion counts as taken for the entries after it, so two clashing tests are not
        // offered the same id.
        taken.append(Test{.tableName = suggested});
        m_previewLines->addWidget(entry.newId);
        // Connected after the suggestion is set, so checkIds does not run while the later entries
        // still lack their widgets.
        connect(entry.newId, &QLineEdit::textChanged, this, &ImportTests::checkIds);
    }
    if (!m_entries.isEmpty()) {
        qsizetype questions = 0;
        for (const Entry& entry : std::as_const(m_entries))
            questions += entry.archived.questions.size();
        m_previewLines->insertWidget(
            0, line(u"importSummary"_s,
                    u"В файле: %1, %2"_s.arg(countOf(m_entries.size(), Noun::Test),
                                             questionsCount(questions)),
                    m_preview));
    }
    // The clash labels are still blank at this point; this call writes their texts and sets the
    // button.
    checkIds();
}

// The id the entry would be imported under, with spaces around a typed one dropped. Both checkIds
// and run take it from here, so the id sent is the id that was checked.
QString ImportTests::idOf(qsizetype entry) const {
    const Entry& e = m_entries.at(entry);
    return e.newId ? e.newId->text().trimmed() : e.archived.test.tableName;
}

// Runs again on every edit of an id field. All ids are counted first, because one edit can create
// or resolve a clash with another entry. The first problem found is the one shown, and an entry
// without a clash label still holds the button back.
void ImportTests::checkIds() {
    bool sound = !m_entries.isEmpty();
    // Two tests of the file under one id are both marked, whichever of them comes first.
    QHash<QString, int> uses;
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        ++uses[idOf(i)];
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const QString id = idOf(i);
        const Entry& entry = m_entries.at(i);
        QString problem;
        if (id.isEmpty())
            problem = u"Введите id теста"_s;
        else if (m_serverIds.contains(id))
            problem = u"Тест с id «%1» уже есть на сервере: введите другой id"_s.arg(id);
        else if (uses.value(id) > 1)
            problem = u"id «%1» в файле уже у другого теста: введите другой id"_s.arg(id);
        if (entry.clash) {
            const QString taken = entry.archived.test.tableName;
            setLine(entry.clash, problem.isEmpty()
                                     ? u"id «%1» уже занят; тест получит id «%2»"_s.arg(taken, id)
                                     : problem);
        }
        if (!problem.isEmpty())
            sound = false;
    }
    m_import->setEnabled(sound && !m_started);
}

void ImportTests::showProgress() {
    if (!m_job)
        return;
    const SequencePlan& plan = m_job->plan();
    const SequenceProgress progress = m_job->progress();
    m_progress->setRange(0, int(progress.total));
    m_progress->setValue(int(progress.done));
    m_progress->show();
    QString text = u"Готово"_s;
    if (plan.current < qsizetype(plan.steps.size())) {
        qsizetype test = 0;
        // The test's number is the count of PostTest steps up to and including the current one.
        // For the steps test, questions, test, questions with current at 2, those at 0 and 2 give
        // test 2.
        for (qsizetype i = 0; i <= plan.current; ++i)
            test += plan.steps.at(std::size_t(i)).kind == SequenceStep::Kind::PostTest;
        text = u"тест %1 из %2"_s.arg(test).arg(m_entries.size());
        const SequenceStep& step = plan.steps.at(std::size_t(plan.current));
        if (step.kind == SequenceStep::Kind::PostQuestions && step.questions) {
            const qsizetype questions = step.questions->size();
            // present + 1 is the question now being sent. The cap matters once all are there: with
            // 3 of 3 present it shows 3, not 4.
            text += u", вопрос %1 из %2"_s.arg(std::min(step.present + 1, questions))
                        .arg(questions);
        }
    }
    setLine(m_progressText, text);
    m_progressText->show();
}

// Serves both the first press and «Продолжить». While the job exists it is started again with its
// own plan, and the entries are not read a second time.
void ImportTests::run() {
    if (m_job) {
        m_import->setEnabled(false);
        m_message->hide();
        m_job->start();
        return;
    }
    if (m_entries.isEmpty())
        return;
    // Never reset: openFile returns at once from now on, and checkIds can no longer enable the
    // button.
    m_started = true;
    QList<ImportedTest> tests;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Test test = m_entries.at(i).archived.test;
        test.tableName = idOf(i);
        tests.append({test, m_entries.at(i).archived.questions});
    }
    m_open->setEnabled(false);
    // The plan already carries copies of the ids, so a later edit here would change the preview
    // but not what is sent.
    for (Entry& entry : m_entries) {
        if (entry.newId)
            entry.newId->setReadOnly(true);
    }
    m_import->setEnabled(false);
    m_message->hide();
    m_job = appLogic->startJob(planTestsImport(tests));
    connect(m_job, &SequenceJob::progressed, this, &ImportTests::showProgress);
    connect(m_job, &SequenceJob::failed, this, &ImportTests::stopped);
    connect(m_job, &SequenceJob::finished, this, &ImportTests::done);
    // Shows the starting state without waiting for the first signal. It has to come before
    // announce, which reads the text it sets.
    showProgress();
    announce(this, u"Импорт: "_s + m_progressText->text());
}

// The message puts a full stop after the reason, so why is expected without one.
void ImportTests::stopped(const QString& why) {
    m_import->setText(u"Продолжить"_s);
    m_import->setAccessibleName(u"Продолжить"_s);
    m_import->setEnabled(true);
    say(u"Импорт остановлен. %1. Нажмите «Продолжить», чтобы продолжить с этого места."_s.arg(why),
        true);
}

// Hides the button, while m_open stays disabled from run, so the finished screen offers no second
// import.
void ImportTests::done() {
    qsizetype questions = 0;
    for (const Entry& entry : std::as_const(m_entries))
        questions += entry.archived.questions.size();
    m_import->hide();
    setLine(m_progressText, u"Готово"_s);
    say(u"Импортировано: %1, %2."_s.arg(countOf(m_entries.size(), Noun::Test),
                                        questionsCount(questions)),
        false);
}
