// The screen that prints a test in variants, with its answer sheets and keys.
#include "print/print_test.h"

#include "accessibility.h"
#include "bloc.h"
#include "paper_test.h"
#include "print/test_paper.h"
#include "russian_plural.h"
#include "undo_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Lets a teacher choose the variants and papers of a test, then previews them or saves them as a
// PDF. The constructor builds the form, and attach starts fetching the questions if none were
// given. Until they arrive both buttons are disabled, and print and savePdf check that state
// themselves. Both read the form through request and pass on a painter that holds its own copies
// of the data. Outcomes appear in the status line through say.
constexpr int sideMargin = 13;

// The accessible name leaves out the bracketed hint: «&Лист теста (вопросы для учеников)» gives
// «&Лист теста». Without a bracket indexOf gives -1, for which left() returns the whole text. The
// ampersand is removed later, in the constructor.
QCheckBox* partBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setAccessibleName(text.left(text.indexOf(u" (")));
    box->setChecked(true);
    return box;
}

// The keys are only shown in the tooltip here; the constructor's actions make them work.
QPushButton* button(const QString& text, const QKeySequence& keys, QWidget* parent) {
    auto* pressed = new QPushButton(text, parent);
    pressed->setAccessibleName(text);
    pressed->setToolTip(withKeys(text, keys));
    return pressed;
}

} // namespace

PrintTest::PrintTest(Test test, std::optional<QList<Question>> questions, QWidget* parent)
    : Screen(u"Печать теста"_s, parent)
    , m_test(std::move(test))
    , m_questions(std::move(questions))
    , m_choose(saveFileDialog())
    , m_preview(previewPaper) {
    QToolButton* back = setBackButton();
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(sideMargin, 12, sideMargin, 12);

    auto* about =
        new QLabel(u"Тест «%1», класс %2."_s.arg(m_test.testName, m_test.classNumber), body);
    about->setWordWrap(true);
    // A label takes no focus by default; this lets the keyboard and a screen reader reach the
    // text.
    about->setFocusPolicy(Qt::TabFocus);
    about->setAccessibleName(about->text());
    column->addWidget(about);

    auto* form = new QFormLayout;
    m_variants = new QSpinBox(body);
    m_variants->setObjectName(u"paperVariants"_s);
    // A spin box starts at 0, so this range also makes 1 the initial value.
    m_variants->setRange(1, maxPaperVariants);
    m_variants->setAccessibleName(u"Вариантов"_s);
    m_variants->setAccessibleDescription(
        u"Каждый вариант со своим порядком вопросов и ответов и своим ключом"_s);
    form->addRow(u"&Вариантов:"_s, m_variants);
    column->addLayout(form);

    m_sheets = partBox(u"&Лист теста (вопросы для учеников)"_s, body);
    m_answerSheets = partBox(u"&Бланк ответов"_s, body);
    m_keys = partBox(u"&Ключ ответов (для учителя)"_s, body);
    for (QCheckBox* box : {m_sheets, m_answerSheets, m_keys}) {
        box->setAccessibleName(box->accessibleName().remove(u'&'));
        column->addWidget(box);
    }

    m_print = button(u"Печать…"_s, QKeySequence(Qt::CTRL | Qt::Key_P), body);
    m_pdf = button(u"Сохранить в PDF…"_s, QKeySequence(Qt::CTRL | Qt::Key_S), body);
    column->addWidget(m_print);
    column->addWidget(m_pdf);
    m_status = new QLabel(body);
    m_status->setObjectName(u"printStatus"_s);
    m_status->setWordWrap(true);
    m_status->setFocusPolicy(Qt::TabFocus);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    column->addWidget(m_status);
    column->addStretch(1);
    setBody(body);

    connect(m_print, &QPushButton::clicked, this, &PrintTest::print);
    connect(m_pdf, &QPushButton::clicked, this, &PrintTest::savePdf);
    // The keys belong to the screen, so they work wherever its focus is.
    const auto shortcut = [this](const QKeySequence& keys, void (PrintTest::*run)()) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        // Limits the keys to times when the focus is on this screen or a widget inside it.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_P), &PrintTest::print);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), &PrintTest::savePdf);
    QWidget::setTabOrder(back, about);
    setFocusProxy(m_variants);
    // An empty list of questions still counts as given; only an absent one leaves the buttons
    // disabled.
    setReady(m_questions.has_value());
}

