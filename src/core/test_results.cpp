// One test's results per question: the reads it takes, in one place, and the figures.
#include "test_results.h"

#include "answer_records.h"
#include "errors.h"
#include "form_body.h"
#include "wire_keys.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One request for a list: a GET without a form, a POST with one. The parameters are taken by
// value, so they live in the coroutine's frame while it is suspended. Whatever goes wrong leaves
// as an exception, and a returned list was decoded in full.
template <typename Record>
QCoro::Task<QList<Record>> readList(ServerAddress server, ExchangeAccess access, QString endpoint,
                                    std::optional<FormFields> form,
                                    RecordList<Record> (*read)(const std::optional<QByteArray>&,
                                                               QByteArray),
                                    std::chrono::milliseconds limit) {
    const QUrl url = endpointUrl(server, endpoint);
    HttpAnswer answer;
    if (form)
        answer = co_await httpPost(url, encodeFormBody(*form), limit, access);
    else
        answer = co_await httpGet(url, limit, access);
    // Comes before the status check, so a refusal thrown here is not reported as AttemptsRefused.
    requireAccess(answer, url);
    if (answer.status < 200 || answer.status > 299)
        throw AttemptsRefused(
            url.path().toStdString() + ": status " + std::to_string(answer.status), answer.status);
    // The decoder hands its exception back as a value. It is rethrown here, and any records
    // decoded before it are dropped.
    RecordList<Record> decoded = read(answer.contentType, answer.body.take());
    if (decoded.failure)
        std::rethrow_exception(decoded.failure);
    co_return std::move(decoded.records);
}

} // namespace

// Keeps the attempts' order. Three attempts of which one has an empty finishedAt give two entries,
// so positions here do not match those in `attempts`.
QList<AttemptAnswers> finishedAnswers(const QList<SittingAttempt>& attempts,
                                      const QList<Question>& questions) {
    QList<AttemptAnswers> finished;
    for (const SittingAttempt& attempt : attempts) {
        if (attempt.finished())
            finished.append(answersToQuestions(attempt, questions));
    }
    return finished;
}

QCoro::Task<TestResults> readTestResults(ServerAddress server, ExchangeAccess access,
                                         QList<Test> tests, QString testName,
                                         std::chrono::milliseconds limit) {
    TestResults results;
    results.offered = co_await offersTestAttempts(server, access, limit);
    if (!results.offered)
        co_return results;
    // Searches anew on each call, because replacing `tests` below invalidates an iterator found
    // earlier.
    const auto named = [&] { return std::ranges::find(tests, testName, &Test::testName); };
    if (named() == tests.end())
        tests = co_await readList<Test>(server, access, QString(wire::endpoint::tests),
                                        std::nullopt, readTestList, limit);
    const auto found = named();
    // The result still says offered, with an empty attempts list, which tells an unknown name from
    // a server that offers nothing.
    if (found == tests.end())
        co_return results;
    results.test = *found;
    results.attempts = co_await readAttemptsOf(server, access, results.test.tableName, limit);
    // Without attempts the questions are not requested, so `questions` stays empty although the
    // test was found.
    if (results.attempts.isEmpty())
        co_return results;
    const FormFields form{{QString(wire::tableName), results.test.tableName}};
    results.questions = co_await readList<Question>(
        server, access, QString(wire::endpoint::questions), form, readQuestionList, limit);
    // The same questions serve to place the answers and to work out the figures, so they must be
    // read first.
    results.figures =
        itemAnalysis(results.questions, finishedAnswers(results.attempts, results.questions));
    co_return results;
}
