/*
 * Turns elements of the server's JSON answers into records, with tables of key and member driving
 * the reading of tests and questions. Those two are strict and throw at the first fault, while a
 * grade row fills gaps with "0" and reports other faults by giving no value. A question is read as
 * flat texts first, and its list texts are split afterwards.
 */
#include "data.h"

#include "errors.h"
#include "record_fields.h"

#include <QJsonObject>
#include <QJsonValue>
#include <array>

using namespace Qt::StringLiterals;

// The separator is a comma with a space, so "a, , b" gives "a", "" and "b", while "a,b" stays one
// piece. An empty text gives one empty piece, not an empty list.
QStringList splitListText(const QString& text) {
    return text.split(u", "_s, Qt::KeepEmptyParts);
}

namespace {

QJsonObject requireObject(const QJsonValue& element) {
    if (!element.isObject())
        throw RecordError("element is not a JSON object");
    return element.toObject();
}

// Reads a record's string values from an object in one walk over its keys: a lookup per key
// would walk the object once per key.
template <typename Record, std::size_t N>
Record requireRecord(const QJsonObject& object, const RecordField<Record> (&fields)[N]) {
    Record record;
    // Marks the fields already filled, so that later keys skip them and the last loop can name a
    // missing one. Keys that match no field are ignored.
    std::array<bool, N> found{};
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        for (std::size_t i = 0; i < N; ++i) {
            const QLatin1StringView name = fields[i].key;
            if (found[i] || key != name)
                continue;
            if (!it.value().isString())
                throw RecordError("key \"" + std::string(name.data(), name.size()) +
                                  "\" is not a string");
            record.*fields[i].member = it.value().toString();
            found[i] = true;
            break;
        }
    }
    // Runs after the walk, so a value of the wrong type is reported before a missing key.
    for (std::size_t i = 0; i < N; ++i) {
        if (!found[i])
            throw RecordError("key \"" + std::string(fields[i].key.data(), fields[i].key.size()) +
                              "\" is missing");
    }
    return record;
}

// No value means a wrong type, not absence: a missing key or null gives "0", the text "5" gives
// "5", and the number 5 gives none.
std::optional<QString> textOrZero(const QJsonObject& row, QLatin1StringView key) {
    const QJsonValue value = row.value(key);
    if (value.isUndefined() || value.isNull())
        return u"0"_s;
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

Test testFromJson(const QJsonValue& element) {
    return requireRecord(requireObject(element), testAnswerFields);
}

Question questionFromJson(const QJsonValue& element) {
    NewQuestion texts = requireRecord(requireObject(element), questionAnswerFields);
    return Question{
        .type = std::move(texts.type),
        .question = std::move(texts.question),
        .score = std::move(texts.score),
        .answers = splitListText(texts.answers),
        .correctAnswer = splitListText(texts.correctAnswer),
        .comparable = splitListText(texts.comparable),
        .comparableTo = splitListText(texts.comparableTo),
    };
}

std::optional<GradeRowTexts> gradeRowTexts(const QJsonValue& element) {
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject row = element.toObject();
    auto user = textOrZero(row, wire::user);
    auto classText = textOrZero(row, wire::classNumber);
    auto testName = textOrZero(row, wire::testName);
    auto grade = textOrZero(row, wire::grade);
    // One value of the wrong type rejects the whole row.
    if (!user || !classText || !testName || !grade)
        return std::nullopt;
    return GradeRowTexts{*user, *classText, *testName, *grade};
}
