#pragma once

// Questions of the readers' tests written briefly, and what a reading gave as lines that a
// failing comparison shows one by one.
#include "bulk_formats.h"

#include <QStringList>

using namespace Qt::StringLiterals;

inline NewQuestion question(const QString& type, const QString& text, const QString& score,
                            const QString& answers, const QString& correct,
                            const QString& comparable = {}, const QString& comparableTo = {}) {
    return NewQuestion{
        .answers = answers,
        .comparable = comparable,
        .comparableTo = comparableTo,
        .correctAnswer = correct,
        .question = text,
        .score = score,
        .type = type,
    };
}

inline QString questionLine(const NewQuestion& q) {
    return QStringList{q.type,          q.question,   q.score,       q.answers,
                       q.correctAnswer, q.comparable, q.comparableTo}
        .join(u" | "_s);
}

// "place: the seven texts", then "place? warning" under it, then "place! problem" for each.
inline QStringList readingLines(const ReadQuestions& read) {
    QStringList result;
    for (const DraftQuestion& draft : read.questions) {
        result.append(QString::number(draft.line) + u": "_s + questionLine(draft.fields));
        for (const TextProblem& warning : draft.warnings)
            result.append(QString::number(warning.line) + u"? "_s + warning.reason);
    }
    for (const TextProblem& problem : read.problems)
        result.append(QString::number(problem.line) + u"! "_s + problem.reason);
    return result;
}
