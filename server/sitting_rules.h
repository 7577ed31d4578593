#pragma once

// The rules of sittings that the command line, the teachers' endpoints and the pupils' side share:
// new codes and tokens, what a sitting may be opened with, a pupil's name, and the JSON a client
// reads of sittings and attempts.

#include "storage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// A sitting's limits as asked for: minutes and attempts 0 for no limit.
struct SittingRequest {
    QString tableName;
    QStringList classes;
    int minutes = 0;
    int attempts = 1;
};

// Why the request cannot open a sitting, or an empty text.
QString sittingRequestProblem(const SittingRequest& request);

// Opens a sitting under a code no other sitting has; Exists only when no free code was drawn.
Storage::Change openSittingWithNewCode(Storage& storage, const SittingRequest& request,
                                       Sitting* opened, const Actor& by = {});

// A pupil's name with its spaces tidied, or none (and *problem in Russian) when it is empty or
// longer than 100 characters.
std::optional<QString> pupilName(const QString& typed, QString* problem);

QString newAttemptToken();
qint64 newAttemptSeed();
QString utcText(const QDateTime& time);
// Seconds until an attempt's deadline from now, at least 0; none without a deadline.
std::optional<qint64> secondsLeft(const Attempt& attempt, const QDateTime& now);

QByteArray sittingsToJson(const QList<Sitting>& sittings);
QByteArray attemptsToJson(const QList<Attempt>& attempts);
// The same with each attempt's answers under "answers": a list in the test's order of
// {"question": its text, "given": the answer as the page saved it}, for the questions the test
// still holds (a question edited since is another question).
QByteArray attemptsToJson(const QList<Attempt>& attempts, const SittingTest& test,
                          const QHash<qint64, SavedAnswers>& answers);
// How many attempts a sitting has: begun, finished, still going.
QByteArray progressToJson(const Sitting& sitting, const QList<Attempt>& attempts);
