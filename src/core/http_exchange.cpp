#include "http_exchange.h"

#include "content_coding.h"
#include "errors.h"
#include "http_answer_reader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <coroutine>
#include <memory>
#include <utility>

// The exchange speaks HTTP/1.1 over a socket of its own rather than through
// QNetworkAccessManager: Qt's HTTP channel sends a request again on a fresh
// connection when the first one closes before an answer, whatever the method,
// and counts redirects afresh on it, and it offers no switch for either. Here
// each request is written exactly once, and the redirects are counted here.

namespace {

constexpr int maxRedirects = 5;
constexpr int loopbackConnectMs = 100;

// The most the socket holds unread, and so the most one turn of the event loop reads: a socket
// that took all a fast server had sent meanwhile would copy megabytes into fresh memory while the
// window waits. Below glibc's mapping threshold, so the pieces reuse the heap's memory.
constexpr qint64 readPieceBytes = qint64(256) * 1024;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Resumes a coroutine on a later turn of the event loop, never inside the call that wakes it.
void resumeQueued(QObject* context, std::coroutine_handle<> waiting) {
    QMetaObject::invokeMethod(
        context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

// Resumes the exchange on the socket's next event: connected, bytes to read,
// bytes written, an error or the end of the connection. The resumption is
// queued, so the socket is never touched or deleted inside its own signal.
class SocketEvent final {
public:
    explicit SocketEvent(QTcpSocket* socket)
        : m_socket(socket) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_waiting = waiting;
        const auto wake = [this] { resume(); };
        m_connections = {
            QObject::connect(m_socket, &QTcpSocket::connected, m_socket, wake),
            QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, wake),
            QObject::connect(m_socket, &QTcpSocket::bytesWritten, m_socket, wake),
            QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, wake),
            QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, wake),
        };
    }
    void await_resume() const noexcept {}

private:
    void resume() {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
        resumeQueued(m_socket, std::exchange(m_waiting, {}));
    }

    QTcpSocket* m_socket;
    std::coroutine_handle<> m_waiting;
    std::array<QMetaObject::Connection, 5> m_connections;
};

// Resumes the exchange on the next turn of the event loop, after what waits there meanwhile.
class NextTurn final {
public:
    explicit NextTurn(QObject* context)
        : m_context(context) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { resumeQueued(m_context, waiting); }
    void await_resume() const noexcept {}

private:
    QObject* m_context;
};

struct Request {
    QUrl url;
    std::optional<QByteArray> formBody; // a POST when set
    std::optional<std::chrono::milliseconds> limit;
    ExchangeAccess access;
};

QByteArray requestBytes(const Request& request) {
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());

    QByteArray bytes = (request.formBody ? "POST " : "GET ") + target + " HTTP/1.1\r\n";
    bytes += "Host: " + host + "\r\n";
    // A list of 100 000 tests is some 20 MB of JSON; gzip sends a fifth of it or less.
    bytes += "Accept-Encoding: " + acceptedContentCodings() + "\r\n";
    if (!request.access.authorization.isEmpty())
        bytes += "Authorization: " + request.access.authorization + "\r\n";
    if (request.formBody) {
        bytes += "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n";
        bytes += "Content-Length: " + QByteArray::number(request.formBody->size()) + "\r\n";
    }
    // One connection for one request: the server may close it once it has answered.
    bytes += "Connection: close\r\n\r\n";
    if (request.formBody)
        bytes += *request.formBody;
    return bytes;
}

std::string at(const QUrl& url, const std::string& why) {
    return url.toDisplayString().toStdString() + ": " + why;
}

[[noreturn]] void failAt(const QUrl& url, const std::string& why) {
    throw RequestError(at(url, why));
}

[[noreturn]] void unreachable(const QUrl& url, const std::string& why, ConnectionProblem problem) {
    throw ConnectionError(at(url, why), problem);
}

ConnectionProblem problemOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return ConnectionProblem::HostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return ConnectionProblem::Refused;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        return ConnectionProblem::NoAnswer;
    default:
        return ConnectionProblem::Other;
    }
}

QByteArray sha256Of(const QSslCertificate& certificate) {
    return certificate.digest(QCryptographicHash::Sha256);
}

// The certificate met on a TLS connection the system does not vouch for, kept to report it.
struct Distrust {
    QSslCertificate certificate;
    QString errors;
};

