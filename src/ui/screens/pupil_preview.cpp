// The pupil's view of a test, checked against its key on the spot.
#include "screens/pupil_preview.h"

#include "paper_test.h"
#include "question_types.h"
#include "russian_plural.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The first entry of each right-hand list: nothing picked yet.
const QString notPicked = u"—"_s;

// Plain text is set because a question's words may hold characters such as "<b>", which QLabel
// would otherwise be free to take as markup.
QLabel* wrapped(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Up to ten significant digits with no trailing zeros and a decimal comma, whatever the system's
// locale: 2.5 gives «2,5» and 3.0 gives «3».
QString number(double value) {
    return QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'g', 10);
}

// A list text without the empty item a field the question does not use arrives as.
QStringList used(const QStringList& items) {
    // Every empty item goes and the rest close up, so positions shift: ("", "Рим") becomes
    // ("Рим"). Lists that are matched to each other by position must therefore not pass through
    // here before they are paired.
    QStringList kept = items;
    kept.removeAll(QString());
    return kept;
}

} // namespace

// Takes its own copy of the test and the questions, builds the frame that stays (position, scroll
// area, verdict, two buttons) and leaves what changes to showQuestion() and showResult(), which
// fill the scroll area anew.
PupilPreview::PupilPreview(Test test, QList<Question> questions, QWidget* parent)
    : Screen(u"Просмотр как ученик"_s, parent)
    , m_test(std::move(test))
    , m_questions(std::move(questions)) {
    setBackButton();
    // One slot for each question, at the same index as in m_questions. A slot stays empty until
    // check() or next() stores an answer there.
    m_answers.resize(m_questions.size());

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    m_position = wrapped({}, u"previewPosition"_s, body);
    column->addWidget(m_position);

    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself out of the Tab order, so that Tab stops at the inputs inside it
    // and not at their frame.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_scroll, 1);

    m_verdict = wrapped({}, u"previewVerdict"_s, body);
    m_verdict->hide();
    column->addWidget(m_verdict);

    auto* buttons = new QHBoxLayout;
    m_check = new QPushButton(u"Проверить"_s, body);
    m_check->setAccessibleName(u"Проверить"_s);
    connect(m_check, &QPushButton::clicked, this, &PupilPreview::check);
    buttons->addWidget(m_check);
    m_next = new QPushButton(u"Далее"_s, body);
    m_next->setAccessibleName(u"Далее"_s);
    connect(m_next, &QPushButton::clicked, this, &PupilPreview::next);
    buttons->addWidget(m_next);
    column->addLayout(buttons);
    setBody(body);

    // With no questions there is no index 0 to show, and showQuestion() would read past the end of
    // the list.
    if (m_questions.isEmpty())
        showResult();
    else
        showQuestion(0);
}

PupilPreview::~PupilPreview() = default;

// Both kinds of page start here. The focus proxy, m_options, m_pairs and m_typed point into the
// old page, so they are let go before setWidget() deletes it; pageAnswer() also relies on only the
// current page's inputs being listed.
void PupilPreview::clearPage() {
    setFocusProxy(nullptr);
    m_options.clear();
    m_pairs.clear();
    m_typed = nullptr;
    // A page of its own for each question: the scroll area deletes the one it held.
    m_page = new QWidget(m_scroll);
    m_lines = new QVBoxLayout(m_page);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidget(m_page);
}

