#include "data.h"

#include "errors.h"
#include "wire_keys.h"

#include <QJsonObject>
#include <QJsonValue>
#include <array>

using namespace Qt::StringLiterals;

QStringList splitListText(const QString& text) {
    return text.split(u", "_s, Qt::KeepEmptyParts);
}

namespace {

QJsonObject requireObject(const QJsonValue& element) {
    if (!element.isObject())
        throw RecordError("element is not a JSON object");
    return element.toObject();
}

// Reads the named string values of an object in one walk over its keys: a
// lookup per key would walk the object once per key.
template <std::size_t N>
std::array<QString, N> requireStrings(const QJsonObject& object,
                                      const std::array<QLatin1StringView, N>& keys) {
    std::array<QString, N> values;
    std::array<bool, N> found{};
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString key = it.key();
        for (std::size_t i = 0; i < N; ++i) {
            if (found[i] || key != keys[i])
                continue;
            if (!it.value().isString())
                throw RecordError("key \"" + std::string(keys[i].data(), keys[i].size()) +
                                  "\" is not a string");
            values[i] = it.value().toString();
            found[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!found[i])
            throw RecordError("key \"" + std::string(keys[i].data(), keys[i].size()) +
                              "\" is missing");
    }
    return values;
}

constexpr std::array<QLatin1StringView, 8> testKeys{
    wire::testName,  wire::tableName, wire::scoreFor5,   wire::scoreFor4,
    wire::scoreFor3, wire::scoreFor2, wire::classNumber, wire::author,
};

constexpr std::array<QLatin1StringView, 7> questionKeys{
    wire::type,          wire::question,   wire::score,        wire::answers,
    wire::correctAnswer, wire::comparable, wire::comparableTo,
};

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
    auto [testName, tableName, score5, score4, score3, score2, classNumber, author] =
        requireStrings(requireObject(element), testKeys);
    return Test{
        .testName = std::move(testName),
        .tableName = std::move(tableName),
        .score5 = std::move(score5),
        .score4 = std::move(score4),
        .score3 = std::move(score3),
        .score2 = std::move(score2),
        .classNumber = std::move(classNumber),
        .author = std::move(author),
    };
}

Question questionFromJson(const QJsonValue& element) {
    auto [type, question, score, answers, correctAnswer, comparable, comparableTo] =
        requireStrings(requireObject(element), questionKeys);
    return Question{
        .type = std::move(type),
        .question = std::move(question),
        .score = std::move(score),
        .answers = splitListText(answers),
        .correctAnswer = splitListText(correctAnswer),
        .comparable = splitListText(comparable),
        .comparableTo = splitListText(comparableTo),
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
    if (!user || !classText || !testName || !grade)
        return std::nullopt;
    return GradeRowTexts{*user, *classText, *testName, *grade};
}
