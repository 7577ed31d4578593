#include "http_server.h"

#include "answer_coding.h"
#include "form.h"
#include "limited_tcp_server.h"
#include "pupil_side.h"
#include "log_text.h"
#include "records.h"
#include "responses.h"
#include "storage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponse::StatusCode;

namespace {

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

template <typename Rows, typename ToJson>
QHttpServerResponse rowsAnswer(const std::optional<Rows>& rows, const Storage& storage,
                               ToJson toJson, AnswerCoding coding) {
    return rows ? json(toJson(*rows), coding, GzipEffort::Quick) : storageFailure(storage);
}

QString methodName(Method method) {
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
    const qsizetype query = target.indexOf('?');
    return QString::fromUtf8(query < 0 ? target : target.first(query));
}

QHttpServerResponse missingField(const QString& name) {
    return text(u"missing form field \"%1\""_s.arg(name), Status::BadRequest);
}

} // namespace

ZachetServer::ZachetServer(Storage& storage, RequestLog log, const LoginPolicy& policy,
                           QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_log(std::move(log))
    , m_gate(storage, policy, [this](const QString& line) { securityEvent(line); })
    , m_http(std::make_unique<QHttpServer>()) {
    addEndpoint(u"/getGrades.php"_s, int(Method::Get), &ZachetServer::getGrades);
    addEndpoint(u"/get_top_data.php"_s, int(Method::Get), &ZachetServer::getTopData);
    addEndpoint(u"/getFullTestData.php"_s, int(Method::Post), &ZachetServer::getFullTestData);
    addEndpoint(u"/postTest.php"_s, int(Method::Post), &ZachetServer::postTest);
    addEndpoint(u"/removeTest.php"_s, int(Method::Post), &ZachetServer::removeTest);
    addEndpoint(u"/postQuestion.php"_s, int(Method::Post), &ZachetServer::postQuestion);
    addEndpoint(u"/removeQuestion.php"_s, int(Method::Post), &ZachetServer::removeQuestion);
    addSittingEndpoints();
    m_pupils = std::make_unique<PupilSide>(
        storage, *m_http,
        [this](Method method, const QString& path, int status, double ms) {
            m_log(logLine(methodName(method), path, status, ms));
        },
        policy.trustedProxies);

    m_http->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            QElapsedTimer timer;
            timer.start();
            text(u"no such endpoint"_s, Status::NotFound).write(std::move(responder));
            m_log(logLine(methodName(request.method()), request.url().path(QUrl::FullyEncoded), 404,
                          timer.nsecsElapsed() / 1e6));
        });
}

ZachetServer::~ZachetServer() = default;

void ZachetServer::securityEvent(const QString& line) {
    if (m_securityLog)
        m_securityLog(line);
    else
        m_log(line);
}

void ZachetServer::addEndpoint(const QString& path, int method, Handler handler) {
    // The router reads its pattern as a regular expression, and "." must match only itself.
    m_http->route(
        QRegularExpression::escape(path), QHttpServerRequest::Methods(Method::AnyKnown),
        [this, path, method, handler](const QHttpServerRequest& request) {
            QElapsedTimer timer;
            timer.start();
            QHttpServerResponse response = [&] {
                Actor by;
                if (std::optional<QHttpServerResponse> refusal = refusedLogin(request, &by))
                    return std::move(*refusal);
                if (int(request.method()) != method)
                    return text(u"method not allowed"_s, Status::MethodNotAllowed);
                if (request.body().size() > maxBodyBytes)
                    return text(u"request body larger than 1 MiB"_s, Status::PayloadTooLarge);
                QString error;
                const std::optional<Form> form = parseForm(request.body(), &error);
                if (!form)
                    return text(error, Status::BadRequest);
                const AnswerCoding coding = acceptsGzip(request.value("Accept-Encoding"_ba))
                                                ? AnswerCoding::Gzip
                                                : AnswerCoding::Identity;
                return (this->*handler)(*form, by, coding);
            }();
            if (response.statusCode() == Status::MethodNotAllowed)
                response.setHeader("Allow"_ba, methodName(Method(method)).toLatin1());
            m_log(logLine(methodName(request.method()), path, int(response.statusCode()),
                          timer.nsecsElapsed() / 1e6));
            return response;
        });
}

