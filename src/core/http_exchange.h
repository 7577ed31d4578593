#pragma once

#include "errors.h"
#include "http_answer_reader.h"

#include <QByteArray>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

// A whole answer, read into memory. The status is kept for the log only. The body is joined
// into one block, and its content coding undone, by whoever takes it (AnswerBody::take, which
// throws RequestError for a coding that fails), best on a worker thread.
struct HttpAnswer {
    int status = 0;
    std::optional<QByteArray> contentType;
    std::optional<QByteArray> retryAfter;
    AnswerBody body;
};

// What every request to one server carries beside its URL.
struct ExchangeAccess {
    // The whole Authorization value after a login ("Basic …"); none before one.
    QByteArray authorization;
    // The SHA-256 of the certificate, not trusted by the system, that the teacher accepted for
    // this server; a certificate the system trusts needs none.
    QByteArray pinnedSha256;
};

// Why no answer came, for the words a teacher reads.
enum class ConnectionProblem { HostNotFound, Refused, NoAnswer, Untrusted, Other };

struct ConnectionError : RequestError {
    ConnectionError(const std::string& what, ConnectionProblem problem)
        : RequestError(what)
        , problem(problem) {}
    ConnectionProblem problem;
};

// A certificate the system does not trust and that is not the one pinned, as DER, with its
// SHA-256; `pinned` tells a changed certificate from one never seen.
struct CertificateError : ConnectionError {
    CertificateError(const std::string& what, QByteArray der, QByteArray sha256, bool pinned)
        : ConnectionError(what, ConnectionProblem::Untrusted)
        , der(std::move(der))
        , sha256(std::move(sha256))
        , pinned(pinned) {}
    QByteArray der;
    QByteArray sha256;
    bool pinned;
};

// The server wants a login (401: none given, or a wrong one) or holds logins back for a while
// (429, for `retryAfterSeconds` when it said).
struct AccessRefused : RequestError {
    AccessRefused(const std::string& what, int status, std::optional<int> retryAfterSeconds)
        : RequestError(what)
        , status(status)
        , retryAfterSeconds(retryAfterSeconds) {}
    int status;
    std::optional<int> retryAfterSeconds;
};

// Throws AccessRefused for a 401 or 429 answer from `url`.
void requireAccess(const HttpAnswer& answer, const QUrl& url);

// One exchange on a connection of its own, following at most five redirects in
// a row, with no time limit unless `limit` is given (for each connection of the chain).
// Any status from 100 up is an answer, error pages included; throws RequestError when
// no answer could be had or read in time (ConnectionError when none came at all). An https URL
// is spoken over TLS with the system's certificates, or the pinned one; redirects stay on
// the scheme, and the login goes only to the host it was given for.
// The access is taken by reference and copied at once: g++ 12 loses the result of a co_await
// whose call has a temporary of such a struct among its arguments.
QCoro::Task<HttpAnswer> httpGet(QUrl url, std::optional<std::chrono::milliseconds> limit = {});
QCoro::Task<HttpAnswer> httpGet(QUrl url, std::optional<std::chrono::milliseconds> limit,
                                const ExchangeAccess& access);
QCoro::Task<HttpAnswer> httpPost(QUrl url, QByteArray formBody,
                                 std::optional<std::chrono::milliseconds> limit = {});
QCoro::Task<HttpAnswer> httpPost(QUrl url, QByteArray formBody,
                                 std::optional<std::chrono::milliseconds> limit,
                                 const ExchangeAccess& access);

// Sends a GET at once, for the next httpGet of that URL to take over when it has the same access
// and no limit: at start-up the first list is asked for while the window is still being built,
// and the request is still sent once. The next GET of that URL with other access, or a second
// call of this, leaves it to be read to its end and dropped.
void startGetEarly(QUrl url, const ExchangeAccess& access);
