#pragma once

#include "records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A test opened for pupils under a code of six digits. No classes: any class; minutes and
// attempts 0: no limit. Open while closedAt is empty. Times are UTC text in ISO 8601.
struct Sitting {
    qint64 id = 0; // 0: no such sitting
    QString code;
    QString tableName;
    QStringList classes;
    int minutes = 0;
    int attempts = 1;
    QString openedAt;
    QString closedAt;
};

// One pupil's go at a sitting. The token is what the pupil's browser holds; a deadline is empty
// without a time limit, finishedAt while the attempt goes on.
struct Attempt {
    qint64 id = 0; // 0: no such attempt
    qint64 sittingId = 0;
    QString tableName; // the sitting's test
    QString token;
    QString pupil;
    QString classNumber;
    qint64 seed = 0;
    QString startedAt;
    QString deadline;
    QString finishedAt;
    QString score;
    QString total;
    QString grade;
};

// A question with the key of its row, by which a pupil's answers name it.
struct NumberedQuestion {
    qint64 id = 0;
    QuestionRecord record;
};

// A sitting's test as the pupils' side reads it: found false when the test is gone.
struct SittingTest {
    bool found = false;
    TestRecord test;
    QList<NumberedQuestion> questions;
};

// The answers saved of an attempt, as the page's JSON texts, by question key.
using SavedAnswers = QHash<qint64, QString>;