// Sets the text on show and the accessible name together so that they cannot differ, and makes the
// label visible, which is how the verdict, hidden for each new question, comes back in check().
void PupilPreview::say(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
    label->show();
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// Builds the page for a valid index and returns the verdict and the buttons to the state before
// checking. The inputs it records in m_options, m_pairs or m_typed are what pageAnswer() reads
// later.
void PupilPreview::showQuestion(qsizetype index) {
    m_index = index;
    clearPage();
    const Question& question = m_questions.at(index);
    say(m_position, u"Вопрос %1 из %2"_s.arg(index + 1).arg(m_questions.size()));
    m_lines->addWidget(wrapped(question.question, u"previewQuestion"_s, m_page));
    m_lines->addWidget(wrapped(scoreText(question.score), u"previewScore"_s, m_page));

    QWidget* first = nullptr;
    const QuestionType* type = questionTypeOf(question.type);
    // A type that questionTypeOf() does not know is shown with an input for a free answer, so that
    // the page still has something to fill in.
    switch (type ? type->kind : QuestionKind::FreeAnswer) {
    case QuestionKind::Choice: {
        // One correct option is one choice; several, ticks.
        const bool single = used(question.correctAnswer).size() == 1;
        auto* group = new QButtonGroup(m_page);
        // A key of ("Рим", "") counts as one correct option and gives radio buttons that exclude
        // each other; two correct options give ticks that can be set together. A key with none
        // gives ticks too.
        group->setExclusive(single);
        for (const QString& option : used(question.answers)) {
            QAbstractButton* button =
                single ? static_cast<QAbstractButton*>(new QRadioButton(option, m_page))
                       : new QCheckBox(option, m_page);
            button->setAccessibleName(option);
            group->addButton(button);
            m_options.append(button);
            m_lines->addWidget(button);
        }
        // value(0) is null when there are no options, and the focus then falls to «Проверить» at
        // the end of this method.
        first = m_options.value(0);
        break;
    }
    case QuestionKind::Matching: {
        // The right-hand list comes from comparableTo, or from the key itself when comparableTo
        // has nothing but empty items.
        const QStringList right =
            used(question.comparableTo).isEmpty() ? question.correctAnswer : question.comparableTo;
        // The left column is not passed through used(): a list is made for each item, so
        // m_pairs.at(i) belongs to comparable.at(i), the same place by which check() finds the
        // correct pair.
        for (const QString& left : question.comparable) {
            auto* row = new QHBoxLayout;
            auto* label = wrapped(left, u"previewLeft"_s, m_page);
            row->addWidget(label, 1);
            auto* pick = new QComboBox(m_page);
            pick->setAccessibleName(u"Пара для «%1»"_s.arg(left));
            // Must stay the first entry, since pageAnswer() takes index 0 as nothing picked.
            pick->addItem(notPicked);
            pick->addItems(used(right));
            label->setBuddy(pick);
            row->addWidget(pick, 1);
            m_pairs.append(pick);
            m_lines->addLayout(row);
        }
        first = m_pairs.value(0);
        break;
    }
    case QuestionKind::FreeAnswer:
        m_typed = new QLineEdit(m_page);
        m_typed->setAccessibleName(u"Ответ"_s);
        m_typed->setPlaceholderText(u"Ваш ответ"_s);
        // Enter in the field acts as a press of the button, and click() does nothing while the
        // button is disabled.
        connect(m_typed, &QLineEdit::returnPressed, m_check, &QPushButton::click);
        m_lines->addWidget(m_typed);
        first = m_typed;
        break;
    }
    m_lines->addStretch(1);
    // Tab goes through the page's inputs, then to «Проверить» and «Далее».
    QWidget* previous = nullptr;
    // Children come in the order they were created, which is the order on the page. The rows of a
    // matching are layouts, not widgets, so their lists are direct children of the page as well.
    for (QWidget* input : m_page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Shown now rather than when the layout gets to it, so that the first can take the focus.
        input->show();
        // Labels take no Tab focus and are passed over; only the inputs are chained.
        if (input->focusPolicy() & Qt::TabFocus) {
            if (previous)
                setTabOrder(previous, input);
            previous = input;
        }
    }
    if (previous)
        setTabOrder(previous, m_check);
    setTabOrder(m_check, m_next);
    m_verdict->hide();
    m_check->show();
    m_check->setEnabled(true);
    // Of 12 questions, index 10 still gives «Далее», while index 11 is the last and gives «Итог».
    m_next->setText(index + 1 < m_questions.size() ? u"Далее"_s : u"Итог"_s);
    m_next->setAccessibleName(m_next->text());
    // The stack focuses a screen it shows: the focus then goes to the page's first input.
    setFocusProxy(first ? first : m_check);
    (first ? first : m_check)->setFocus(Qt::OtherFocusReason);
}

// Only the inputs of the current page's kind exist, so the other parts of the answer stay empty
// and the kind of the question need not be asked.
PupilAnswer PupilPreview::pageAnswer() const {
    PupilAnswer answer;
    if (m_typed)
        answer.typed = m_typed->text();
    for (const QAbstractButton* option : m_options) {
        if (option->isChecked())
            answer.chosen.append(option->text());
    }
    // A list left at the dash adds an empty string instead of being skipped, so that positions
    // hold: with the second of three items unpicked, the result is (first, "", third).
    for (const QComboBox* pick : m_pairs)
        answer.matched.append(pick->currentIndex() > 0 ? pick->currentText() : QString());
    return answer;
}

void PupilPreview::check() {
    const Question& question = m_questions.at(m_index);
    const PupilAnswer answer = pageAnswer();
    // Stored before it is judged, so that showResult() counts exactly the answer the verdict was
    // about.
    m_answers[m_index] = answer;
    // Checked once: the answer stands as given, as it would for a pupil.
    for (QWidget* input : m_page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QAbstractButton*>(input) || qobject_cast<QComboBox*>(input) ||
            qobject_cast<QLineEdit*>(input))
            input->setEnabled(false);
    }
    // Besides preventing a second check, this tells next() that the answer is already stored.
    m_check->setEnabled(false);
    if (pupilAnswerRight(question, answer)) {
        say(m_verdict, u"Верно: "_s + scoreText(question.score));
    } else {
        const QuestionType* type = questionTypeOf(question.type);
        QString correct;
        // Pairs are put together by position from the unfiltered lists. value(i) gives an empty
        // text, not a failure, when the key is shorter than the left column.
        if (type && type->kind == QuestionKind::Matching) {
            QStringList pairs;
            for (qsizetype i = 0; i < question.comparable.size(); ++i)
                pairs.append(question.comparable.at(i) + u" — "_s +
                             question.correctAnswer.value(i));
            correct = pairs.join(u"; "_s);
        } else {
            correct = used(question.correctAnswer).join(u", "_s);
        }
        say(m_verdict, u"Неверно. Верный ответ: "_s + correct);
    }
    // The button just pressed is disabled and can no longer hold the focus, so the keyboard goes
    // on from «Далее».
    m_next->setFocus(Qt::OtherFocusReason);
}

