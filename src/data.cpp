/*
 * Turns single JSON elements into Test and Question records. Each conversion first requires an
 * object, then takes its fields through one strict string lookup, and a question's four list
 * fields are further split from text. The first thing that does not fit throws RecordError, so a
 * caller gets a whole record or none.
 */
#include "data.h"

#include "errors.h"

#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::StringLiterals;

QStringList splitListText(const QString& text)
{
    // "a, b" gives two items and "a, , b" three, the middle one empty, so positions are kept.
    // Empty text gives one empty item, not an empty list, and "a,b" without the space stays one
    // item.
    return text.split(u", "_s, Qt::KeepEmptyParts);
}

namespace {

QJsonObject requireObject(const QJsonValue& element)
{
    if (!element.isObject())
        throw RecordError("element is not a JSON object");
    return element.toObject();
}

QString requireString(const QJsonObject& object, QLatin1StringView key)
{
    const auto it = object.constFind(key);
    // A missing key and a value of another type get separate messages. There is no conversion: "5"
    // passes, the number 5 throws.
    if (it == object.constEnd())
        throw RecordError("key \"" + std::string(key.data(), key.size()) + "\" is missing");
    if (!it->isString())
        throw RecordError("key \"" + std::string(key.data(), key.size()) + "\" is not a string");
    return it->toString();
}

} // namespace

Test testFromJson(const QJsonValue& element)
{
    const QJsonObject object = requireObject(element);
    // Braced initialisers run in order, so with several bad keys the error names the first one
    // listed here.
    return Test{
        .testName = requireString(object, "testName"_L1),
        .tableName = requireString(object, "tableName"_L1),
        .score5 = requireString(object, "score_for_5"_L1),
        .score4 = requireString(object, "score_for_4"_L1),
        .score3 = requireString(object, "score_for_3"_L1),
        .score2 = requireString(object, "score_for_2"_L1),
        .classNumber = requireString(object, "class"_L1),
        .author = requireString(object, "author"_L1),
    };
}

Question questionFromJson(const QJsonValue& element)
{
    const QJsonObject object = requireObject(element);
    return Question{
        .type = requireString(object, "type"_L1),
        .question = requireString(object, "question"_L1),
        .score = requireString(object, "score"_L1),
        .answers = splitListText(requireString(object, "answers"_L1)),
        .correctAnswer = splitListText(requireString(object, "correctAnswer"_L1)),
        .comparable = splitListText(requireString(object, "comparable"_L1)),
        .comparableTo = splitListText(requireString(object, "comparableTo"_L1)),
    };
}
