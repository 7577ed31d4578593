#pragma once

#include "answer_cache.h"
#include "later_answer.h"
#include "limited_tcp_server.h"
#include "login_gate.h"

#include <QHash>
#include <QHostAddress>
#include <QHttpServerResponse>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class LimitedTcpServer;
class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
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
// one storage call and its answer. Credentials the gate does not remember are hashed on the
// process's login workers, and the request answered when they are done, so that the thread goes
// on serving the logged-in clients meanwhile.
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
    // The requests whose logins the workers are checking now, for a look at them.
    qsizetype loginsBeingChecked() const { return m_checking.size(); }

private:
    using Handler = QHttpServerResponse (ZachetServer::*)(const Form&, const Actor&, AnswerCoding);
    // What a request to an endpoint carries, copied, so that it can be served after its
    // connection's request is gone.
    struct Call {
        int method = 0;
        QByteArray body;
        bool gzip = false;
        QString address;
        int allowed = 0; // the endpoint's method
        Handler handler = nullptr;
    };
    // A call waiting for its login's check.
    struct Checking {
        LoginAttempt attempt; // its password dropped
        Call call;
        std::shared_ptr<LaterAnswer> answer;
    };
    // Through which a worker hands a check back to this server's thread; emptied by the destructor,
    // so that a check done after it has nobody to tell.
    struct CheckReturn {
        std::mutex lock;
        ZachetServer* server = nullptr;
    };

    void addEndpoint(const QString& path, int method, Handler handler);
    void serve(const QHttpServerRequest& request, QHttpServerResponder&& responder,
               const QString& path, int method, Handler handler);
    // The answer of a call once the gate has decided.
    QHttpServerResponse respond(const LoginGate::Verdict& verdict, const Call& call);
    void checkLater(LoginAttempt attempt, Call call, std::shared_ptr<LaterAnswer> answer);
    void concludeCheck(quint64 id, LoginCheck found);
    LimitedTcpServer* makeListener(const ConnectionLimits& limits, const QSslConfiguration* tls);
    // A list answer as the cache keeps it for the revision, read first, built when it is not kept.
    QHttpServerResponse keptAnswer(AnswerCache::Kind kind, const std::optional<qint64>& revision,
                                   const QString& key, AnswerCoding coding,
                                   const std::function<std::optional<QByteArray>()>& build);
    void securityEvent(const QString& line);
    // The answer to a request the login gate stops; nothing for one it lets through, and *by
    // names who sent it.
    std::optional<QHttpServerResponse> refusedLogin(const LoginGate::Verdict& verdict,
                                                    const QString& address, Actor* by);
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
    LaterAnswer::Answered m_answered;
    LoginGate m_gate;
    std::shared_ptr<CheckReturn> m_checkReturn = std::make_shared<CheckReturn>();
    QHash<quint64, Checking> m_checking;
    quint64 m_lastCheck = 0;
    std::unique_ptr<QHttpServer> m_http;
    // The pupils' page and its requests, which need no account.
    std::unique_ptr<PupilSide> m_pupils;
};