void PupilPreview::next() {
    // An answer left unchecked counts all the same, as a pupil's would.
    if (m_check->isVisible() && m_check->isEnabled() && m_index < m_questions.size())
        m_answers[m_index] = pageAnswer();
    if (m_index + 1 < m_questions.size())
        showQuestion(m_index + 1);
    else
        showResult();
}

// Works for an empty question list too. The answers go to pupilResult() with their slots as they
// are, including any that were never filled.
void PupilPreview::showResult() {
    clearPage();
    const PupilResult result = pupilResult(m_test, m_questions, m_answers);
    say(m_position, u"Итог"_s);
    m_lines->addWidget(
        wrapped(u"Набрано %1 из %2"_s.arg(number(result.score),
                                          pointsText(result.total, NounCase::Genitive)),
                u"previewTotal"_s, m_page));
    m_lines->addWidget(
        wrapped(u"Верных ответов: %1 из %2"_s.arg(result.right)
                    .arg(countOf(m_questions.size(), Noun::Question, NounCase::Genitive)),
                u"previewRight"_s, m_page));
    // The grade is optional: without one, the line says why in place of showing an empty mark.
    m_lines->addWidget(wrapped(result.grade ? u"Оценка «%1»"_s.arg(*result.grade)
                                            : u"Оценку не поставить: у теста нет порогов баллов"_s,
                               u"previewGrade"_s, m_page));
    m_lines->addStretch(1);
    m_verdict->hide();
    m_check->hide();
    m_next->hide();
    for (QLabel* line : m_page->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        line->setAccessibleName(line->text());
        line->show();
    }
    // Only labels are left on the page and both buttons are hidden, so the focus needs a place
    // outside the body.
    setFocusProxy(leadingButton());
    leadingButton()->setFocus(Qt::OtherFocusReason);
}
