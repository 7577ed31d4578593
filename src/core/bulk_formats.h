#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <QStringList>

// Questions as text teachers keep elsewhere: a subset of GIFT (choice, short answer,
// matching) and Aiken, read into the seven texts the add-question form sends, and GIFT
// written so that reading it gives back the same questions.

enum class QuestionTextFormat { Automatic, Gift, Aiken };

// Something that could not be read, or may surprise, on its line (counted from 1), with the reason.
struct TextProblem {
    int line = 0;
    QString reason;

    bool operator==(const TextProblem&) const = default;
};

// One question read from the text, with the line it starts on, and what may surprise:
// an item holding ", " is split in two by every reader of the list text.
struct DraftQuestion {
    NewQuestion fields;
    int line = 0;
    QList<TextProblem> warnings;
};

struct ReadQuestions {
    QuestionTextFormat format = QuestionTextFormat::Gift; // the one read, never Automatic
    QList<DraftQuestion> questions;
    QList<TextProblem> problems;
};

// Aiken when a line starts with "ANSWER:" and no "{" opens a GIFT answer block, else GIFT.
QuestionTextFormat detectQuestionFormat(const QString& text);

// Every question of the text in order; each takes `defaultScore` unless the text gives its own.
ReadQuestions readQuestionText(const QString& text, QuestionTextFormat format,
                               const QString& defaultScore);

// A question that GIFT cannot carry: the reading of what would be written differs from it.
struct SkippedQuestion {
    QString question;
    QString reason;
};

struct GiftText {
    QString text;
    QList<SkippedQuestion> skipped;
};

// The questions as GIFT, one a line with a blank line between. Scores and the order of
// a matching's right column ride in "// zachet-…" comments that other readers ignore.
GiftText writeGift(const QList<NewQuestion>& questions);

// A text with the GIFT special characters (~ = # { } : and the backslash) and line
// breaks escaped, and its inverse; an unknown escape stays as written.
QString giftEscaped(const QString& text);
QString giftUnescaped(const QString& text);