PrintTest::~PrintTest() = default;

// The base class goes first, because fetchQuestions uses appLogic at once.
void PrintTest::attach(AppLogic& shared) {
    Screen::attach(shared);
    if (!m_questions)
        fetchQuestions(); // not awaited: it says its end
}

void PrintTest::setFileChooser(FileChooser chooser) {
    m_choose = std::move(chooser);
}

void PrintTest::setPreview(PaperPreview preview) {
    m_preview = std::move(preview);
}

TestPaperRequest PrintTest::request() const {
    return {.variants = m_variants->value(),
            .sheets = m_sheets->isChecked(),
            .answerSheets = m_answerSheets->isChecked(),
            .keys = m_keys->isChecked()};
}

// The screen may be destroyed while the request is awaited, so after it members are reached only
// through `self`, once it is known not to be null. On failure m_questions stays absent and the
// buttons stay disabled.
QCoro::Task<> PrintTest::fetchQuestions() {
    const QPointer<PrintTest> self(this);
    // Said as a problem, the default kind, so that the note does not time out during a long load.
    say(u"Загрузка вопросов…"_s);
    try {
        QList<Question> questions = co_await appLogic->getTestQuestions(m_test.tableName);
        if (!self)
            co_return;
        self->m_questions = std::move(questions);
        self->m_status->hide();
        self->setReady(true);
    } catch (const std::exception&) {
        if (self) // logged by AppLogic
            self->say(u"Не удалось получить вопросы теста: печатать нечего."_s);
    }
}

void PrintTest::setReady(bool ready) {
    m_print->setEnabled(ready);
    m_pdf->setEnabled(ready);
}

// Captures copies of the test, the questions and the current choices, so the preview can paint
// repeatedly and a later change to the form does not alter the document.
PaperPainter PrintTest::painter() const {
    return [test = m_test, questions = m_questions.value_or(QList<Question>()),
            request = request()](QPagedPaintDevice& device) {
        paintTestPaper(device, test, questions, request);
    };
}

QString PrintTest::title() const {
    return u"Тест «%1»"_s.arg(m_test.testName);
}

void PrintTest::say(const QString& text, NoteKind kind) {
    showNote(m_status, text, kind);
}

void PrintTest::print() {
    // The shortcut's action stays enabled when the button is not, so Ctrl+P can arrive before the
    // questions do.
    if (!m_print->isEnabled())
        return;
    const TestPaperRequest asked = request();
    if (!asked.sheets && !asked.answerSheets && !asked.keys) {
        say(u"Отметьте, что печатать: лист теста, бланк ответов или ключ."_s);
        return;
    }
    m_preview(this, title(), painter());
}

void PrintTest::savePdf() {
    if (!m_pdf->isEnabled())
        return;
    // Read before the file dialog opens, so the count in the confirmation is the one that was
    // asked for.
    const TestPaperRequest asked = request();
    if (!asked.sheets && !asked.answerSheets && !asked.keys) {
        say(u"Отметьте, что сохранить: лист теста, бланк ответов или ключ."_s);
        return;
    }
    const auto saved =
        savePaperPdfAs(this, m_choose, u"Сохранить в PDF"_s,
                       fileNameOf(m_test.testName, u"тест"_s) + u".pdf"_s, title(), painter());
    // A cancelled dialog gives no value and changes no note. A saved file is confirmed for a
    // while; a failure stays on screen until the next note.
    if (saved && saved->written)
        say(u"Файл «%1» сохранён: %2."_s.arg(saved->shownPath,
                                             countOf(asked.variants, Noun::Variant)),
            NoteKind::Confirmation);
    else if (saved)
        say(unwrittenPdfText(*saved));
}
