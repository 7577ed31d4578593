#include "bloc.h"

#include "errors.h"
#include "http_exchange.h"
#include "job_journal.h"
#include "json_answer.h"
#include "memory_trim.h"
#include "task_count.h"
#include "task_log.h"
#include "wire_keys.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrentRun>
#include <chrono>
#include <coroutine>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Lets a screen that has just been pushed subscribe before the list it waits for is sent.
constexpr auto broadcastPause = 500ms;

// Resumes its awaiter on the window's thread after `length`, whatever became of the objects it
// uses meanwhile (it checks them itself). Not QCoro's sleepFor: that one lives in QCoro's shared
// library, which every start would then load before its first request.
int pendingPauses = 0; // on the window's thread alone

struct Pause {
    std::chrono::milliseconds length;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        ++pendingPauses;
        QTimer::singleShot(length, QCoreApplication::instance(), [waiting] {
            --pendingPauses;
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}
};

// What a decoding on a worker thread came to. QFuture keeps only QException's kind of failure,
// so the worker hands back what it threw as a value and it is thrown again on this thread.
template <typename Result> struct Decoded {
    std::optional<Result> value;
    std::exception_ptr failure;
};

// Reads an answer on a worker thread, so that the window keeps answering while a long answer
// decodes; the coroutine resumes on the thread that awaits. The body moves to the worker, which
// joins the blocks it was read in and frees it as soon as it has been read.
template <typename Read>
auto readOffThread(Read read, HttpAnswer answer)
    -> QCoro::Task<std::invoke_result_t<Read, const std::optional<QByteArray>&, QByteArray>> {
    using Result = std::invoke_result_t<Read, const std::optional<QByteArray>&, QByteArray>;
    Decoded<Result> decoded = co_await QtConcurrent::run(
        [](Read read, std::optional<QByteArray> contentType, AnswerBody body) {
            Decoded<Result> outcome;
            try {
                outcome.value.emplace(read(contentType, body.take()));
            } catch (...) {
                outcome.failure = std::current_exception();
            }
            return outcome;
        },
        read, std::move(answer.contentType), std::move(answer.body));
    if (decoded.failure)
        std::rethrow_exception(decoded.failure);
    co_return std::move(*decoded.value);
}

QJsonValue readJsonAnswer(const std::optional<QByteArray>& contentType, QByteArray body) {
    return decodeJsonAnswer(contentType, body);
}

} // namespace

// Steps that touch the object after a suspension guard themselves: an AppLogic
// destroyed meanwhile (the application is ending) leaves nothing to do.

AppLogic::AppLogic(ServerAddress server, QObject* parent)
    : QObject(parent)
    , m_server(std::move(server)) {
    keepLargeBlocksApart();
}

AppLogic::~AppLogic() {
    // The jobs go with it, as its children; what they did since the journal was last written
    // goes in first.
    if (m_journalSoon && m_journalSoon->isActive())
        writeJournal();
}

QCoro::Task<QList<GradeRowTexts>> AppLogic::getGrade() {
    return counted(m_underWay, loggingFailure("getGrade", gradeSteps()));
}

QCoro::Task<> AppLogic::getTopTestData() {
    return counted(m_underWay, loggingFailure("getTopTestData", topTestDataSteps()));
}

QCoro::Task<> AppLogic::setTestList(TestList decoded) {
    return counted(m_underWay, loggingFailure("setTestList", testListSteps(std::move(decoded))));
}

QCoro::Task<> AppLogic::getFullTestData(QString tableName) {
    return counted(m_underWay,
                   loggingFailure("getFullTestData", fullTestDataSteps(std::move(tableName))));
}

QCoro::Task<> AppLogic::setQuestionList(QuestionList decoded) {
    return counted(m_underWay,
                   loggingFailure("setQuestionList", questionListSteps(std::move(decoded))));
}

void AppLogic::setCurrentTestData(Test test) {
    m_currentTest = std::move(test);
}

QCoro::Task<> AppLogic::postTest(Test test) {
    return counted(m_underWay, loggingFailure("postTest", postTestSteps(std::move(test))));
}

QCoro::Task<> AppLogic::removeTest(QString tableName) {
    return counted(m_underWay, loggingFailure("removeTest", removeTestSteps(std::move(tableName))));
}

QCoro::Task<> AppLogic::postQuestion(NewQuestion question) {
    return counted(m_underWay,
                   loggingFailure("postQuestion", postQuestionSteps(std::move(question))));
}

QCoro::Task<> AppLogic::removeQuestion(QString question) {
    return counted(m_underWay,
                   loggingFailure("removeQuestion", removeQuestionSteps(std::move(question))));
}

QCoro::Task<QList<GradeRowTexts>> AppLogic::gradeSteps() {
    const QPointer<AppLogic> self(this);
    HttpAnswer answer = co_await fetchAnswer(QString(wire::endpoint::grades), std::nullopt);
    const qsizetype bytes = answer.body.size();
    QList<GradeRowTexts> rows = co_await readOffThread(readGradeRows, std::move(answer));
    if (self)
        self->trimAfterReplacing(self->m_gradeBytes, bytes);
    co_return rows;
}

