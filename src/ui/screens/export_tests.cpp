#include "screens/export_tests.h"

#include "bloc.h"
#include "bulk_formats.h"
#include "recovery.h"
#include "russian_plural.h"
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

enum class ExportFormat { ZachetJson, Gift };

QString testsCount(qsizetype count) {
    return russianCount(count, u"тест"_s, u"теста"_s, u"тестов"_s);
}

QString questionsCount(qsizetype count) {
    return russianCount(count, u"вопрос"_s, u"вопроса"_s, u"вопросов"_s);
}

// A name for the suggested file: the characters a file system may refuse become "_".
QString fileNameOf(QString name) {
    static const QString refused = u"/\\:*?\"<>|"_s;
    for (QChar& c : name) {
        if (refused.contains(c) || c.isSpace())
            c = u'_';
    }
    return name.isEmpty() ? u"тест"_s : name;
}

} // namespace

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
    about->setFocusPolicy(Qt::TabFocus);
    about->setText(m_one ? u"Тест «%1» с его вопросами — в один файл."_s.arg(m_one->testName)
                         : u"Все тесты сервера с их вопросами — в один файл zachet JSON: "
                           u"резервная копия, которую можно импортировать на любой сервер."_s);
    about->setAccessibleName(about->text());
    column->addWidget(about);

    m_format = new QComboBox(body);
    m_format->setObjectName(u"exportFormat"_s);
    m_format->setAccessibleName(u"Формат файла"_s);
    m_format->addItem(u"zachet JSON"_s, int(ExportFormat::ZachetJson));
    if (m_one)
        m_format->addItem(u"GIFT (только вопросы)"_s, int(ExportFormat::Gift));
    m_format->setEnabled(m_one.has_value());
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
    setFocusProxy(m_one ? static_cast<QWidget*>(m_format) : m_save);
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
    const QString suffix = format == ExportFormat::Gift ? u"gift"_s : u"json"_s;
    const QString name = m_one ? fileNameOf(m_one->tableName) : u"тесты_zachet"_s;
    const QString dialogTitle = m_one ? u"Экспорт теста"_s : u"Экспорт всех тестов"_s;
    QString path = m_choose(this, dialogTitle, inDocuments(name + u'.' + suffix),
                            format == ExportFormat::Gift ? u"Вопросы GIFT (*.gift *.txt)"_s
                                                         : u"Тесты zachet JSON (*.json)"_s);
    if (path.isEmpty())
        co_return;
    if (QFileInfo(path).suffix().isEmpty())
        path += u'.' + suffix;
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());

    const QPointer<ExportTests> self(this);
    // The one AppLogic outlives every screen, so it may be used after this one is gone.
    AppLogic& logic = *appLogic;
    m_saving = true;
    m_save->setEnabled(false);
    m_status->hide();

    QList<Test> tests;
    bool fetched = true;
    if (m_one) {
        tests = {*m_one};
    } else {
        try {
            co_await logic.getTopTestData();
        } catch (const std::exception&) {
            fetched = false; // logged by AppLogic
        }
        if (!self)
            co_return;
        // A list that stopped part-way would make a backup that lacks tests and says nothing.
        if (fetched && !logic.testListWhole()) {
            self->m_saving = false;
            self->m_save->setEnabled(true);
            self->say(u"Список тестов получен с сервера не целиком: файл не записан."_s);
            co_return;
        }
        tests = logic.testList();
    }
    QList<ArchivedTest> archived;
    QString failedTest;
    if (fetched) {
        self->m_progress->setRange(0, int(tests.size()));
        self->m_progress->setValue(0);
        self->m_progress->show();
        for (const Test& test : std::as_const(tests)) {
            QList<Question> questions;
            try {
                questions = co_await logic.getTestQuestions(test.tableName);
            } catch (const std::exception&) {
                failedTest = test.testName; // logged by AppLogic
            }
            if (!self)
                co_return;
            if (!failedTest.isNull())
                break;
            ArchivedTest entry{test, {}};
            for (const Question& question : std::as_const(questions))
                entry.questions.append(resent(question));
            archived.append(std::move(entry));
            self->m_progress->setValue(int(archived.size()));
        }
    }
    self->m_saving = false;
    self->m_save->setEnabled(true);
    self->m_progress->hide();
    if (!fetched) {
        self->say(u"Не удалось получить список тестов: файл не записан."_s);
        co_return;
    }
    if (!failedTest.isNull()) {
        self->say(u"Не удалось получить вопросы теста «%1»: файл не записан."_s.arg(failedTest));
        co_return;
    }

    qsizetype questionTotal = 0;
    for (const ArchivedTest& entry : std::as_const(archived))
        questionTotal += entry.questions.size();
    QByteArray bytes;
    QStringList notes;
    if (format == ExportFormat::Gift) {
        const GiftText gift = writeGift(archived.value(0).questions);
        bytes = gift.text.toUtf8();
        questionTotal -= gift.skipped.size();
        for (const SkippedQuestion& skipped : gift.skipped)
            notes.append(u"Не записан в GIFT (его сохранит zachet JSON): «%1» — %2."_s.arg(
                skipped.question, skipped.reason));
    } else {
        bytes = writeTestArchive(archived);
    }
    if (!saveFileWhole(path, bytes)) {
        self->say(u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(shown));
        co_return;
    }
    const QString what = format == ExportFormat::Gift ? questionsCount(questionTotal)
                                                      : testsCount(archived.size()) + u", "_s +
                                                            questionsCount(questionTotal);
    notes.prepend(u"Файл «%1» сохранён: %2."_s.arg(shown, what));
    // A question GIFT could not hold stays said: it is not in the file.
    self->say(notes.join(u'\n'), notes.size() == 1 ? NoteKind::Confirmation : NoteKind::Problem);
}
