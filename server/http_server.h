#pragma once

#include "answer_cache.h"
#include "limited_tcp_server.h"
#include "login_gate.h"

#include <QHostAddress>
#include <QHttpServerResponse>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class LimitedTcpServer;
class QHttpServer;
class QHttpServerRequest;
class QSslConfiguration;
enum class AnswerCoding;
struct Actor;
struct Attempt;
struct Sitting;
struct Form;
class Storage;
class PupilSide;
struct ServerShared;

// The seven endpoints over HTTP: each route lets a request past the login gate, then turns it into
// one storage call and its answer.
class ZachetServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZachetServer)

public:
    // Receives one line per request; never a body.
    using RequestLog = std::function<void(const QString& line)>;

    // One per thread of a server: the storage is the thread's own connection, and what is one
    // per process comes in shared; without it the server has its own.
    ZachetServer(Storage& storage, RequestLog log, const LoginPolicy& policy = {},
                 QObject* parent = nullptr, std::shared_ptr<ServerShared> shared = {});
    ~ZachetServer() override;

    // Logins, their failures and lockouts go here, one line each, instead of the request log.
    void setSecurityLog(RequestLog log) { m_securityLog = std::move(log); }

    // The port listened on (the one picked when port is 0), or 0 and *error; HTTPS with tls.
    quint16 listen(const QHostAddress& address, quint16 port, QString* error,
                   const ConnectionLimits& limits = {}, const QSslConfiguration* tls = nullptr);
    // Accepts, beside other threads' servers, on a socket that listens already (a copy of its
    // descriptor is taken): false and *error when it cannot.
    bool acceptOn(qintptr listening, QString* error, const ConnectionLimits& limits = {},
                  const QSslConfiguration* tls = nullptr);
    // What listen() and acceptOn() made, for a look at its connections.
    QList<const LimitedTcpServer*> listeners() const;

private:
    using Handler = QHttpServerResponse (ZachetServer::*)(const Form&, const Actor&, AnswerCoding);
    void addEndpoint(const QString& path, int method, Handler handler);
    LimitedTcpServer* makeListener(const ConnectionLimits& limits, const QSslConfiguration* tls);
    // A list answer as the cache keeps it for the revision, read first, built when it is not kept.
    QHttpServerResponse keptAnswer(AnswerCache::Kind kind, const std::optional<qint64>& revision,
                                   const QString& key, AnswerCoding coding,
                                   const std::function<std::optional<QByteArray>()>& build);
    void securityEvent(const QString& line);
    // The answer to a request the login gate stops; nothing for one it lets through, and *by
    // names who sent it.
    std::optional<QHttpServerResponse> refusedLogin(const QHttpServerRequest& request, Actor* by);
    // The 403 of a change its sender may not make: any of a viewer's, a teacher's of another
    // teacher's test (tableName; null for a test not yet made, or a change of no test).
    std::optional<QHttpServerResponse> refusedChange(const Actor& by, const QString& tableName);

    QHttpServerResponse getGrades(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse getTopData(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse getFullTestData(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse postTest(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse removeTest(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse postQuestion(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse removeQuestion(const Form& form, const Actor& by, AnswerCoding coding);

    // The extension endpoints under /zachet/v1/ for teachers' clients (sitting_endpoints.cpp).
    void addSittingEndpoints();
    QHttpServerResponse capabilities(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse listSittings(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse openSitting(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse closeSitting(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse sittingProgress(const Form& form, const Actor& by, AnswerCoding coding);
    QHttpServerResponse sittingAttempts(const Form& form, const Actor& by, AnswerCoding coding);
    // The answer made of the attempts of the form's code, or a refusal.
    QHttpServerResponse withAttempts(
        const Form& form,
        const std::function<QHttpServerResponse(const Sitting&, const QList<Attempt>&)>& answer);

    Storage& m_storage;
    std::shared_ptr<ServerShared> m_shared;
    RequestLog m_log;
    RequestLog m_securityLog;
    LoginGate m_gate;
    std::unique_ptr<QHttpServer> m_http;
    // The pupils' page and its requests, which need no account.
    std::unique_ptr<PupilSide> m_pupils;
};
