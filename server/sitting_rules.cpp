/*
 * Checks what a sitting is opened with, draws its code and the tokens and seeds of attempts, and
 * builds the JSON clients read. Nothing is kept between calls: what lasts goes through the Storage
 * passed in. Opening a sitting does not check the request, so sittingRequestProblem has to be
 * asked first. The JSON functions share one builder for a sitting and one for an attempt, so a
 * field added there shows in every answer made from it.
 */
#include "sitting_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

constexpr int maxPupilName = 100;
constexpr int codeTries = 20;

QString newCode() {
    // Draws 0 to 999999 and pads with zeros, so 42 becomes "000042".
    return u"%1"_s.arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QChar(u'0'));
}

QJsonObject sittingJson(const Sitting& s) {
    return {{u"code"_s, s.code},
            {u"tableName"_s, s.tableName},
            {u"classes"_s, QJsonArray::fromStringList(s.classes)},
            {u"minutes"_s, s.minutes},
            {u"attempts"_s, s.attempts},
            {u"openedAt"_s, s.openedAt},
            {u"closedAt"_s, s.closedAt},
            {u"open"_s, s.closedAt.isEmpty()}};
}

// The token stays out, since it is what identifies a pupil's browser; the id and seed are left out
// too.
QJsonObject attemptJson(const Attempt& a) {
    return {{u"user"_s, a.pupil},          {u"class"_s, a.classNumber},
            {u"startedAt"_s, a.startedAt}, {u"deadline"_s, a.deadline},
            {u"finishedAt"_s, a.finishedAt},
            {u"score"_s, a.score},         {u"total"_s, a.total},
            {u"grade"_s, a.grade}};
}

} // namespace

QString sittingRequestProblem(const SittingRequest& request) {
    if (request.tableName.isEmpty())
        return u"a sitting needs a test's tableName"_s;
    if (request.minutes < 0 || request.minutes > 24 * 60)
        return u"minutes are 0 (no limit) to 1440"_s;
    if (request.attempts < 0 || request.attempts > 100)
        return u"attempts are 0 (no limit) to 100"_s;
    for (const QString& name : request.classes) {
        // The length counts outer spaces, as the name is kept as typed. A line break would split
        // one class into two, because the database holds classes one a line.
        if (name.trimmed().isEmpty() || name.size() > 20 || name.contains(u'\n'))
            return u"a class is 1 to 20 characters on one line"_s;
    }
    return {};
}

Storage::Change openSittingWithNewCode(Storage& storage, const SittingRequest& request,
                                       Sitting* opened, const Actor& by) {
    // Starts as Exists so that the first draw happens. Only a taken code leads to another; success
    // or a failure ends the loop at once. *opened holds the last sitting tried, even when none was
    // stored.
    Storage::Change result = Storage::Change::Exists;
    for (int i = 0; i < codeTries && result == Storage::Change::Exists; ++i) {
        *opened = Sitting{.code = newCode(),
                          .tableName = request.tableName,
                          .classes = request.classes,
                          .minutes = request.minutes,
                          .attempts = request.attempts,
                          .openedAt = utcText(QDateTime::currentDateTimeUtc())};
        result = storage.addSitting(*opened, by);
    }
    return result;
}

std::optional<QString> pupilName(const QString& typed, QString* problem) {
    // Tidied before it is measured, so extra spaces neither count towards the 100 nor pass for a
    // name.
    const QString name = typed.simplified();
    if (name.isEmpty() || name.size() > maxPupilName) {
        *problem = u"Введите фамилию и имя: от 1 до 100 знаков"_s;
        return std::nullopt;
    }
    return name;
}

QString newAttemptToken() {
    // Four words of 32 bits make 128 random bits, written as 32 hex digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

qint64 newAttemptSeed() {
    // Below 2^52, so even a double holds the seed exactly.
    return qint64(QRandomGenerator::system()->bounded(1LL << 52));
}

QString utcText(const QDateTime& time) {
    // Always UTC with three digits of milliseconds, so that comparing two texts compares their
    // times.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<qint64> secondsLeft(const Attempt& attempt, const QDateTime& now) {
    if (attempt.deadline.isEmpty())
        return std::nullopt;
    const QDateTime deadline = QDateTime::fromString(attempt.deadline, Qt::ISODateWithMs);
    // Rounded up: an attempt with time left never shows 0 seconds.
    const qint64 ms = now.msecsTo(deadline);
    // 1 ms left gives 1000 / 1000 = 1, and 1001 ms gives 2. A deadline that cannot be parsed
    // counts as 0 ms, that is, as run out.
    return ms > 0 ? (ms + 999) / 1000 : 0;
}

QByteArray sittingsToJson(const QList<Sitting>& sittings) {
    QJsonArray list;
    for (const Sitting& sitting : sittings)
        list.append(sittingJson(sitting));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray attemptsToJson(const QList<Attempt>& attempts) {
    QJsonArray list;
    for (const Attempt& a : attempts)
        list.append(attemptJson(a));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray attemptsToJson(const QList<Attempt>& attempts, const SittingTest& test,
                          const QHash<qint64, SavedAnswers>& answers) {
    QJsonArray list;
    for (const Attempt& a : attempts) {
        QJsonObject attempt = attemptJson(a);
        // An attempt with nothing saved gets an empty hash here, and so an empty "answers" list.
        const SavedAnswers saved = answers.value(a.id);
        QJsonArray given;
        for (const NumberedQuestion& question : test.questions) {
            const auto found = saved.constFind(question.id);
            if (found == saved.cend())
                continue;
            // A saved text that is not a JSON object comes out as an empty object.
            given.append(QJsonObject{
                {u"question"_s, question.record.question},
                {u"given"_s, QJsonDocument::fromJson(found.value().toUtf8()).object()}});
        }
        attempt.insert(u"answers"_s, given);
        list.append(attempt);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray progressToJson(const Sitting& sitting, const QList<Attempt>& attempts) {
    const auto finished = std::count_if(attempts.cbegin(), attempts.cend(),
                                        [](const Attempt& a) { return !a.finishedAt.isEmpty(); });
    QJsonObject progress = sittingJson(sitting);
    progress.insert(u"begun"_s, qint64(attempts.size()));
    progress.insert(u"finished"_s, qint64(finished));
    // Begun includes the finished: 5 begun with 2 finished leaves 3 going.
    progress.insert(u"going"_s, qint64(attempts.size() - finished));
    return QJsonDocument(progress).toJson(QJsonDocument::Compact);
}
