// The key a pupil's answers are checked against in the preview, and the grade they earn.
#include "pupil_check.h"

#include "grade_filter.h"
#include "grade_number.h"
#include "question_types.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A typed text as it is compared: folded as the filters fold, its words one space apart.
QString typedForm(const QString& text) {
    // Static, so the pattern is compiled once and not for each text compared. Skipping the empty
    // parts drops spaces at both ends and narrows inner runs: "  New   York " and "new york" come
    // out the same.
    static const QRegularExpression space(u"\\s+"_s);
    return foldForGradeFilter(text).split(space, Qt::SkipEmptyParts).join(u' ');
}

} // namespace

// A question whose type is not known is checked as a free answer. There is no partial credit: the
// result is right or wrong for the whole question.
bool pupilAnswerRight(const Question& question, const PupilAnswer& answer) {
    const QuestionType* type = questionTypeOf(question.type);
    switch (type ? type->kind : QuestionKind::FreeAnswer) {
    case QuestionKind::FreeAnswer: {
        const QString typed = typedForm(answer.typed);
        // A blank typed text is refused before the search, so it cannot match a correct answer
        // that is itself blank.
        return !typed.isEmpty() &&
               std::ranges::any_of(question.correctAnswer, [&](const QString& correct) {
                   return typedForm(correct) == typed;
               });
    }
    case QuestionKind::Choice: {
        // Sorted copies without duplicates make this a comparison of sets: ticks "b, a" equal a
        // key of "a, b, a". The texts are compared exactly here, without the folding that typed
        // answers get.
        QStringList chosen = answer.chosen;
        QStringList correct = question.correctAnswer;
        chosen.sort();
        correct.sort();
        chosen.removeDuplicates();
        correct.removeDuplicates();
        // Without the check for an empty key, a question with no correct answers would count as
        // right when nothing is ticked.
        return !correct.isEmpty() && chosen == correct;
    }
    case QuestionKind::Matching: {
        const qsizetype pairs = question.comparable.size();
        // These sizes keep both at(i) calls below in range. A key longer than the left column is
        // accepted and its extra items are ignored; a shorter one makes the answer wrong.
        if (pairs == 0 || answer.matched.size() != pairs || question.correctAnswer.size() < pairs)
            return false;
        for (qsizetype i = 0; i < pairs; ++i) {
            if (answer.matched.at(i) != question.correctAnswer.at(i))
                return false;
        }
        return true;
    }
    }
    return false;
}

double questionScore(const Question& question) {
    return gradeNumber(question.score).value_or(0);
}

std::optional<int> gradeForScore(const Test& test, double score) {
    // The order matters: the loop returns at the first threshold reached, so the highest grade
    // must come first. With thresholds 9, 7 and 5, a score of 7.5 misses 9, reaches 7 and gives 4.
    const std::array<std::pair<int, const QString*>, 3> thresholds = {
        std::pair{5, &test.score5}, std::pair{4, &test.score4}, std::pair{3, &test.score3}};
    // The threshold for 2 is never compared with the score; it only shows that the test has a
    // grading scale, so that a low score gives 2 and not an empty grade.
    bool anyThreshold = gradeNumber(test.score2).has_value();
    for (const auto& [grade, text] : thresholds) {
        const std::optional<double> from = gradeNumber(*text);
        anyThreshold = anyThreshold || from.has_value();
        if (from && score >= *from)
            return grade;
    }
    if (!anyThreshold)
        return std::nullopt;
    return 2;
}

PupilResult pupilResult(const Test& test, const QList<Question>& questions,
                        const QList<std::optional<PupilAnswer>>& answers) {
    PupilResult result;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const Question& question = questions.at(i);
        const double score = questionScore(question);
        result.total += score;
        // value(i) gives an empty optional past the end, so a list of answers shorter than the
        // questions is allowed.
        const std::optional<PupilAnswer>& answer = answers.value(i);
        if (answer && pupilAnswerRight(question, *answer)) {
            result.score += score;
            ++result.right;
        }
    }
    result.grade = gradeForScore(test, result.score);
    return result;
}
