/*
 * Serves the endpoints registered here: serve asks the login gate for a verdict, which comes at
 * once or needs a check that a worker makes and concludeCheck brings back to the server's thread.
 * Both ways meet in respond, which tests login, method, size and form before it calls the handler.
 * Handlers that read rows answer through keptAnswer and the shared cache, while those that change
 * tests ask refusedChange first and then make one storage call. Workers do not touch the table of
 * waiting calls; they reach the server only through m_checkReturn.
 */
#include "http_server.h"

#include "access_rules.h"
#include "answer_coding.h"
#include "form.h"
#include "limited_tcp_server.h"
#include "log_text.h"
#include "pupil_side.h"
#include "records.h"
#include "responses.h"
#include "server_shared.h"
#include "storage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

namespace {

// Maps the outcome of a storage change to its HTTP answer. The cases that break end in the storage
// failure answer, as would a value outside the enumeration. There is no default label, so a
// compiler can warn here when an outcome is added to Change.
QHttpServerResponse changed(Storage::Change change, const Storage& storage) {
    switch (change) {
    case Storage::Change::Done:
        return text(u"ok"_s, Status::Ok);
    case Storage::Change::Exists:
        return text(u"a test with this tableName exists"_s, Status::Conflict);
    case Storage::Change::NoSuchTest:
        return text(u"no test with this tableName"_s, Status::NotFound);
    case Storage::Change::NoSuchAccount: // no endpoint changes accounts
    case Storage::Change::Failed:
        break;
    }
    return storageFailure(storage);
}

// The JSON of rows read, or nothing when the read failed.
template <typename Rows, typename ToJson>
std::optional<QByteArray> rowsJson(const std::optional<Rows>& rows, ToJson toJson) {
    // An empty list still counts as read and goes through toJson; only an absent one gives
    // nothing, which keptAnswer turns into a failure answer.
    return rows ? std::optional<QByteArray>(toJson(*rows)) : std::nullopt;
}

QString methodName(Method method) {
    // valueToKey gives null for a number the enumeration does not name, and that is logged as
    // OTHER. A known one such as Get becomes GET, which also serves as the value of the Allow
    // header.
    const char* key = QMetaEnum::fromType<Method>().valueToKey(int(method));
    return key ? QString::fromLatin1(key).toUpper() : u"OTHER"_s;
}

// The path as the client sent it, its %-sequences undecoded, and every value put in at once, so
// that nothing a client sends is read as a place for another value.
QString logLine(QStringView method, QStringView path, int status, double milliseconds) {
    return u"%1 %2 %3 %4 %5 ms"_s.arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                                      logValue(method, 16), logValue(path), QString::number(status),
                                      QString::number(milliseconds, 'f', 2));
}

// The path of a raw request target, for requests refused before they were parsed.
QString targetPath(const QByteArray& target) {
    // The query is cut off, so "/a?b=1" is logged as "/a" and its parameters stay out of the log.
    const qsizetype query = target.indexOf('?');
    return QString::fromUtf8(query < 0 ? target : target.first(query));
}

QHttpServerResponse missingField(const QString& name) {
    return text(u"missing form field \"%1\""_s.arg(name), Status::BadRequest);
}

} // namespace