// Lets the handshake go on past the system's objections only for the certificate pinned for
// this server; anything else is dropped with what was met.
void checkPeer(QSslSocket* socket, const QByteArray& pinned, std::optional<Distrust>& distrust) {
    QObject::connect(socket, &QSslSocket::sslErrors, socket,
                     [socket, pinned, &distrust](const QList<QSslError>& errors) {
                         const QSslCertificate peer = socket->peerCertificate();
                         if (!pinned.isEmpty() && !peer.isNull() && sha256Of(peer) == pinned) {
                             socket->ignoreSslErrors(errors);
                             return;
                         }
                         QStringList texts;
                         for (const QSslError& error : errors)
                             texts.append(error.errorString());
                         distrust = Distrust{peer, texts.join(u"; ")};
                     });
}

// Sends one request on a new connection and reads its answer; the connection is
// dropped at once when the answer is complete or the exchange fails.
QCoro::Task<HttpAnswerReader> exchangeOnce(Request request) {
    const bool secure = request.url.scheme() == u"https";
    std::unique_ptr<QTcpSocket, DeleteLater> socket(secure ? new QSslSocket : new QTcpSocket);
    socket->setReadBufferSize(readPieceBytes);
    std::optional<Distrust> distrust;
    if (auto* tls = qobject_cast<QSslSocket*>(socket.get())) {
        checkPeer(tls, request.access.pinnedSha256, distrust);
        tls->connectToHostEncrypted(request.url.host(), quint16(request.url.port(443)));
    } else {
        socket->connectToHost(request.url.host(), quint16(request.url.port(80)));
    }
    const QByteArray bytes = requestBytes(request);
    bool sent = false;
    // Past the limit the connection is dropped; the loop below then sees it closed.
    bool late = false;
    QTimer deadline;
    if (request.limit) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, socket.get(), [&late, s = socket.get()] {
            late = true;
            s->abort();
        });
        deadline.start(*request.limit);
    }
    // The coding is undone by whoever takes the body, on a worker for a list: inflating a 200 MiB
    // answer here would stand the window still for as long.
    HttpAnswerReader reader(HttpAnswerReader::Decoding::WhenTaken);
    // A connection to a server on this machine is made at once: it takes the request now, not on
    // a later turn of the event loop, which at start-up waits for the window to be built. When it
    // is not (refused, or past the short wait, where Qt drops it), it is asked for anew the usual
    // way, and what comes of it comes as it always has.
    if (!secure && QHostAddress(request.url.host()).isLoopback() &&
        !socket->waitForConnected(loopbackConnectMs))
        socket->connectToHost(request.url.host(), quint16(request.url.port(80)));
    for (;;) {
        if (!sent && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(bytes);
            socket->flush();
            sent = true;
        }
        if (socket->bytesAvailable() > 0) {
            if (reader.feed(socket->read(readPieceBytes)) != HttpAnswerReader::State::Reading)
                break;
            if (socket->bytesAvailable() > 0)
                co_await NextTurn(socket.get());
            continue;
        }
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            if (late)
                unreachable(request.url,
                            "no answer within " + std::to_string(request.limit->count()) + " ms",
                            ConnectionProblem::NoAnswer);
            if (distrust) {
                const QSslCertificate& peer = distrust->certificate;
                throw CertificateError(
                    at(request.url, "certificate not trusted: " + distrust->errors.toStdString()),
                    peer.toDer(), sha256Of(peer), !request.access.pinnedSha256.isEmpty());
            }
            if (!sent)
                unreachable(request.url, socket->errorString().toStdString(),
                            problemOf(socket->error()));
            reader.finishAtClose();
            break;
        }
        co_await SocketEvent(socket.get());
    }
    socket->abort();
    if (reader.state() == HttpAnswerReader::State::Failed)
        failAt(request.url, reader.failure());
    co_return reader;
}

// Where a redirect answer points, or none when the answer is not a redirect.
std::optional<QUrl> redirectTarget(const HttpAnswerReader& answer, const QUrl& from) {
    const int status = answer.status();
    if (status < 300 || status > 399 || status == 304)
        return std::nullopt;
    const auto location = answer.header("Location");
    const QUrl relative = location ? QUrl::fromEncoded(*location, QUrl::StrictMode) : QUrl();
    if (!relative.isValid() || relative.isEmpty())
        failAt(from, "redirect without a usable Location");
    QUrl target = from.resolved(relative);
    if (target.scheme() != from.scheme())
        failAt(from, "redirect to another scheme");
    return target;
}

