// Item analysis: per question the share right, the discrimination between the strongest and
// the weakest 27 % of the class, and how often each option or pair was given.
#include "item_analysis.h"

#include "question_types.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

constexpr double groupShare = 0.27;
constexpr double hardBelow = 0.30;

// A type that is not known counts as a free answer, so its question gets neither option nor pair
// counts.
QuestionKind kindOf(const Question& question) {
    const QuestionType* type = questionTypeOf(question.type);
    return type ? type->kind : QuestionKind::FreeAnswer;
}

// Each pupil's part in the group of the `places` best by `scores` (1, or a share for those tied
// at the group's border, so that the order the attempts came in changes nothing).
QList<double> groupWeights(const QList<double>& scores, qsizetype places, bool best) {
    // Needs `places` between 1 and the number of scores. The sorted order serves only to find the
    // border score; the weights are then given by comparing each score with it.
    QList<qsizetype> order(scores.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](qsizetype a, qsizetype b) {
        return best ? scores.at(a) > scores.at(b) : scores.at(a) < scores.at(b);
    });
    const double border = scores.at(order.at(places - 1));
    qsizetype beyond = 0;
    qsizetype tied = 0;
    for (const double score : scores) {
        if (score == border)
            ++tied;
        else if (best ? score > border : score < border)
            ++beyond;
    }
    // The places left after those beyond the border are split evenly among the tied. With scores
    // 9, 7, 7, 7, 2 and two places for the best, the border is 7, one pupil is beyond it and three
    // are tied, so each of them weighs 1/3 and the weights add up to 2.
    const double tiedWeight = double(places - beyond) / double(tied);
    QList<double> weights(scores.size(), 0);
    for (qsizetype i = 0; i < scores.size(); ++i) {
        if (scores.at(i) == border)
            weights[i] = tiedWeight;
        else if (best ? scores.at(i) > border : scores.at(i) < border)
            weights[i] = 1;
    }
    return weights;
}

// The weights add up to `places`, so the result lies between 0 and 1, up to rounding.
double weightedShare(const QList<double>& weights, const QList<bool>& right, qsizetype places) {
    double sum = 0;
    for (qsizetype i = 0; i < weights.size(); ++i)
        sum += right.at(i) ? weights.at(i) : 0;
    return sum / double(places);
}

QList<ItemPart> optionCounts(const Question& question, const QList<AttemptAnswers>& attempts,
                             qsizetype index) {
    QList<ItemPart> parts;
    for (const QString& option : question.answers) {
        if (option.isEmpty())
            continue;
        ItemPart part{option, 0};
        for (const AttemptAnswers& attempt : attempts) {
            // value() yields no answer when the attempt's list is shorter than the test, so such a
            // pupil adds nothing.
            const std::optional<PupilAnswer>& answer = attempt.answers.value(index);
            part.count += answer && answer->chosen.contains(option) ? 1 : 0;
        }
        parts.append(part);
    }
    return parts;
}

QList<ItemPart> pairCounts(const Question& question, const QList<AttemptAnswers>& attempts,
                           qsizetype index) {
    QList<ItemPart> parts;
    for (qsizetype pair = 0; pair < question.comparable.size(); ++pair) {
        // Empty when the key has fewer entries than the left column; the pair is still listed,
        // with a count of 0.
        const QString key = question.correctAnswer.value(pair);
        // Both texts go into one arg() call, so a "%2" inside the left text is not taken for a
        // placeholder.
        ItemPart part{u"%1 — %2"_s.arg(question.comparable.at(pair), key), 0};
        for (const AttemptAnswers& attempt : attempts) {
            const std::optional<PupilAnswer>& answer = attempt.answers.value(index);
            // Without the test for an empty key, a pupil who left the pair unmatched would count
            // as having made it, since a missing match compares equal to an empty string.
            part.count += answer && !key.isEmpty() && answer->matched.value(pair) == key ? 1 : 0;
        }
        parts.append(part);
    }
    return parts;
}

} // namespace

QString itemConcernText(ItemConcern concern) {
    switch (concern) {
    case ItemConcern::Hard:
        return u"почти никто не ответил верно"_s;
    case ItemConcern::Reversed:
        return u"сильные ученики ошибаются чаще слабых — проверьте ключ"_s;
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QList<ItemFigures> itemAnalysis(const QList<Question>& questions,
                                const QList<AttemptAnswers>& attempts) {
    // Works in two passes: the groups rest on the total scores, so every answer must be marked
    // before the figures of the first question can be worked out.
    const qsizetype pupils = attempts.size();
    // right[q][p]: whether pupil p answered question q right.
    QList<QList<bool>> right(questions.size(), QList<bool>(pupils, false));
    QList<double> totals(pupils, 0);
    for (qsizetype q = 0; q < questions.size(); ++q) {
        for (qsizetype p = 0; p < pupils; ++p) {
            const std::optional<PupilAnswer>& answer = attempts.at(p).answers.value(q);
            // A question left unanswered counts as wrong, so it stays in the denominator of the
            // share right.
            right[q][p] = answer && pupilAnswerRight(questions.at(q), *answer);
            totals[p] += right[q][p] ? questionScore(questions.at(q)) : 0;
        }
    }
    // Ten pupils give 2.7, rounded to 3 places; a single pupil gives 0.27, which would round to 0
    // and is raised to 1 so that nothing divides by zero.
    const qsizetype places = std::max<qsizetype>(1, std::llround(groupShare * double(pupils)));
    QList<double> upper;
    QList<double> lower;
    // Below two pupils both lists stay empty, so weightedShare may be called only under this same
    // condition. When all totals are equal, every pupil has the same weight in both groups and
    // each discrimination comes out as 0.
    if (pupils >= 2) {
        upper = groupWeights(totals, places, true);
        lower = groupWeights(totals, places, false);
    }

    QList<ItemFigures> figures;
    for (qsizetype q = 0; q < questions.size(); ++q) {
        const Question& question = questions.at(q);
        ItemFigures item;
        item.pupils = pupils;
        item.right = std::ranges::count(right.at(q), true);
        item.facility = pupils ? double(item.right) / double(pupils) : 0;
        // Runs from -1 to 1: if all of the upper group and a third of the lower one are right, it
        // is about 0.67.
        if (pupils >= 2)
            item.discrimination = weightedShare(upper, right.at(q), places) -
                                  weightedShare(lower, right.at(q), places);
        if (kindOf(question) == QuestionKind::Choice)
            item.options = optionCounts(question, attempts, q);
        else if (kindOf(question) == QuestionKind::Matching)
            item.pairs = pairCounts(question, attempts, q);
        // The facility of a test without attempts is 0 as well, so the pupil count keeps it from
        // being called hard. Exactly 30 % right is not hard either.
        if (pupils > 0 && item.facility < hardBelow)
            item.concerns.append(ItemConcern::Hard);
        // A difference within rounding of zero is no reversal.
        if (item.discrimination && *item.discrimination < -1e-9)
            item.concerns.append(ItemConcern::Reversed);
        figures.append(item);
    }
    return figures;
}
