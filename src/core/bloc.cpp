#include "bloc.h"

#include "errors.h"
#include "http_exchange.h"
#include "json_answer.h"
#include "task_log.h"
#include "wire_keys.h"

#include <QJsonValue>
#include <QPointer>
#include <chrono>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Lets a screen that has just been pushed subscribe before the list it waits for is sent.
constexpr auto broadcastPause = 500ms;

// Empties the list, then appends a record per element in array order; a bad
// element ends the walk and leaves the records made before it in the list.
template <typename Record, typename Make>
void rebuild(QList<Record>& list, const QJsonValue& decoded, Make make) {
    list.clear();
    if (!decoded.isArray())
        throw DecodeError("answer is not a JSON array");
    const QJsonArray elements = decoded.toArray();
    list.reserve(elements.size());
    for (qsizetype i = 0; i < elements.size(); ++i) {
        try {
            list.append(make(elements.at(i)));
        } catch (const RecordError& error) {
            throw RecordError("element " + std::to_string(i) + ": " + error.what());
        }
    }
}

FormFields postTestForm(const Test& test) {
    return {
        {wire::testName, test.testName}, {wire::tableName, test.tableName},
        {wire::author, test.author},     {wire::score2, test.score2},
        {wire::score3, test.score3},     {wire::score4, test.score4},
        {wire::score5, test.score5},     {wire::classNumber, test.classNumber},
    };
}

FormFields postQuestionForm(const NewQuestion& question, const QString& tableName) {
    return {
        {wire::question, question.question},     {wire::type, question.type},
        {wire::answers, question.answers},       {wire::correctAnswer, question.correctAnswer},
        {wire::comparable, question.comparable}, {wire::comparableTo, question.comparableTo},
        {wire::score, question.score},           {wire::tableName, tableName},
    };
}

} // namespace

// Steps that touch the object after a suspension guard themselves: an AppLogic
// destroyed meanwhile (the application is ending) leaves nothing to do.

AppLogic::AppLogic(ServerAddress server, QObject* parent)
    : QObject(parent)
    , m_server(std::move(server)) {}

AppLogic::~AppLogic() = default;

QCoro::Task<QJsonArray> AppLogic::getGrade() {
    return loggingFailure("getGrade", gradeSteps());
}

QCoro::Task<> AppLogic::getTopTestData() {
    return loggingFailure("getTopTestData", topTestDataSteps());
}

QCoro::Task<> AppLogic::setTestList(QJsonValue decoded) {
    return loggingFailure("setTestList", testListSteps(std::move(decoded)));
}

QCoro::Task<> AppLogic::getFullTestData(QString tableName) {
    return loggingFailure("getFullTestData", fullTestDataSteps(std::move(tableName)));
}

QCoro::Task<> AppLogic::setQuestionList(QJsonValue decoded) {
    return loggingFailure("setQuestionList", questionListSteps(std::move(decoded)));
}

void AppLogic::setCurrentTestData(Test test) {
    m_currentTest = std::move(test);
}

QCoro::Task<> AppLogic::postTest(Test test) {
    return loggingFailure("postTest", postTestSteps(std::move(test)));
}

QCoro::Task<> AppLogic::removeTest(QString tableName) {
    return loggingFailure("removeTest", removeTestSteps(std::move(tableName)));
}

QCoro::Task<> AppLogic::postQuestion(NewQuestion question) {
    return loggingFailure("postQuestion", postQuestionSteps(std::move(question)));
}

QCoro::Task<> AppLogic::removeQuestion(QString question) {
    return loggingFailure("removeQuestion", removeQuestionSteps(std::move(question)));
}

QCoro::Task<QJsonArray> AppLogic::gradeSteps() {
    const QJsonValue decoded = co_await fetchJson(u"getGrades.php"_s, std::nullopt);
    if (!decoded.isArray())
        throw DecodeError("answer is not a JSON array");
    co_return decoded.toArray();
}

QCoro::Task<> AppLogic::topTestDataSteps() {
    const QPointer<AppLogic> self(this);
    QJsonValue decoded = co_await fetchJson(u"get_top_data.php"_s, std::nullopt);
    if (!self)
        co_return;
    setTestList(std::move(decoded));
}

QCoro::Task<> AppLogic::testListSteps(QJsonValue decoded) {
    return listSteps(m_tests, std::move(decoded), testFromJson, &AppLogic::testListStream);
}

QCoro::Task<> AppLogic::fullTestDataSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    const QPointer<AppLogic> self(this);
    QJsonValue decoded = co_await fetchJson(u"getFullTestData.php"_s, std::move(form));
    if (!self)
        co_return;
    setQuestionList(std::move(decoded));
}

QCoro::Task<> AppLogic::questionListSteps(QJsonValue decoded) {
    return listSteps(m_questions, std::move(decoded), questionFromJson,
                     &AppLogic::questionListStream);
}

template <typename Record>
QCoro::Task<> AppLogic::listSteps(QList<Record>& list, QJsonValue decoded,
                                  Record (*make)(const QJsonValue&),
                                  void (AppLogic::*stream)(const QList<Record>&)) {
    rebuild(list, decoded, make);
    // Freed now rather than when the pause is over, so that a long answer does not delay the
    // listeners of the broadcast.
    decoded = QJsonValue();
    const QPointer<AppLogic> self(this);
    co_await QCoro::sleepFor(broadcastPause);
    if (!self)
        co_return;
    Q_EMIT(this->*stream)(list);
}

QCoro::Task<> AppLogic::postTestSteps(Test test) {
    co_await postForm(u"postTest.php"_s, postTestForm(test));
}

QCoro::Task<> AppLogic::removeTestSteps(QString tableName) {
    FormFields form{{wire::tableName, tableName}};
    const QPointer<AppLogic> self(this);
    co_await postForm(u"removeTest.php"_s, std::move(form));
    if (!self)
        co_return;
    getTopTestData();
}

QCoro::Task<> AppLogic::postQuestionSteps(NewQuestion question) {
    FormFields form = postQuestionForm(question, requireCurrentTest().tableName);
    const QPointer<AppLogic> self(this);
    co_await postForm(u"postQuestion.php"_s, std::move(form));
    if (!self)
        co_return;
    // The test current when the answer arrives is the one whose list is on show.
    getFullTestData(requireCurrentTest().tableName);
}

QCoro::Task<> AppLogic::removeQuestionSteps(QString question) {
    FormFields form{{wire::question, question}, {wire::tableName, requireCurrentTest().tableName}};
    const QPointer<AppLogic> self(this);
    co_await postForm(u"removeQuestion.php"_s, std::move(form));
    if (!self)
        co_return;
    getFullTestData(requireCurrentTest().tableName);
}

QCoro::Task<QJsonValue> AppLogic::fetchJson(QString endpoint, std::optional<FormFields> form) {
    const QUrl url = endpointUrl(m_server, endpoint);
    // One co_await a statement: g++ 12 mishandles temporaries of a co_await inside ?:.
    HttpAnswer answer;
    if (form)
        answer = co_await httpPost(url, encodeFormBody(*form));
    else
        answer = co_await httpGet(url);
    co_return decodeJsonAnswer(answer.contentType, answer.body);
}

QCoro::Task<> AppLogic::postForm(QString endpoint, FormFields form) {
    // The answer of a change is read whole and not looked at: an error page counts as done.
    co_await httpPost(endpointUrl(m_server, endpoint), encodeFormBody(form));
}

const Test& AppLogic::requireCurrentTest() const {
    if (!m_currentTest)
        throw StateError("no test has been opened: currentTest is unset");
    return *m_currentTest;
}