std::optional<QHttpServerResponse> ZachetServer::refusedLogin(const QHttpServerRequest& request,
                                                              Actor* by) {
    using Outcome = LoginGate::Verdict::Outcome;
    const LoginGate::Verdict verdict = m_gate.check(request);
    switch (verdict.outcome) {
    case Outcome::Allowed:
        *by = {verdict.account, m_gate.addressOf(request)};
        return std::nullopt;
    case Outcome::Unauthorized: {
        QHttpServerResponse refusal = text(u"login required"_s, Status::Unauthorized);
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
    case Outcome::StorageFailed:
        break;
    }
    return storageFailure(m_storage);
}

quint16 ZachetServer::listen(const QHostAddress& address, quint16 port, QString* error,
                             const ConnectionLimits& limits, const QSslConfiguration* tls) {
    auto* tcp = new LimitedTcpServer(
        [this](int status, QByteArrayView requestLine) {
            const QList<QByteArray> parts = requestLine.toByteArray().split(' ');
            const auto part = [&parts](int i) {
                const QString text = QString::fromLatin1(parts.value(i));
                return text.isEmpty() ? u"-"_s : text;
            };
            m_log(logLine(part(0), targetPath(parts.value(1)), status, 0));
        },
        limits, this);
    if (tls)
        tcp->encryptWith(*tls);
    // Room for a classroom's worth of clients connecting at the same moment.
    tcp->setListenBacklogSize(256);
    if (!tcp->listen(address, port)) {
        *error = tcp->errorString();
        delete tcp;
        return 0;
    }
    m_http->bind(tcp);
    return tcp->serverPort();
}

QList<const LimitedTcpServer*> ZachetServer::listeners() const {
    QList<const LimitedTcpServer*> result;
    for (const QTcpServer* server : m_http->servers())
        result.append(qobject_cast<const LimitedTcpServer*>(server));
    return result;
}

QHttpServerResponse ZachetServer::getGrades(const Form&, const Actor&, AnswerCoding coding) {
    return rowsAnswer(m_storage.grades(), m_storage, gradesToJson, coding);
}

QHttpServerResponse ZachetServer::getTopData(const Form&, const Actor&, AnswerCoding coding) {
    // The revision is read before the list, so a list kept is never older than its revision.
    const std::optional<qint64> revision = m_storage.testListRevision();
    if (!revision)
        return storageFailure(m_storage);
    if (m_testListAnswer.isEmpty() || m_testListRevision != *revision) {
        const std::optional<QList<TestRecord>> tests = m_storage.tests();
        if (!tests)
            return storageFailure(m_storage);
        m_testListAnswer = testsToJson(*tests);
        m_testListGzipped.clear();
        m_testListRevision = *revision;
    }
    if (coding == AnswerCoding::Identity)
        return json(m_testListAnswer, coding);
    if (m_testListGzipped.isEmpty())
        m_testListGzipped = gzipped(m_testListAnswer, GzipEffort::Kept);
    return json(m_testListGzipped, coding);
}

QHttpServerResponse ZachetServer::getFullTestData(const Form& form, const Actor&,
                                                  AnswerCoding coding) {
    QString missing;
    const std::optional<QString> tableName = requiredField(form, u"tableName", &missing);
    if (!tableName)
        return missingField(missing);
    return rowsAnswer(m_storage.questions(*tableName), m_storage, questionsToJson, coding);
}

QHttpServerResponse ZachetServer::postTest(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<TestRecord> test = testFromForm(form, &missing);
    if (!test)
        return missingField(missing);
    return changed(m_storage.addTest(*test, by), m_storage);
}

QHttpServerResponse ZachetServer::removeTest(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<QString> tableName = requiredField(form, u"tableName", &missing);
    if (!tableName)
        return missingField(missing);
    return changed(m_storage.removeTest(*tableName, by), m_storage);
}

QHttpServerResponse ZachetServer::postQuestion(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<QuestionRecord> question = questionFromForm(form, &missing);
    const std::optional<QString> tableName =
        question ? requiredField(form, u"tableName", &missing) : std::nullopt;
    if (!tableName)
        return missingField(missing);
    return changed(m_storage.addQuestion(*tableName, *question, by), m_storage);
}

QHttpServerResponse ZachetServer::removeQuestion(const Form& form, const Actor& by, AnswerCoding) {
    QString missing;
    const std::optional<QString> question = requiredField(form, u"question", &missing);
    const std::optional<QString> tableName =
        question ? requiredField(form, u"tableName", &missing) : std::nullopt;
    if (!tableName)
        return missingField(missing);
    return changed(m_storage.removeQuestion(*tableName, *question, by), m_storage);
}
