/*
 * Turns parsed JSON answers into sitting records, checking the shape of a value before it is used.
 * Small helpers each check one value or member and throw RecordError saying which was wrong; the
 * record readers are built from them, and the list readers run a record reader over the elements.
 * Codes, names and counts must be present, while times and marks may be absent and then stay
 * empty. The capabilities reader refuses nothing and gives an empty offer instead. No state is
 * kept between calls.
 */
#include "sitting_json.h"

#include "errors.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

QJsonObject requireObject(const QJsonValue& value, const char* what) {
    if (!value.isObject())
        throw RecordError(std::string(what) + " is not a JSON object");
    return value.toObject();
}

QJsonArray requireArray(const QJsonValue& value, const char* what) {
    if (!value.isArray())
        throw RecordError(std::string(what) + " is not a JSON array");
    return value.toArray();
}

QString requireText(const QJsonObject& object, QLatin1StringView name) {
    const QJsonValue value = object.value(name);
    if (!value.isString())
        throw RecordError("member " + std::string(name.data(), name.size()) + " is not a text");
    return value.toString();
}

// The default of -1 makes a missing member fail the range test as well. The bound of 1e9 lies
// below the largest int and is tested before the conversion to qint64, so neither cast can
// overflow; 2.5 becomes 2 there, differs, and is refused.
int requireCount(const QJsonObject& object, QLatin1StringView name) {
    const QJsonValue value = object.value(name);
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > 1e9 || number != double(qint64(number)))
        throw RecordError("member " + std::string(name.data(), name.size()) + " is not a count");
    return int(number);
}

// A time of the server's, UTC in ISO 8601; the empty text is none.
QDateTime timeOf(const QJsonObject& object, QLatin1StringView name) {
    // A member that is absent, null or not a text reads as the empty text, and so as no time.
    const QString text = object.value(name).toString();
    if (text.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        throw RecordError("member " + std::string(name.data(), name.size()) + " is not a time");
    // Brought to UTC whatever offset the text carries: 10:00+03:00 becomes 07:00.
    return time.toUTC();
}

template <typename Record>
QList<Record> listOf(const QJsonValue& value, const char* what, Record (*read)(const QJsonValue&)) {
    const QJsonArray elements = requireArray(value, what);
    QList<Record> records;
    records.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        // One bad element fails the whole list. Its index, counted from 0, goes before the
        // reader's message: "element 2: member code is not a text".
        try {
            records.append(read(elements.at(i)));
        } catch (const RecordError& error) {
            throw RecordError("element " + std::to_string(i) + ": " + error.what());
        }
    }
    return records;
}

// Score, total and grade are read without a check, since an attempt still going has no grade yet;
// a missing one is an empty text.
AttemptRecord attemptFromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value, "an attempt");
    return {.pupil = requireText(object, "user"_L1),
            .classNumber = requireText(object, "class"_L1),
            .startedAt = timeOf(object, "startedAt"_L1),
            .deadline = timeOf(object, "deadline"_L1),
            .finishedAt = timeOf(object, "finishedAt"_L1),
            .score = object.value("score"_L1).toString(),
            .total = object.value("total"_L1).toString(),
            .grade = object.value("grade"_L1).toString()};
}

} // namespace

SittingOffer sittingOfferFromJson(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    // A value that is no object became an empty one above, whose missing member reads as false.
    if (!object.value("sittings"_L1).toBool())
        return {};
    return {.sittings = true, .pupilPage = object.value("pupilPage"_L1).toString(u"/"_s)};
}

SittingRecord sittingFromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value, "a sitting");
    // The classes are left out here and added below, each checked to be a text.
    SittingRecord sitting{.code = requireText(object, "code"_L1),
                          .tableName = requireText(object, "tableName"_L1),
                          .minutes = requireCount(object, "minutes"_L1),
                          .attempts = requireCount(object, "attempts"_L1),
                          .openedAt = timeOf(object, "openedAt"_L1),
                          .closedAt = timeOf(object, "closedAt"_L1)};
    // An empty list is valid and means any class; a missing list is refused.
    for (const QJsonValue& name : requireArray(object.value("classes"_L1), "classes")) {
        if (!name.isString())
            throw RecordError("a class is not a text");
        sitting.classes.append(name.toString());
    }
    return sitting;
}

QList<SittingRecord> sittingsFromJson(const QJsonValue& value) {
    return listOf(value, "the sittings", &sittingFromJson);
}

SittingProgress progressFromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value, "a sitting's progress");
    // The counts lie in the same object as the sitting's own members, so the same value is read
    // twice.
    return {.sitting = sittingFromJson(value),
            .begun = requireCount(object, "begun"_L1),
            .finished = requireCount(object, "finished"_L1),
            .going = requireCount(object, "going"_L1)};
}

QList<AttemptRecord> attemptsFromJson(const QJsonValue& value) {
    return listOf(value, "the attempts", &attemptFromJson);
}

std::optional<QDateTime> lastDeadline(const QList<AttemptRecord>& attempts) {
    std::optional<QDateTime> last;
    for (const AttemptRecord& attempt : attempts) {
        // Finished attempts do not count, however late their deadline: with 10:40 finished and
        // 10:30 and 10:35 going, the result is 10:35.
        if (!attempt.finished() && attempt.deadline.isValid() &&
            (!last || attempt.deadline > *last))
            last = attempt.deadline;
    }
    return last;
}
