#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a pupil gives for one question, as the preview takes it: the text typed for a free
// answer, the options ticked for a choice, and for a matching the right-hand item picked for
// each left-hand one, in the left column's order (an empty text where none was picked).
struct PupilAnswer {
    QString typed;
    QStringList chosen;
    QStringList matched;

    bool operator==(const PupilAnswer&) const = default;
};

// Whether the answer is the key's. A typed answer equals one of the correct answers with case,
// «ё» and spaces at its ends and between its words aside; the options ticked are exactly the
// correct ones, in any order; each left-hand item is paired with the answer at its place.
bool pupilAnswerRight(const Question& question, const PupilAnswer& answer);

// The score of a question, or 0 when its text is no number.
double questionScore(const Question& question);

// The grade a score earns by the test's thresholds: the highest of 5, 4, 3 whose threshold it
// reaches, else 2; none when no threshold reads as a number.
std::optional<int> gradeForScore(const Test& test, double score);

struct PupilResult {
    double score = 0;
    double total = 0;
    qsizetype right = 0;
    std::optional<int> grade;

    bool operator==(const PupilResult&) const = default;
};

// The sum of the scores of the questions answered right (an answer not given counts as
// wrong), out of all their scores, and its grade.
PupilResult pupilResult(const Test& test, const QList<Question>& questions,
                        const QList<std::optional<PupilAnswer>>& answers);