// Members are initialized in the order the header declares them: m_shared must come before m_gate,
// which takes its logins, and m_checkReturn before the body writes to it. When shared is passed
// in, policy still configures this server's gate and its pupil side, but not the shared state.
ZachetServer::ZachetServer(Storage& storage, RequestLog log, const LoginPolicy& policy,
                           QObject* parent, std::shared_ptr<ServerShared> shared)
    : QObject(parent)
    , m_storage(storage)
    , m_shared(shared ? std::move(shared) : std::make_shared<ServerShared>(policy))
    , m_log(std::move(log))
    , m_answered([this](Method method, const QString& path, int status, double ms) {
        m_log(logLine(methodName(method), path, status, ms));
    })
    , m_gate(
          storage, policy, [this](const QString& line) { securityEvent(line); }, m_shared->logins)
    , m_http(std::make_unique<QHttpServer>()) {
    m_checkReturn->server = this;
    addEndpoint(u"/getGrades.php"_s, int(Method::Get), &ZachetServer::getGrades);
    addEndpoint(u"/get_top_data.php"_s, int(Method::Get), &ZachetServer::getTopData);
    addEndpoint(u"/getFullTestData.php"_s, int(Method::Post), &ZachetServer::getFullTestData);
    addEndpoint(u"/postTest.php"_s, int(Method::Post), &ZachetServer::postTest);
    addEndpoint(u"/removeTest.php"_s, int(Method::Post), &ZachetServer::removeTest);
    addEndpoint(u"/postQuestion.php"_s, int(Method::Post), &ZachetServer::postQuestion);
    addEndpoint(u"/removeQuestion.php"_s, int(Method::Post), &ZachetServer::removeQuestion);
    addSittingEndpoints();
    // PupilSide is given a reference to the HTTP server, so it is made after m_http. It is also
    // declared after it, and is therefore destroyed first.
    m_pupils = std::make_unique<PupilSide>(storage, *m_http, m_answered, m_shared->codeGuesses,
                                           m_shared->claimExpiryTimer(), policy.trustedProxies);

    m_http->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            QElapsedTimer timer;
            timer.start();
            // The answer is written before the line is logged, so the time logged includes the
            // writing. 1234567 nanoseconds are logged as 1.23 ms.
            text(u"no such endpoint"_s, Status::NotFound).write(std::move(responder));
            m_log(logLine(methodName(request.method()), request.url().path(QUrl::FullyEncoded), 404,
                          timer.nsecsElapsed() / 1e6));
        });
}

ZachetServer::~ZachetServer() {
    // Taking the lock waits for a worker that is just handing over its result. A worker that comes
    // later finds null and drops its result; a call already queued is discarded by Qt along with
    // the deleted object.
    const std::lock_guard lock(m_checkReturn->lock);
    m_checkReturn->server = nullptr;
}

void ZachetServer::securityEvent(const QString& line) {
    // The security log is looked up at each event, so it may be set after construction; until then
    // these lines join the request log.
    if (m_securityLog)
        m_securityLog(line);
    else
        m_log(line);
}

// Routes the path for all known methods, not just the endpoint's own. A wrong method thus reaches
// respond and gets a 405 with an Allow header, where a narrower route would leave it to the
// missing handler's 404.
void ZachetServer::addEndpoint(const QString& path, int method, Handler handler) {
    // The router reads its pattern as a regular expression, and "." must match only itself.
    m_http->route(QRegularExpression::escape(path), QHttpServerRequest::Methods(Method::AnyKnown),
                  [this, path, method, handler](const QHttpServerRequest& request,
                                                QHttpServerResponder&& responder) {
                      serve(request, std::move(responder), path, method, handler);
                  });
}

void ZachetServer::serve(const QHttpServerRequest& request, QHttpServerResponder&& responder,
                         const QString& path, int method, Handler handler) {
    // The responder moves into a shared object at once, because the answer may be sent after this
    // function has returned. The request itself does not last that long, so what is needed of it
    // is copied into call.
    auto answer = std::make_shared<LaterAnswer>(request, std::move(responder), path, m_answered);
    Call call{.method = int(request.method()),
              .body = request.body(),
              .gzip = acceptsGzip(request.value("Accept-Encoding"_ba)),
              .address = m_gate.addressOf(request),
              .allowed = method,
              .handler = handler};
    LoginAttempt attempt;
    const LoginGate::Verdict verdict = m_gate.check(request, &attempt);
    // Only this outcome makes use of attempt. All others are answered right here, without a
    // worker.
    if (verdict.outcome == LoginGate::Verdict::Outcome::Check)
        return checkLater(std::move(attempt), std::move(call), std::move(answer));
    answer->send(respond(verdict, call));
}

// Builds the answer on the server's thread, either straight from serve or after a worker's check.
// The order of the tests matters: a client without a valid login learns nothing about methods or
// form errors, and a body over the limit is refused before it is parsed.
QHttpServerResponse ZachetServer::respond(const LoginGate::Verdict& verdict, const Call& call) {
    QHttpServerResponse response = [&] {
        Actor by;
        if (std::optional<QHttpServerResponse> refusal = refusedLogin(verdict, call.address, &by))
            return std::move(*refusal);
        if (call.method != call.allowed)
            return text(u"method not allowed"_s, Status::MethodNotAllowed);
        if (call.body.size() > maxBodyBytes)
            return text(u"request body larger than 1 MiB"_s, Status::PayloadTooLarge);
        QString error;
        const std::optional<Form> form = parseForm(call.body, &error);
        if (!form)
            return text(error, Status::BadRequest);
        return (this->*call.handler)(*form, by,
                                     call.gzip ? AnswerCoding::Gzip : AnswerCoding::Identity);
    }();
    // The header is added outside the lambda, to whatever answer carries status 405, and names the
    // one method the endpoint takes.
    if (response.statusCode() == Status::MethodNotAllowed)
        response.setHeader("Allow"_ba, methodName(Method(call.allowed)).toLatin1());
    return response;
}

