#pragma once

#include "data.h"
#include "wire_keys.h"

#include <QJsonObject>
#include <QLatin1StringView>

// The fields of the two records, each table in one place for every mapping that walks them:
// answer → record, record → form, record → file.
template <typename Record> struct RecordField {
    QLatin1StringView key;
    QString Record::*member;
};

// A test as the test list answers it and the archive file keeps it.
inline constexpr RecordField<Test> testAnswerFields[] = {
    {wire::testName, &Test::testName},   {wire::tableName, &Test::tableName},
    {wire::scoreFor5, &Test::score5},    {wire::scoreFor4, &Test::score4},
    {wire::scoreFor3, &Test::score3},    {wire::scoreFor2, &Test::score2},
    {wire::classNumber, &Test::classNumber}, {wire::author, &Test::author},
};

// The form of "postTest.php", in its order on the wire.
inline constexpr RecordField<Test> testFormFields[] = {
    {wire::testName, &Test::testName}, {wire::tableName, &Test::tableName},
    {wire::author, &Test::author},     {wire::score2, &Test::score2},
    {wire::score3, &Test::score3},     {wire::score4, &Test::score4},
    {wire::score5, &Test::score5},     {wire::classNumber, &Test::classNumber},
};

// A question's seven texts as an answer holds them, lists joined.
inline constexpr RecordField<NewQuestion> questionAnswerFields[] = {
    {wire::type, &NewQuestion::type},
    {wire::question, &NewQuestion::question},
    {wire::score, &NewQuestion::score},
    {wire::answers, &NewQuestion::answers},
    {wire::correctAnswer, &NewQuestion::correctAnswer},
    {wire::comparable, &NewQuestion::comparable},
    {wire::comparableTo, &NewQuestion::comparableTo},
};

// The form of "postQuestion.php" before its "tableName", in its order on the wire.
inline constexpr RecordField<NewQuestion> questionFormFields[] = {
    {wire::question, &NewQuestion::question},
    {wire::type, &NewQuestion::type},
    {wire::answers, &NewQuestion::answers},
    {wire::correctAnswer, &NewQuestion::correctAnswer},
    {wire::comparable, &NewQuestion::comparable},
    {wire::comparableTo, &NewQuestion::comparableTo},
    {wire::score, &NewQuestion::score},
};

// A record as a JSON object of texts under its table's keys.
template <typename Record, std::size_t N>
QJsonObject recordToJson(const Record& record, const RecordField<Record> (&fields)[N]) {
    QJsonObject object;
    for (const auto& field : fields)
        object.insert(field.key, record.*field.member);
    return object;
}