QCoro::Task<> AppLogic::topTestDataSteps() {
    const QPointer<AppLogic> self(this);
    HttpAnswer answer = co_await fetchAnswer(QString(wire::endpoint::tests), std::nullopt);
    TestList decoded = co_await readOffThread(readTestList, std::move(answer));
    if (!self)
        co_return;
    setTestList(std::move(decoded));
}

QCoro::Task<> AppLogic::testListSteps(TestList decoded) {
    m_testListWhole = !decoded.failure;
    return listSteps(m_tests, m_testBytes, std::move(decoded), &AppLogic::testListStream);
}

QCoro::Task<> AppLogic::fullTestDataSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    const QPointer<AppLogic> self(this);
    HttpAnswer answer = co_await fetchAnswer(QString(wire::endpoint::questions), std::move(form));
    QuestionList decoded = co_await readOffThread(readQuestionList, std::move(answer));
    if (!self)
        co_return;
    setQuestionList(std::move(decoded));
}

QCoro::Task<> AppLogic::questionListSteps(QuestionList decoded) {
    return listSteps(m_questions, m_questionBytes, std::move(decoded),
                     &AppLogic::questionListStream);
}

// The list is swapped in whole on this thread: it is emptied (the records made before a bad
// element kept) at once, and broadcast after the pause as before.
template <typename Record>
QCoro::Task<> AppLogic::listSteps(QList<Record>& list, qsizetype& heldBytes,
                                  RecordList<Record> decoded,
                                  void (AppLogic::*stream)(const QList<Record>&)) {
    list = std::move(decoded.records);
    if (decoded.failure)
        std::rethrow_exception(decoded.failure);
    const qsizetype bytes = decoded.answerBytes;
    // What reading a large answer freed after its decoding (the connection's buffers) goes back
    // during the pause.
    if (bytes >= wire::largeAnswerBytes)
        trimSoon();
    const QPointer<AppLogic> self(this);
    co_await Pause{broadcastPause};
    if (!self)
        co_return;
    Q_EMIT(this->*stream)(list);
    trimAfterReplacing(heldBytes, bytes);
}

int AppLogic::pausesPending() {
    return pendingPauses;
}

void AppLogic::trimAfterReplacing(qsizetype& previousBytes, qsizetype bytes) {
    const bool large = std::max(previousBytes, bytes) >= wire::largeAnswerBytes;
    previousBytes = bytes;
    if (large)
        trimSoon();
}

void AppLogic::trimSoon() {
    // Queued, so that the listeners of a broadcast (or the caller of getGrade) let go of an old
    // list first; on a worker, as trimming a large heap takes a while. Not awaited.
    QMetaObject::invokeMethod(
        this, [] { QThreadPool::globalInstance()->start(trimFreedMemory); }, Qt::QueuedConnection);
}

QCoro::Task<> AppLogic::postTestSteps(Test test) {
    co_await postForm(QString(wire::endpoint::postTest), testForm(test));
}

QCoro::Task<> AppLogic::removeTestSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    const QPointer<AppLogic> self(this);
    co_await postForm(QString(wire::endpoint::removeTest), std::move(form));
    if (!self)
        co_return;
    getTopTestData();
}

QCoro::Task<> AppLogic::postQuestionSteps(NewQuestion question) {
    FormFields form = questionForm(question, requireCurrentTest().tableName);
    const QPointer<AppLogic> self(this);
    co_await postForm(QString(wire::endpoint::postQuestion), std::move(form));
    if (!self)
        co_return;
    // The test current when the answer arrives is the one whose list is on show.
    getFullTestData(requireCurrentTest().tableName);
}

QCoro::Task<> AppLogic::removeQuestionSteps(QString question) {
    FormFields form{{wire::question, question}, {wire::tableName, requireCurrentTest().tableName}};
    const QPointer<AppLogic> self(this);
    co_await postForm(QString(wire::endpoint::removeQuestion), std::move(form));
    if (!self)
        co_return;
    getFullTestData(requireCurrentTest().tableName);
}

QCoro::Task<HttpAnswer> AppLogic::fetchAnswer(QString endpoint, std::optional<FormFields> form) {
    const QUrl url = endpointUrl(m_server, endpoint);
    // One co_await a statement: g++ 12 mishandles temporaries of a co_await inside ?:.
    HttpAnswer answer;
    if (form)
        answer = co_await httpPost(url, encodeFormBody(*form), std::nullopt, m_access);
    else
        answer = co_await httpGet(url, std::nullopt, m_access);
    requireAccess(answer, url);
    co_return answer;
}

QCoro::Task<QJsonValue> AppLogic::fetchJson(QString endpoint, std::optional<FormFields> form) {
    HttpAnswer answer = co_await fetchAnswer(std::move(endpoint), std::move(form));
    co_return co_await readOffThread(readJsonAnswer, std::move(answer));
}

QCoro::Task<> AppLogic::postForm(QString endpoint, FormFields form) {
    // The answer of a change is read whole and not looked at: an error page counts as done.
    co_await httpPost(endpointUrl(m_server, endpoint), encodeFormBody(form), std::nullopt,
                      m_access);
}

void AppLogic::setServer(ServerAddress server, ExchangeAccess access) {
    m_server = std::move(server);
    m_access = std::move(access);
}

const Test& AppLogic::requireCurrentTest() const {
    if (!m_currentTest)
        throw StateError("no test has been opened: currentTest is unset");
    return *m_currentTest;
}