void ZachetServer::checkLater(LoginAttempt attempt, Call call,
                              std::shared_ptr<LaterAnswer> answer) {
    // Each check gets a fresh number, by which its result finds the waiting call again. The entry
    // is stored before the worker starts, so the result cannot arrive ahead of it.
    const quint64 id = ++m_lastCheck;
    Checking& kept = m_checking[id];
    kept = {attempt, std::move(call), std::move(answer)};
    // Only the table's copy loses the password. The worker's attempt still holds it, and is moved
    // into the task afterwards, so these lines must stay in this order.
    kept.attempt.password.clear();
    m_shared->loginWorkers.start(
        [attempt = std::move(attempt), id, back = m_checkReturn, directory = m_gate.directory()] {
            // The check runs before the lock is taken, as it can take seconds with a directory;
            // holding the lock meanwhile would stall other workers and the server's destructor.
            // The lock then covers both reading the pointer and queuing the call, so the server
            // cannot be destroyed between them.
            const LoginCheck found = checkLogin(attempt, directory);
            const std::lock_guard lock(back->lock);
            // Queued to the server's own thread; gone with the server if it is deleted first.
            if (ZachetServer* server = back->server)
                QMetaObject::invokeMethod(
                    server, [server, id, found] { server->concludeCheck(id, found); },
                    Qt::QueuedConnection);
        });
}

void ZachetServer::concludeCheck(quint64 id, LoginCheck found) {
    const auto kept = m_checking.find(id);
    if (kept == m_checking.end())
        return;
    // The call is moved out and its entry erased before the answer is made, so it no longer counts
    // as being checked and nothing below relies on an iterator into the table.
    const Checking checking = std::move(*kept);
    m_checking.erase(kept);
    checking.answer->send(respond(m_gate.conclude(checking.attempt, found), checking.call));
}

std::optional<QHttpServerResponse> ZachetServer::refusedLogin(const LoginGate::Verdict& verdict,
                                                              const QString& address, Actor* by) {
    using Outcome = LoginGate::Verdict::Outcome;
    // Only Allowed fills in *by and returns nothing, which lets respond go on; every other outcome
    // yields an answer, and *by stays as it was.
    switch (verdict.outcome) {
    case Outcome::Allowed:
        *by = {verdict.account, address, verdict.role};
        return std::nullopt;
    case Outcome::Unauthorized: {
        QHttpServerResponse refusal = text(u"login required"_s, Status::Unauthorized);
        // A 401 must carry this header; it makes a browser ask for a name and password, and the
        // charset asks for them in UTF-8, which matters for names outside ASCII.
        refusal.setHeader("WWW-Authenticate"_ba, R"(Basic realm="zachet", charset="UTF-8")"_ba);
        return refusal;
    }
    case Outcome::Throttled: {
        QHttpServerResponse refusal =
            text(u"too many failed logins, try again later"_s, Status::TooManyRequests);
        refusal.setHeader("Retry-After"_ba, QByteArray::number(verdict.retryAfterSeconds));
        return refusal;
    }
    case Outcome::PlainLogin:
        return text(u"Вход только по HTTPS"_s, Status::Forbidden);
    case Outcome::DirectoryDown:
        return text(u"Каталог недоступен"_s, Status::ServiceUnavailable);
    case Outcome::StorageFailed:
    case Outcome::Check: // concluded before it comes here
        break;
    }
    return storageFailure(m_storage);
}

