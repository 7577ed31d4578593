// The AppLogic operations that recover: a test's questions fetched aside and the delete that
// keeps what it deletes, for its undo.
#include "bloc.h"
#include "errors.h"
#include "task_count.h"
#include "task_log.h"
#include "wire_keys.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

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
            throw RecordError("element " + std::to_string(i) + ": " + error.what());
        }
    }
    return questions;
}

// Each step below may suspend; an AppLogic destroyed meanwhile (the application is ending)
// must not be touched again.
void requireAlive(const QPointer<AppLogic>& self) {
    if (!self)
        throw StateError("AppLogic has been destroyed");
}

} // namespace

QCoro::Task<QList<Question>> AppLogic::getTestQuestions(QString tableName) {
    return counted(m_underWay,
                   loggingFailure("getTestQuestions", testQuestionsSteps(std::move(tableName))));
}

QCoro::Task<DeletedTest> AppLogic::removeTestKeepingQuestions(Test test) {
    return counted(m_underWay, loggingFailure("removeTestKeepingQuestions",
                                              removeTestKeepingSteps(std::move(test))));
}

QCoro::Task<QList<Question>> AppLogic::testQuestionsSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    const QJsonValue decoded =
        co_await fetchJson(QString(wire::endpoint::questions), std::move(form));
    co_return questionsFromAnswer(decoded);
}

QCoro::Task<DeletedTest> AppLogic::removeTestKeepingSteps(Test test) {
    DeletedTest deleted{test, std::nullopt};
    const QPointer<AppLogic> self(this);
    // A card drawn from an older list may name a test the server no longer lists: there
    // are no questions of it to keep, and the delete goes out as it always has.
    const bool listed = std::ranges::any_of(
        m_tests, [&](const Test& held) { return held.tableName == test.tableName; });
    if (listed) {
        try {
            deleted.questions = co_await getTestQuestions(test.tableName);
        } catch (const std::exception&) {
            // Logged by getTestQuestions; the test is deleted all the same.
        }
        requireAlive(self);
    }
    co_await removeTestSteps(test.tableName);
    co_return deleted;
}
