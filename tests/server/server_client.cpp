/*
 * Talks HTTP to a server under test in two ways. httpGet() and httpPost() go through one shared
 * QNetworkAccessManager and finish(), which waits for the reply. The raw functions send prepared
 * bytes over plain sockets through exchangeAll(), so a test controls the request line, the
 * headers, the source address and how many requests are under way at once. Both ways return an
 * HttpAnswer, but only the manager fills contentType and only the raw way fills head.
 */
#include "server_client.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace plainhttp {

namespace {

constexpr int answerTimeoutMs = 15000;

// Waits for the reply and schedules its deletion, so callers must not keep the pointer. A timeout
// leaves the default answer with status 0; a refused connection also gives 0, because the status
// attribute is then invalid and converts to 0.
HttpAnswer finish(QNetworkReply* reply) {
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpAnswer answer;
    if (reply->isFinished() || finished.wait(answerTimeoutMs)) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.contentType = reply->rawHeader("Content-Type");
        answer.body = reply->readAll();
    }
    reply->deleteLater();
    return answer;
}

QNetworkRequest request(quint16 port, const QString& path) {
    // The path is put in last, so percent escapes in it are not taken for place markers of arg().
    QNetworkRequest request(QUrl(u"http://127.0.0.1:%1%2"_s.arg(port).arg(path)));
    // Qt 6 follows redirects by default; with the manual policy a test sees the 3xx status itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QNetworkAccessManager& manager() {
    // Owned by the application, so it goes before the event loop's objects do.
    static auto* instance = new QNetworkAccessManager(QCoreApplication::instance());
    return *instance;
}

} // namespace

QByteArray encodeForm(const FormFields& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Space is exempted from percent encoding and then turned into "+", while a real plus
        // becomes %2B, so the two stay distinct: "1 + 2" is sent as "1+%2B+2".
        body += name.toUtf8().toPercentEncoding(" ").replace(' ', '+') + '=' +
                value.toUtf8().toPercentEncoding(" ").replace(' ', '+');
    }
    return body;
}

HttpAnswer httpGet(quint16 port, const QString& path) {
    return finish(manager().get(request(port, path)));
}

HttpAnswer httpPost(quint16 port, const QString& path, const QByteArray& body) {
    QNetworkRequest post = request(port, path);
    post.setHeader(QNetworkRequest::ContentTypeHeader,
                   "application/x-www-form-urlencoded; charset=utf-8"_ba);
    return finish(manager().post(post, body));
}

QJsonObject pupilPost(quint16 port, const QString& name, const QJsonObject& body, int* status) {
    const HttpAnswer answer = httpPost(port, u"/zachet/v1/pupil/"_s + name,
                                       QJsonDocument(body).toJson(QJsonDocument::Compact));
    *status = answer.status;
    // A body that is not a JSON object gives an empty object, so callers tell failure by *status.
    return QJsonDocument::fromJson(answer.body).object();
}

QByteArray rawPost(const QString& path, const QByteArray& body) {
    return "POST " + path.toUtf8() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The Content-Length is written for POST alone, even when the body is empty; pass a body only with
// that method.
QByteArray rawRequest(const QByteArray& method, const QString& path, const QByteArray& body,
                      const QByteArray& authorization) {
    QByteArray head =
        method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        head += "Authorization: " + authorization + "\r\n";
    if (method == "POST")
        head += "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
                "Content-Length: " +
                QByteArray::number(body.size()) + "\r\n";
    return head + "\r\n" + body;
}

QByteArray basicAuthorization(const QString& name, const QString& password) {
    // Basic credentials are split at the first colon, so a password may contain colons but a name
    // may not.
    return "Basic " + (name + u':' + password).toUtf8().toBase64();
}

QByteArray answerHeader(const HttpAnswer& answer, const QByteArray& name) {
    for (const QByteArray& line : answer.head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // Header names compare without regard to case, and the first match wins. Trimming also
        // removes the "\r" left by splitting at "\n"; later colons stay part of the value.
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed();
    }
    return {};
}

namespace {

// The answer is complete once its head and as many body bytes as it declares have arrived.
bool complete(const QByteArray& received) {
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // The search is case-insensitive, and 15 is the length of "content-length:". A match beyond
    // the head belongs to the body and is ignored; without a declared length the answer counts as
    // complete once its head has ended. With the blank line found at 100 and a length of 20, 124
    // bytes are needed.
    const qsizetype lengthAt = received.toLower().indexOf("content-length:");
    const qsizetype length =
        lengthAt < 0 || lengthAt > headEnd
            ? 0
            : received.mid(lengthAt + 15, received.indexOf("\r\n", lengthAt) - lengthAt - 15)
                  .trimmed()
                  .toLongLong();
    return received.size() >= headEnd + 4 + length;
}

HttpAnswer parsed(const QByteArray& received) {
    HttpAnswer answer;
    if (!complete(received))
        return answer;
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // "HTTP/1.1 " takes nine characters, so the three digits of the status start at index 9.
    answer.status = received.mid(9, 3).toInt();
    answer.head = received.first(headEnd);
    answer.body = received.mid(headEnd + 4);
    return answer;
}

} // namespace

namespace {

QList<HttpAnswer> exchangeAll(const QString& host,
                              const QList<std::pair<quint16, QByteArray>>& requests,
                              const QString& source = {}) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Sized before any socket is connected: the handlers append by index, which also keeps the
    // answers in the order of the requests.
    QList<QByteArray> received(requests.size());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = socket.get();
        QObject::connect(raw, &QTcpSocket::readyRead, raw,
                         [raw, &received, i] { received[i] += raw->readAll(); });
        // Binding has to come before connecting, since it fixes the address the server sees as the
        // peer.
        if (!source.isEmpty())
            raw->bind(QHostAddress(source));
        raw->connectToHost(host, requests[i].first);
        // Written before the connection is up; the socket buffers the bytes and sends them once
        // connected.
        raw->write(requests[i].second);
        sockets.push_back(std::move(socket));
    }
    // One event loop serves all the sockets, so the requests overlap. The 30 seconds cover the
    // whole batch, and an answer still incomplete then is returned by parsed() with status 0.
    if (!QTest::qWaitFor([&] { return std::all_of(received.cbegin(), received.cend(), complete); },
                         answerTimeoutMs * 2))
        qWarning("not every answer came whole within %d ms", answerTimeoutMs * 2);
    QList<HttpAnswer> answers;
    for (const QByteArray& bytes : received)
        answers.append(parsed(bytes));
    return answers;
}

} // namespace

HttpAnswer rawExchange(quint16 port, const QByteArray& request) {
    return exchangeAll(u"127.0.0.1"_s, {{port, request}}).value(0);
}

HttpAnswer rawExchangeAt(const QString& host, quint16 port, const QByteArray& request) {
    return exchangeAll(host, {{port, request}}).value(0);
}

HttpAnswer rawExchangeFrom(const QString& source, quint16 port, const QByteArray& request) {
    return exchangeAll(u"127.0.0.1"_s, {{port, request}}, source).value(0);
}

QList<HttpAnswer> rawExchangeAll(const QList<std::pair<quint16, QByteArray>>& requests) {
    return exchangeAll(u"127.0.0.1"_s, requests);
}

} // namespace plainhttp
