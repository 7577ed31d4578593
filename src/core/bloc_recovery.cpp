// The AppLogic operations that correct and recover: a test's questions fetched aside,
// posts to a named test, the delete that keeps what it deletes, its undo, and the edit.
#include "bloc.h"
#include "errors.h"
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
    return loggingFailure("getTestQuestions", testQuestionsSteps(std::move(tableName)));
}

QCoro::Task<> AppLogic::postTestAlone(Test test) {
    return loggingFailure("postTestAlone", postForm(u"postTest.php"_s, testForm(test)));
}

QCoro::Task<> AppLogic::postQuestionTo(QString tableName, NewQuestion question) {
    return loggingFailure("postQuestionTo",
                          postQuestionToSteps(std::move(tableName), std::move(question)));
}

QCoro::Task<DeletedTest> AppLogic::removeTestKeepingQuestions(Test test) {
    return loggingFailure("removeTestKeepingQuestions", removeTestKeepingSteps(std::move(test)));
}

QCoro::Task<> AppLogic::restoreTest(DeletedTest deleted) {
    return loggingFailure("restoreTest", restoreTestSteps(std::move(deleted)));
}

QCoro::Task<> AppLogic::restoreQuestions(QString tableName, QList<Question> questions) {
    return loggingFailure("restoreQuestions",
                          restoreQuestionsSteps(std::move(tableName), std::move(questions)));
}

QCoro::Task<> AppLogic::editQuestion(QuestionEdit edit) {
    return loggingFailure("editQuestion", editQuestionSteps(std::move(edit)));
}

QCoro::Task<QList<Question>> AppLogic::testQuestionsSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    const QJsonValue decoded = co_await fetchJson(u"getFullTestData.php"_s, std::move(form));
    co_return questionsFromAnswer(decoded);
}

QCoro::Task<> AppLogic::postQuestionToSteps(QString tableName, NewQuestion question) {
    co_await postForm(u"postQuestion.php"_s, questionForm(question, tableName));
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

QCoro::Task<> AppLogic::restoreTestSteps(DeletedTest deleted) {
    const QPointer<AppLogic> self(this);
    co_await postForm(u"postTest.php"_s, testForm(deleted.test));
    for (const Question& question : deleted.questions.value_or(QList<Question>{})) {
        requireAlive(self);
        co_await postForm(u"postQuestion.php"_s,
                          questionForm(resent(question), deleted.test.tableName));
    }
    requireAlive(self);
    getTopTestData(); // not awaited: the tests screen shows the list when it is broadcast
}

QCoro::Task<> AppLogic::restoreQuestionsSteps(QString tableName, QList<Question> questions) {
    const QPointer<AppLogic> self(this);
    for (const Question& question : std::as_const(questions)) {
        requireAlive(self);
        co_await postForm(u"postQuestion.php"_s, questionForm(resent(question), tableName));
    }
    requireAlive(self);
    getFullTestData(tableName); // not awaited: the questions screen shows the broadcast
}

// Ordered so that a request left without an answer loses nothing: a new text is posted
// before the old one goes; the same text must go first, and comes back if the new one fails.
QCoro::Task<> AppLogic::editQuestionSteps(QuestionEdit edit) {
    const QPointer<AppLogic> self(this);
    const auto post = [&](const NewQuestion& question) {
        return postForm(u"postQuestion.php"_s, questionForm(question, edit.tableName));
    };
    const auto removeOld = [&] {
        return postForm(u"removeQuestion.php"_s,
                        {{wire::question, edit.old.question}, {wire::tableName, edit.tableName}});
    };

    // No co_await may stand in a handler, so a failure is kept and dealt with after it.
    std::exception_ptr failure;
    if (edit.edited.question != edit.old.question) {
        co_await post(edit.edited);
        requireAlive(self);
        try {
            co_await removeOld();
        } catch (const std::exception& error) {
            qWarning("editQuestion: the old question stays beside the new one: %s", error.what());
            failure = std::current_exception();
        }
        if (failure) {
            // The edited question is saved and nothing is lost: the edit counts as done.
            requireAlive(self);
            getFullTestData(edit.tableName); // not awaited, as below
            co_return;
        }
    } else {
        co_await removeOld();
        requireAlive(self);
        try {
            co_await post(edit.edited);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        if (failure) {
            // The old question and its namesakes go back as received, then the edit fails.
            requireAlive(self);
            co_await post(resent(edit.old));
            for (const Question& question : std::as_const(edit.sameText)) {
                requireAlive(self);
                co_await post(resent(question));
            }
            requireAlive(self);
            getFullTestData(edit.tableName); // not awaited, as below
            std::rethrow_exception(failure);
        }
    }
    for (const Question& question : std::as_const(edit.sameText)) {
        requireAlive(self);
        co_await post(resent(question));
    }
    requireAlive(self);
    getFullTestData(edit.tableName); // not awaited: the questions screen shows the broadcast
}
