/*
 * Compares the scores of neighbouring grades, and a question's answers with its options or its two
 * sides with each other, and words the first mismatch found together with the field to show it
 * under. Both functions only read their argument and keep no state, so calling again with the same
 * input gives the same warning.
 */
#include "form_warnings.h"

#include "question_types.h"

#include <array>

using namespace Qt::StringLiterals;

std::optional<FormWarning> scoreOrderWarning(const Test& test) {
    struct Grade {
        const QString* score;
        QString name; // «на четвёрку»
        FormWarning::Field field;
    };
    // Field has no value for the two and needs none: the loop hands out only the field of the
    // higher grade in a pair, never that of the first entry.
    const std::array<Grade, 4> grades{{
        {&test.score2, u"на двойку"_s, FormWarning::Field::Score3},
        {&test.score3, u"на тройку"_s, FormWarning::Field::Score3},
        {&test.score4, u"на четвёрку"_s, FormWarning::Field::Score4},
        {&test.score5, u"на пятёрку"_s, FormWarning::Field::Score5},
    }};
    for (std::size_t i = 1; i < grades.size(); ++i) {
        const Grade& lower = grades.at(i - 1);
        const Grade& higher = grades.at(i);
        // Text that doesn't read as a whole number counts as 0 here. With scores 0, 3, 3, 5 the
        // first pair passes, then 3 against 3 stops at the four.
        if (higher.score->toLongLong() > lower.score->toLongLong())
            continue;
        return FormWarning{higher.field,
                           u"Баллы не по порядку: %1 (%2) не больше, чем %3 (%4). Нажмите «ОК» "
                           u"ещё раз, чтобы сохранить так."_s.arg(higher.name, *higher.score,
                                                                  lower.name, *lower.score)};
    }
    return std::nullopt;
}

std::optional<FormWarning> questionWarning(const NewQuestion& question) {
    const QuestionType* type = questionTypeOf(question.type);
    // A type that isn't found has no kind to check against, so it brings no warning.
    if (!type)
        return std::nullopt;
    const QString again = u" Нажмите «ОК» ещё раз, чтобы сохранить так."_s;
    if (type->kind == QuestionKind::Choice) {
        const QStringList options = splitListText(question.answers);
        QStringList absent;
        for (const QString& answer : splitListText(question.correctAnswer)) {
            // The match is exact, case included; a missing answer given twice is also listed
            // twice.
            if (!options.contains(answer))
                absent.append(u"«"_s + answer + u"»"_s);
        }
        if (!absent.isEmpty())
            return FormWarning{FormWarning::Field::CorrectAnswer,
                               u"Верного ответа нет среди вариантов: "_s + absent.join(u", "_s) +
                                   u"."_s + again};
    } else if (type->kind == QuestionKind::Matching) {
        const qsizetype left = splitListText(question.comparable).size();
        const qsizetype right = splitListText(question.comparableTo).size();
        // Only the lengths are compared, and the second side gets the warning whichever is
        // shorter.
        if (left != right)
            return FormWarning{
                FormWarning::Field::ComparableTo,
                u"Стороны сопоставления разной длины: %1 и %2."_s.arg(left).arg(right) + again};
    }
    return std::nullopt;
}
