#pragma once

#include "pupil_check.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One pupil's finished attempt at a test: their answers by question, in the test's order (none
// where nothing was given).
struct AttemptAnswers {
    QString pupil;
    QString classNumber;
    QList<std::optional<PupilAnswer>> answers;

    bool operator==(const AttemptAnswers&) const = default;
};

// Why a question deserves the teacher's look.
enum class ItemConcern {
    Hard,     // fewer than 30 % right
    Reversed, // the lower group right more often than the upper one
};

// The reason in words, for the screen and the report.
QString itemConcernText(ItemConcern concern);

// How often one option of a choice was ticked, or one pair of a matching was made right.
struct ItemPart {
    QString text; // the option, or «left — right» of the key's pair
    qsizetype count = 0;

    bool operator==(const ItemPart&) const = default;
};

// What one question tells of a class.
struct ItemFigures {
    qsizetype pupils = 0;
    qsizetype right = 0;
    double facility = 0; // right / pupils, 0 without pupils
    // The share right in the upper 27 % by total score less that in the lower 27 %; none with
    // fewer than two pupils, who make no two groups.
    std::optional<double> discrimination;
    QList<ItemPart> options; // a choice's options, in the question's order
    QList<ItemPart> pairs;   // a matching's pairs of the key, in its left column's order
    QList<ItemConcern> concerns;

    bool operator==(const ItemFigures&) const = default;
};

// The figures of each question, in their order, over the attempts, each scored against the
// questions' keys as they are now (so that a corrected key counts at once).
QList<ItemFigures> itemAnalysis(const QList<Question>& questions,
                                const QList<AttemptAnswers>& attempts);
