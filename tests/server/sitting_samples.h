#pragma once

// What the tests of a teacher's client put on zachet-server to sit: the test «Дроби» for 5А of
// one free-answer question, which an attempt finished with no answer scores 2; and a pupil's
// start through the page's own request.

#include "records.h"
#include "server_client.h"
#include "storage.h"

#include <QString>

namespace sittingsample {

inline const QString tableName = QStringLiteral("drobi");

// Puts the test in place; false when the storage refused it.
inline bool addTest(Storage& storage) {
    using namespace Qt::StringLiterals;
    const TestRecord test{.testName = u"Дроби"_s,
                          .tableName = tableName,
                          .author = u"Иванова"_s,
                          .score5 = u"1"_s,
                          .score4 = u"1"_s,
                          .score3 = u"1"_s,
                          .score2 = u"0"_s,
                          .classNumber = u"5А"_s};
    const QuestionRecord question{.type = u"wr"_s,
                                  .question = u"1/2 + 1/2 = ?"_s,
                                  .score = u"1"_s,
                                  .answers = u""_s,
                                  .correctAnswer = u"1"_s,
                                  .comparable = u""_s,
                                  .comparableTo = u""_s};
    return storage.addTest(test) == Storage::Change::Done &&
           storage.addQuestion(tableName, question) == Storage::Change::Done;
}

// A pupil who types the code, the name and the class: the attempt's token, or an empty text.
inline QString startAttempt(quint16 port, const QString& code, const QString& name,
                            const QString& className) {
    using namespace Qt::StringLiterals;
    int status = 0;
    const QJsonObject started = plainhttp::pupilPost(
        port, u"start"_s, {{u"code"_s, code}, {u"name"_s, name}, {u"class"_s, className}}, &status);
    return status == 200 ? started.value(u"token"_s).toString() : QString();
}

// The pupil's «Завершить»: the status answered.
inline int finishAttempt(quint16 port, const QString& token) {
    using namespace Qt::StringLiterals;
    int status = 0;
    plainhttp::pupilPost(port, u"finish"_s, {{u"token"_s, token}}, &status);
    return status;
}

} // namespace sittingsample
