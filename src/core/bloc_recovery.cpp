// A test's questions fetched aside, for a paper or an export, without touching the list on show.
#include "bloc.h"
#include "errors.h"
#include "task_count.h"
#include "task_log.h"
#include "wire_keys.h"

#include <QJsonArray>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace {

// A single bad element fails the whole answer, so no partial list is returned. An empty array
// gives an empty list.
QList<Question> questionsFromAnswer(const QJsonValue& decoded) {
    if (!decoded.isArray())
        throw DecodeError("answer is not a JSON array");
    const QJsonArray elements = decoded.toArray();
    QList<Question> questions;
    questions.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        try {
            questions.append(questionFromJson(elements.at(i)));
        } catch (const RecordError& error) {
            // Positions count from zero: trouble in the third question is reported as "element 2:
            // …".
            throw RecordError("element " + std::to_string(i) + ": " + error.what());
        }
    }
    return questions;
}

} // namespace

QCoro::Task<QList<Question>> AppLogic::getTestQuestions(QString tableName) {
    // The steps are a separate coroutine so that their task can be handed on as a value, first to
    // loggingFailure and then, wrapped, to counted.
    return counted(m_underWay,
                   loggingFailure("getTestQuestions", testQuestionsSteps(std::move(tableName))));
}

QCoro::Task<QList<Question>> AppLogic::testQuestionsSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    // An exception from fetchJson leaves through co_await, so decoding runs only on an answer that
    // arrived.
    const QJsonValue decoded =
        co_await fetchJson(QString(wire::endpoint::questions), std::move(form));
    co_return questionsFromAnswer(decoded);
}