// Makes a listener that belongs to this server and shares its connection state through m_shared.
// The callback logs requests the listener itself turns away, which never reach a route; their time
// is logged as 0.
LimitedTcpServer* ZachetServer::makeListener(const ConnectionLimits& limits,
                                             const QSslConfiguration* tls) {
    auto* tcp = new LimitedTcpServer(
        [this](int status, QByteArrayView requestLine) {
            // The request line may be cut short or empty. value() gives an empty array for a part
            // that is not there, and an empty method is logged as "-". "GET /a?b HTTP/1.1" gives
            // GET and /a.
            const QList<QByteArray> parts = requestLine.toByteArray().split(' ');
            const auto part = [&parts](int i) {
                const QString text = QString::fromLatin1(parts.value(i));
                return text.isEmpty() ? u"-"_s : text;
            };
            m_log(logLine(part(0), targetPath(parts.value(1)), status, 0));
        },
        limits, this, m_shared->connections);
    if (tls)
        tcp->encryptWith(*tls);
    return tcp;
}

quint16 ZachetServer::listen(const QHostAddress& address, quint16 port, QString* error,
                             const ConnectionLimits& limits, const QSslConfiguration* tls) {
    LimitedTcpServer* tcp = makeListener(limits, tls);
    // Room for a classroom's worth of clients connecting at the same moment.
    tcp->setListenBacklogSize(256);
    if (!tcp->listen(address, port)) {
        *error = tcp->errorString();
        // The listener has this server as its parent and would otherwise stay until the server
        // goes, so each failed attempt would leave one behind. The error text is copied first,
        // since it comes from the object being deleted.
        delete tcp;
        return 0;
    }
    m_http->bind(tcp);
    return tcp->serverPort();
}

bool ZachetServer::acceptOn(qintptr listening, QString* error, const ConnectionLimits& limits,
                            const QSslConfiguration* tls) {
    LimitedTcpServer* tcp = makeListener(limits, tls);
    // Each thread's listener owns a descriptor of the one socket and closes it: the kernel gives
    // each connection to the one thread whose accept() comes first, so a busy thread takes none.
    const int own = ::dup(int(listening));
    // A negative number means that dup failed and errno holds the reason; otherwise the listener
    // refused the descriptor. In that second case the copy is closed here, while the caller's own
    // descriptor stays open in both.
    if (own < 0 || !tcp->setSocketDescriptor(own)) {
        *error = own < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : tcp->errorString();
        if (own >= 0)
            ::close(own);
        delete tcp;
        return false;
    }
    m_http->bind(tcp);
    return true;
}

QList<const LimitedTcpServer*> ZachetServer::listeners() const {
    QList<const LimitedTcpServer*> result;
    // listen() and acceptOn() bind only LimitedTcpServer objects, so the cast finds its type for
    // each of them.
    for (const QTcpServer* server : m_http->servers())
        result.append(qobject_cast<const LimitedTcpServer*>(server));
    return result;
}

// Gives a list answer from the shared cache, where kind, revision, key and coding together select
// the entry. If a change commits after revision 7 was read but before the rows are, the newer rows
// are kept under 7; the next request reads 8 and does not take them.
QHttpServerResponse
ZachetServer::keptAnswer(AnswerCache::Kind kind, const std::optional<qint64>& revision,
                         const QString& key, AnswerCoding coding,
                         const std::function<std::optional<QByteArray>()>& build) {
    // The revision is read before the rows, so an answer kept is never older than its revision;
    // and read from the database on every request, so a change committed by any thread or
    // instance is seen by the next request on every connection.
    if (!revision)
        return storageFailure(m_storage);
    // The grades change with every finished attempt during a sitting, so theirs is the quick gzip.
    const GzipEffort effort =
        kind == AnswerCache::Kind::Grades ? GzipEffort::Quick : GzipEffort::Kept;
    // Nothing comes back when build could not read its rows, and the client then gets the storage
    // failure answer in place of an empty list.
    std::optional<QByteArray> answer =
        m_shared->answers.answer(kind, *revision, key, coding, effort, build);
    return answer ? json(std::move(*answer), coding) : storageFailure(m_storage);
}

QHttpServerResponse ZachetServer::getGrades(const Form&, const Actor&, AnswerCoding coding) {
    // The key is empty because there is just one such list; only the questions are kept per test.
    return keptAnswer(AnswerCache::Kind::Grades, m_storage.gradesRevision(), {}, coding,
                      [this] { return rowsJson(m_storage.grades(), gradesToJson); });
}

