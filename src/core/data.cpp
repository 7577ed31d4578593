#include "data.h"

#include "errors.h"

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
    "testName"_L1,    "tableName"_L1,   "score_for_5"_L1, "score_for_4"_L1,
    "score_for_3"_L1, "score_for_2"_L1, "class"_L1,       "author"_L1,
};

constexpr std::array<QLatin1StringView, 7> questionKeys{
    "type"_L1,          "question"_L1,   "score"_L1,        "answers"_L1,
    "correctAnswer"_L1, "comparable"_L1, "comparableTo"_L1,
};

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
