#pragma once

#include "data.h"

#include <QList>
#include <QString>
#include <QStringList>

// Questions as text teachers keep elsewhere: GIFT as people and Moodle write it (choice with
// weights, short answer, matching, true or false, exact numbers, a missing word; Moodle's format
// markers and HTML read as plain text) and Aiken, read into the seven texts the add-question form
// sends, and GIFT written so that reading it gives back the same questions.

enum class QuestionTextFormat { Automatic, Gift, Aiken };

// Something that could not be read, or may surprise, on its line (counted from 1), with the reason.
struct TextProblem {
    int line = 0;
    QString reason;

    bool operator==(const TextProblem&) const = default;
};

// One question read from the text, with the line it starts on, and what is left out of it
// (feedback). An item holding ", " is never read: every reader of a list text splits it.
struct DraftQuestion {
    NewQuestion fields;
    int line = 0;
    QList<TextProblem> warnings;
};

// What a problem's number counts: lines of a text, paragraphs of a document, rows of a table.
enum class ProblemPlace { Line, Paragraph, Row };

struct ReadQuestions {
    QuestionTextFormat format = QuestionTextFormat::Gift; // the one read, never Automatic
    ProblemPlace place = ProblemPlace::Line;
    QList<DraftQuestion> questions;
    QList<TextProblem> problems;
};

// A file that cannot be read at all: its one problem, at place 0, says why.
ReadQuestions unreadableFile(const QString& error, ProblemPlace place);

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

// The per cent of the credit each of `rightCount` right options of a choice earns, as Moodle
// writes it: "100", "50", "33.33333".
QString creditShare(qsizetype rightCount);

// A text with the GIFT special characters (~ = # { } : and the backslash) and line
// breaks escaped, and its inverse; an unknown escape stays as written.
QString giftEscaped(const QString& text);
QString giftUnescaped(const QString& text);
