#pragma once

// The records of a server's sittings as a teacher's client reads them from the JSON of the
// endpoints under /zachet/v1/: what the server offers, a sitting, its progress and its pupils'
// attempts. Pure readers: each throws RecordError for an answer that is not such a record.

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a server offers beyond the seven endpoints; a server of another make offers nothing.
struct SittingOffer {
    bool sittings = false;
    QString pupilPage; // the path of the pupils' page, "/" on zachet-server
};

// A test opened for pupils under a code of six digits. No classes: any class; minutes and
// attempts 0: no limit. Open while closedAt is not valid.
struct SittingRecord {
    QString code;
    QString tableName;
    QStringList classes;
    int minutes = 0;
    int attempts = 1;
    QDateTime openedAt;
    QDateTime closedAt;

    bool open() const { return !closedAt.isValid(); }
    bool operator==(const SittingRecord&) const = default;
};

// How many attempts a sitting has: begun, finished, still going.
struct SittingProgress {
    SittingRecord sitting;
    int begun = 0;
    int finished = 0;
    int going = 0;

    bool operator==(const SittingProgress&) const = default;
};

// One pupil's go at a sitting; finishedAt and the grade are empty while it goes on, the deadline
// without a time limit.
struct AttemptRecord {
    QString pupil;
    QString classNumber;
    QDateTime startedAt;
    QDateTime deadline;
    QDateTime finishedAt;
    QString score;
    QString total;
    QString grade;

    bool finished() const { return finishedAt.isValid(); }
    bool operator==(const AttemptRecord&) const = default;
};

// A sitting to open: the test, the classes that may sit it, minutes and attempts (0: no limit).
struct SittingOptions {
    QString tableName;
    QStringList classes;
    int minutes = 0;
    int attempts = 1;
};

// The offer of a capabilities answer; anything but an object that says sittings offers none.
SittingOffer sittingOfferFromJson(const QJsonValue& value);
SittingRecord sittingFromJson(const QJsonValue& value);
QList<SittingRecord> sittingsFromJson(const QJsonValue& value);
SittingProgress progressFromJson(const QJsonValue& value);
QList<AttemptRecord> attemptsFromJson(const QJsonValue& value);

// The latest deadline of the attempts still going: when the last pupil's time runs out; none
// when no attempt going has a deadline.
std::optional<QDateTime> lastDeadline(const QList<AttemptRecord>& attempts);
