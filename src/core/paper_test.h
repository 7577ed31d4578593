#pragma once

#include "data.h"
#include "question_types.h"
#include "russian_plural.h"

#include <QList>
#include <QString>
#include <QStringList>

// One lettered item of a printed question: an option of a choice, or the right side of a
// matching.
struct PaperOption {
    QString letter; // "а", "б", …
    QString text;

    bool operator==(const PaperOption&) const = default;
};

// A question as one variant prints it: the order of its options already chosen.
struct PaperQuestion {
    int number = 0; // from 1, in the variant's order
    QuestionKind kind = QuestionKind::FreeAnswer;
    QString text;
    QString score;
    QList<PaperOption> options; // a choice's options
    QStringList left;           // a matching's left side, numbered from 1
    QList<PaperOption> right;   // a matching's right side
    // The key: the letters of a choice's correct options; for a matching, the letter that
    // pairs with each left item ("" when its answer is on no side); a free answer's texts.
    QStringList correct;

    bool operator==(const PaperQuestion&) const = default;
};

struct PaperVariant {
    int number = 1;
    QList<PaperQuestion> questions;

    bool operator==(const PaperVariant&) const = default;
};

constexpr int maxPaperVariants = 6;

// Variant 1 is the test as written; every other one shuffles the questions, the options of
// each choice and both sides of each matching, by a rule of the test's table name and the
// variant's number alone, so that a reprint gives the same sheets. A matching's right side
// is shuffled in every variant when its shown order is the order of the answers.
PaperVariant paperVariant(const Test& test, const QList<Question>& questions, int number);

// The letter of the option at `index`: "а" … "я" without ё, й, ъ, ы, ь; then "а1", "б1", ….
QString optionLetter(qsizetype index);

// A question's key in one line: "б) Рим", "1 — в, 2 — а", "Париж".
QString answerKeyText(const PaperQuestion& question);

// A score text with its noun when it reads as a number: "1 балл", "3 балла", "1,5 балла";
// in the genitive, after «от»: "от 4 баллов".
QString scoreText(const QString& score, NounCase nounCase = NounCase::Nominative);

// The sum of the scores that read as numbers.
double totalScore(const QList<PaperQuestion>& questions);