QHttpServerResponse ZachetServer::getTopData(const Form&, const Actor&, AnswerCoding coding) {
    return keptAnswer(AnswerCache::Kind::TestList, m_storage.testListRevision(), {}, coding,
                      [this] { return rowsJson(m_storage.tests(), testsToJson); });
}

QHttpServerResponse ZachetServer::getFullTestData(const Form& form, const Actor&,
                                                  AnswerCoding coding) {
    QString missing;
    const std::optional<QString> tableName = requiredField(form, u"tableName", &missing);
    if (!tableName)
        return missingField(missing);
    // The builder refers to tableName in this frame, so it must run before this function returns
    // and must not be stored.
    return keptAnswer(
        AnswerCache::Kind::Questions, m_storage.questionsRevision(), *tableName, coding,
        [this, &tableName] { return rowsJson(m_storage.questions(*tableName), questionsToJson); });
}

std::optional<QHttpServerResponse> ZachetServer::refusedChange(const Actor& by,
                                                               const QString& tableName) {
    // The role as stored now, so that one changed on the command line holds from the next change
    // on rather than when the login's remembered credentials run out; a directory's user, whom
    // the database does not hold, keeps the role the login gave.
    const std::optional<QString> stored = m_storage.accountRole(by.account);
    if (!stored)
        return storageFailure(m_storage);
    const QString role = stored->isEmpty() ? by.role : *stored;
    QString owner;
    // The owner matters only for a teacher's change to an existing test, so other roles are spared
    // the query. A null tableName skips it as well, and changeAccess then gets an empty owner.
    if (!tableName.isNull() && role == teacherRole) {
        const std::optional<QString> found = m_storage.testOwner(tableName);
        if (!found)
            return storageFailure(m_storage);
        owner = *found;
    }
    // The cases that return end the matter here; OtherTeachersTest leaves the switch for the
    // answer below, which names the owner found above.
    switch (changeAccess(role, by.account, owner)) {
    case ChangeAccess::Allowed:
        return std::nullopt;
    case ChangeAccess::ReadOnly:
        return text(u"Только просмотр"_s, Status::Forbidden);
    case ChangeAccess::OtherTeachersTest:
        break;
    }
    return text(u"Тест другого учителя: %1"_s.arg(owner), Status::Forbidden);
}

QHttpServerResponse ZachetServer::postTest(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<TestRecord> test = testFromForm(form, &missing);
    if (!test)
        return missingField(missing);
    // The null name says that the test does not exist yet, so no owner is looked up. The form is
    // checked first, so a viewer who leaves out a field is told of the field and not of the role.
    if (std::optional<QHttpServerResponse> refusal = refusedChange(by, {}))
        return std::move(*refusal);
    return changed(m_storage.addTest(*test, by, ownerOfNewTest(by.role, by.account)), m_storage);
}

QHttpServerResponse ZachetServer::removeTest(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<QString> tableName = requiredField(form, u"tableName", &missing);
    if (!tableName)
        return missingField(missing);
    if (std::optional<QHttpServerResponse> refusal = refusedChange(by, *tableName))
        return std::move(*refusal);
    return changed(m_storage.removeTest(*tableName, by), m_storage);
}

QHttpServerResponse ZachetServer::postQuestion(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<QuestionRecord> question = questionFromForm(form, &missing);
    // The table name is asked for only once the question is complete. An absent tableName thus
    // stands for either failure, and missing still names the first field that was not found.
    const std::optional<QString> tableName =
        question ? requiredField(form, u"tableName", &missing) : std::nullopt;
    if (!tableName)
        return missingField(missing);
    if (std::optional<QHttpServerResponse> refusal = refusedChange(by, *tableName))
        return std::move(*refusal);
    return changed(m_storage.addQuestion(*tableName, *question, by), m_storage);
}

QHttpServerResponse ZachetServer::removeQuestion(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<QString> question = requiredField(form, u"question", &missing);
    const std::optional<QString> tableName =
        question ? requiredField(form, u"tableName", &missing) : std::nullopt;
    if (!tableName)
        return missingField(missing);
    // The rights depend on the test that holds the question, so the check is made with the table's
    // name, as for a removal of the whole test.
    if (std::optional<QHttpServerResponse> refusal = refusedChange(by, *tableName))
        return std::move(*refusal);
    return changed(m_storage.removeQuestion(*tableName, *question, by), m_storage);
}