QCoro::Task<HttpAnswer> exchange(Request request) {
    for (int redirects = 0;; ++redirects) {
        HttpAnswerReader answer = co_await exchangeOnce(request);
        const std::optional<QUrl> target = redirectTarget(answer, request.url);
        if (!target) {
            if (answer.status() < 100)
                failAt(request.url, "status " + std::to_string(answer.status()));
            HttpAnswer result;
            result.status = answer.status();
            result.contentType = answer.header("Content-Type");
            result.retryAfter = answer.header("Retry-After");
            result.body = answer.takeBody();
            result.body.setSource(request.url.toDisplayString().toStdString());
            co_return result;
        }
        if (redirects == maxRedirects)
            failAt(request.url,
                   "more than " + std::to_string(maxRedirects) + " redirects in a row");
        // 307 and 308 repeat the request as it was; the others turn it into a GET without a body.
        if (answer.status() != 307 && answer.status() != 308)
            request.formBody.reset();
        // The login and the pin were given for this server, not for wherever it points.
        if (target->host() != request.url.host() || target->port() != request.url.port())
            request.access = {};
        request.url = *target;
    }
}

// A GET started before its asker came (startGetEarly), and its outcome once it is known.
struct EarlyGet {
    QUrl url;
    ExchangeAccess access;
    std::optional<HttpAnswer> answer;
    std::exception_ptr failure;
    bool done = false;
    std::coroutine_handle<> waiting;
};

std::shared_ptr<EarlyGet>& pendingEarlyGet() {
    static std::shared_ptr<EarlyGet> early;
    return early;
}

QCoro::Task<> runEarly(std::shared_ptr<EarlyGet> early, Request request) {
    try {
        early->answer.emplace(co_await exchange(request));
    } catch (...) {
        early->failure = std::current_exception();
    }
    early->done = true;
    if (std::coroutine_handle<> waiting = std::exchange(early->waiting, {}))
        resumeQueued(QCoreApplication::instance(), waiting);
}

class EarlyAnswer final {
public:
    explicit EarlyAnswer(std::shared_ptr<EarlyGet> early)
        : m_early(std::move(early)) {}

    bool await_ready() const noexcept { return m_early->done; }
    void await_suspend(std::coroutine_handle<> waiting) { m_early->waiting = waiting; }
    HttpAnswer await_resume() {
        if (m_early->failure)
            std::rethrow_exception(m_early->failure);
        return std::move(*m_early->answer);
    }

private:
    std::shared_ptr<EarlyGet> m_early;
};

// The GET started early for this one, taken away from the next; none when there is none or it
// was started for other access.
std::shared_ptr<EarlyGet> claimEarlyGet(const Request& request) {
    std::shared_ptr<EarlyGet>& pending = pendingEarlyGet();
    if (!pending || pending->url != request.url)
        return nullptr;
    std::shared_ptr<EarlyGet> early = std::exchange(pending, nullptr);
    const bool same = !request.limit &&
                      early->access.authorization == request.access.authorization &&
                      early->access.pinnedSha256 == request.access.pinnedSha256;
    return same ? early : nullptr;
}

QCoro::Task<HttpAnswer> get(Request request) {
    if (std::shared_ptr<EarlyGet> early = claimEarlyGet(request))
        co_return co_await EarlyAnswer(std::move(early));
    co_return co_await exchange(request);
}

} // namespace

void startGetEarly(QUrl url, const ExchangeAccess& access) {
    auto early = std::make_shared<EarlyGet>();
    early->url = url;
    early->access = access;
    pendingEarlyGet() = early;
    runEarly(early, Request{std::move(url), std::nullopt, std::nullopt, access});
}

void requireAccess(const HttpAnswer& answer, const QUrl& url) {
    if (answer.status != 401 && answer.status != 429)
        return;
    std::optional<int> seconds;
    bool ok = false;
    if (answer.retryAfter) {
        const int value = answer.retryAfter->trimmed().toInt(&ok);
        if (ok && value >= 0)
            seconds = value;
    }
    throw AccessRefused(at(url, "status " + std::to_string(answer.status)), answer.status, seconds);
}

QCoro::Task<HttpAnswer> httpGet(QUrl url, std::optional<std::chrono::milliseconds> limit) {
    return get(Request{std::move(url), std::nullopt, limit, {}});
}

QCoro::Task<HttpAnswer> httpGet(QUrl url, std::optional<std::chrono::milliseconds> limit,
                                const ExchangeAccess& access) {
    return get(Request{std::move(url), std::nullopt, limit, access});
}

QCoro::Task<HttpAnswer> httpPost(QUrl url, QByteArray formBody,
                                 std::optional<std::chrono::milliseconds> limit) {
    return exchange(Request{std::move(url), std::move(formBody), limit, {}});
}

QCoro::Task<HttpAnswer> httpPost(QUrl url, QByteArray formBody,
                                 std::optional<std::chrono::milliseconds> limit,
                                 const ExchangeAccess& access) {
    return exchange(Request{std::move(url), std::move(formBody), limit, access});
}
