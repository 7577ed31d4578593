// A pupil's answers beside the key, opened from the results per question.
#include "screens/pupil_answers.h"

#include "pupil_check.h"
#include "question_types.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A type that questionTypeOf does not know is treated as a free answer, so the typed text and the
// key are still shown.
QuestionKind kindOf(const Question& question) {
    const QuestionType* type = questionTypeOf(question.type);
    return type ? type->kind : QuestionKind::FreeAnswer;
}

// Each left-hand item with the right-hand one at its place.
QString pairsText(const QStringList& left, const QStringList& right) {
    QStringList pairs;
    for (qsizetype i = 0; i < left.size(); ++i) {
        // value gives an empty string past the end of the list, so a short answer is filled out:
        // A, B against x gives «A — x; B — не выбрано». Items on the right beyond the left list
        // are not shown.
        const QString picked = right.value(i);
        pairs.append(left.at(i) + u" — "_s + (picked.isEmpty() ? u"не выбрано"_s : picked));
    }
    return pairs.join(u"; "_s);
}

// An answer of spaces alone counts as none; any other is quoted as typed, spaces included.
QString givenText(const Question& question, const PupilAnswer& answer) {
    switch (kindOf(question)) {
    case QuestionKind::FreeAnswer:
        return answer.typed.trimmed().isEmpty() ? u"нет ответа"_s : u"«%1»"_s.arg(answer.typed);
    case QuestionKind::Choice:
        return answer.chosen.isEmpty() ? u"ничего не выбрано"_s : answer.chosen.join(u", "_s);
    case QuestionKind::Matching:
        return pairsText(question.comparable, answer.matched);
    }
    return {};
}

// Matching keys go through the same pairsText as the answers, so both lines list the pairs in the
// same order.
QString keyText(const Question& question) {
    switch (kindOf(question)) {
    case QuestionKind::FreeAnswer:
        return question.correctAnswer.join(u" или "_s);
    case QuestionKind::Choice:
        return question.correctAnswer.join(u", "_s);
    case QuestionKind::Matching:
        return pairsText(question.comparable, question.correctAnswer);
    }
    return {};
}

// Without a recorded answer the line says «нет ответа» and passes no verdict. The question's text,
// the answer and the key are filled in by one arg call, so a «%3» typed by a pupil stays as it is.
QString lineText(qsizetype index, const Question& question,
                 const std::optional<PupilAnswer>& answer) {
    QString verdict = u"нет ответа"_s;
    if (answer)
        verdict = givenText(question, *answer) +
                  (pupilAnswerRight(question, *answer) ? u" — верно"_s : u" — неверно"_s);
    return u"%1. %2\nОтвет: %3\nКлюч: %4"_s.arg(index + 1).arg(question.question, verdict,
                                                               keyText(question));
}

} // namespace

PupilAnswers::PupilAnswers(const SittingAttempt& attempt, const QList<Question>& questions,
                           QWidget* parent)
    : Screen(u"%1, %2 — ответы"_s.arg(attempt.pupil, attempt.classNumber), parent) {
    setBackButton();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    // The loop reads answers by the question's index, so this list must hold an entry for every
    // question, an empty one where nothing was recorded.
    const AttemptAnswers put = answersToQuestions(attempt, questions);
    for (qsizetype i = 0; i < questions.size(); ++i) {
        auto* line = new QLabel(lineText(i, questions.at(i), put.answers.at(i)), page);
        line->setObjectName(u"pupilAnswer%1"_s.arg(i + 1));
        line->setWordWrap(true);
        // Tab goes from question to question, each read whole.
        line->setFocusPolicy(Qt::TabFocus);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setAccessibleName(line->text());
        column->addWidget(line);
        m_lines.append(line);
    }
    column->addStretch(1);
    setScrollingBody(page);
    // A test without questions has no first line to take the focus.
    if (!m_lines.isEmpty())
        setFocusProxy(m_lines.first());
}

PupilAnswers::~PupilAnswers() = default;
