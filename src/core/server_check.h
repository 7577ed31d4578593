#pragma once

#include "http_exchange.h"
#include "server_address.h"

#include <QString>
#include <chrono>
#include <exception>
#include <qcoro/qcorotask.h>

// What became of a request to a server, as a teacher needs to know it.
enum class ServerState {
    Answering,
    HostNotFound,
    Refused,
    NoAnswer,
    LoginNeeded,  // 401 without a login
    LoginRefused, // 401 with one: a wrong name or password
    LoginsHeld,   // 429: too many failed logins for a while
    Untrusted,    // a certificate the system does not trust, never accepted
    CertificateChanged,
    NotUnderstood, // an answer, but not a test list
};

struct ServerCheck {
    ServerState state = ServerState::NotUnderstood;
    qsizetype tests = 0;                  // when answering
    std::optional<int> retryAfterSeconds; // when logins are held
    QByteArray certificateDer;            // when not trusted or changed
};

// What a failed request's exception says about the server.
ServerCheck stateOfFailure(std::exception_ptr failure, bool withLogin);

// Fetches the test list once, within `limit`, and says what the server did.
QCoro::Task<ServerCheck> checkServer(ServerAddress server, ExchangeAccess access,
                                     std::chrono::milliseconds limit);

// The reason in a few lowercase words: «соединение отклонено».
QString stateReason(const ServerCheck& check);
// The sentence the connection dialog shows: «Сервер отвечает: 12 тестов».
QString checkSentence(const ServerCheck& check);
// The line a screen shows when a fetch failed:
// «Нет связи с сервером 192.168.1.20:8080: соединение отклонено. F5 — повторить.»
QString connectionLine(const ServerAddress& server, const ServerCheck& check);
