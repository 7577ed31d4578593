#pragma once

#include "errors.h"
#include "http_exchange.h"
#include "item_analysis.h"
#include "server_address.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <exception>
#include <qcoro/qcorotask.h>
#include <utility>

// One pupil's attempt at a test as zachet-server keeps it, with what they answered, each answer
// under its question's text (the seven endpoints name questions by their texts too).
struct SittingAttempt {
    QString pupil;
    QString classNumber;
    QString startedAt;
    QString finishedAt; // empty while the attempt goes on
    QString score;
    QString total;
    QString grade;
    QList<std::pair<QString, PupilAnswer>> answers; // in the test's order

    bool finished() const { return !finishedAt.isEmpty(); }
    bool operator==(const SittingAttempt&) const = default;
};

// Whether the capabilities' answer offers the attempts of a test with their answers: a JSON
// object that keeps sittings and names the attempts' endpoint. A server of another make (an
// error page, a page of its own, nothing) offers none.
bool offersAttempts(const HttpAnswer& capabilities, const QByteArray& body);

// The attempts' list; throws DecodeError for an answer of another shape.
QList<SittingAttempt> readSittingAttempts(const QByteArray& json);

// An attempt's answers put to the test's questions by their texts, namesakes in their order;
// an answer to a question the test no longer holds is left out.
AttemptAnswers answersToQuestions(const SittingAttempt& attempt, const QList<Question>& questions);

// What a server says of a test's attempts: none offered by a server without /zachet/v1/.
struct TestAttempts {
    bool offered = false;
    QList<SittingAttempt> attempts;
};

// The attempts' read answered with a status other than 2xx.
struct AttemptsRefused : RequestError {
    AttemptsRefused(const std::string& what, int status)
        : RequestError(what)
        , status(status) {}
    int status;
};

// Whether the server offers the attempts (its capabilities within `limit`). A server of another
// make answers no; a refused login and a server unreachable throw as the exchange does.
QCoro::Task<bool> offersTestAttempts(ServerAddress server, ExchangeAccess access,
                                     std::chrono::milliseconds limit);
// Every attempt at the test with its answers, within `limit`.
QCoro::Task<QList<SittingAttempt>> readAttemptsOf(ServerAddress server, ExchangeAccess access,
                                                  QString tableName,
                                                  std::chrono::milliseconds limit);

// Looks at the server's capabilities, then, when it offers them, reads every attempt at the test
// with its answers; each request within `limit`. Throws AccessRefused, a ConnectionError or a
// RequestError (an answer past the limit) as the exchange does,
// AttemptsRefused, or DecodeError for an answer of another shape.
QCoro::Task<TestAttempts> readTestAttempts(ServerAddress server, ExchangeAccess access,
                                           QString tableName, std::chrono::milliseconds limit);

// Why no attempts were read, in a Russian sentence for the screen.
QString attemptsFailureText(const ServerAddress& server, std::exception_ptr failure);
