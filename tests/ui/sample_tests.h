#pragma once

#include "data.h"
#include "scripted_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Test records for the screens' cases, and the list the server answers with them.
namespace sampleTests {

// A test whose names and id are told apart by `key`; the scores and class are the same for all.
inline Test sample(const QString& key) {
    using namespace Qt::StringLiterals;
    return Test{.testName = u"тест "_s + key,
                .tableName = u"t_"_s + key,
                .score5 = u"9"_s,
                .score4 = u"7"_s,
                .score3 = u"5"_s,
                .score2 = u"0"_s,
                .classNumber = u"5А"_s,
                .author = u"автор "_s + key};
}

// The answer of /get_top_data.php with these tests, written out field by field as the wire has it.
inline QByteArray testsJson(const QList<Test>& tests) {
    using namespace Qt::StringLiterals;
    QJsonArray array;
    for (const Test& test : tests)
        array.append(QJsonObject{{u"testName"_s, test.testName},
                                 {u"tableName"_s, test.tableName},
                                 {u"score_for_5"_s, test.score5},
                                 {u"score_for_4"_s, test.score4},
                                 {u"score_for_3"_s, test.score3},
                                 {u"score_for_2"_s, test.score2},
                                 {u"class"_s, test.classNumber},
                                 {u"author"_s, test.author}});
    return ScriptedServer::json(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace sampleTests
