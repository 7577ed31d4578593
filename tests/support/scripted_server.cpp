/*
 * Collects each connection's bytes until a request is whole, records it and sends the next answer
 * scripted for its path, at once or after a delay. Answers are queued by answer() beforehand, and
 * a path with none gets a 404. The answer's bytes go out unchanged, so a test may script malformed
 * ones; response() and json() build well-formed ones.
 */
#include "scripted_server.h"

#include "open_exchanges.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>

ScriptedServer::ScriptedServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::onConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("scripted server cannot listen: %s", qPrintable(m_server.errorString()));
    m_port = m_server.serverPort();
}

QString ScriptedServer::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void ScriptedServer::answer(const QByteArray& path, QByteArray bytes, int delayMs) {
    m_answers[path].append(Answer{std::move(bytes), delayMs});
}

bool ScriptedServer::comeBack() {
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

// The port, the listening and the open connections stay; a delayed answer already taken is still
// sent, as its timer holds a copy.
void ScriptedServer::reset() {
    m_requests.clear();
    m_answers.clear();
}

QList<ScriptedServer::Request> ScriptedServer::requestsTo(const QByteArray& path) const {
    QList<Request> result;
    for (const Request& request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

QByteArray ScriptedServer::response(int status, const QByteArray& contentType,
                                    const QByteArray& body) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
    // A null type leaves the header out, while an empty but not null one still writes it with no
    // value.
    if (!contentType.isNull())
        bytes += "Content-Type: " + contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return bytes + body;
}

QByteArray ScriptedServer::json(const QByteArray& body) {
    return response(200, "application/json; charset=utf-8", body);
}

void ScriptedServer::onConnection() {
    // The sockets stay children of m_server, which is where openConnections() and openExchanges()
    // look for them.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        });
    }
}

void ScriptedServer::serve(QTcpSocket* socket, QByteArray& buffer) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    request.head = buffer.first(headEnd);
    qsizetype length = 0;
    for (const QByteArray& line : request.head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    // Waits for the whole body, 4 being the length of the empty line's "\r\n\r\n"; nothing has
    // been recorded or removed so far.
    if (buffer.size() < headEnd + 4 + length)
        return;

    request.body = buffer.mid(headEnd + 4, length);
    request.raw = buffer.first(headEnd + 4 + length);
    const QList<QByteArray> requestLine =
        request.head.first(request.head.indexOf("\r\n")).split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    // Only this request's bytes are removed; what came after them stays in the buffer.
    buffer.remove(0, request.raw.size());
    nameExchange(*socket, request.method, request.path);

    // Taken before the signal, so a slot that calls answer() or reset() changes only later
    // answers.
    const Answer answer = nextAnswer(request.path);
    m_requests.append(request);
    Q_EMIT requestReceived();

    auto send = [socket, bytes = answer.bytes] {
        socket->write(bytes);
        socket->disconnectFromHost();
    };
    // The socket is the timer's context, so when it is deleted before the delay ends, the answer
    // is not sent.
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, send);
    else
        send();
}

qsizetype ScriptedServer::openConnections() const {
    qsizetype open = 0;
    // The comparison adds 1 for a socket not yet closed and 0 for one awaiting its deletion.
    for (const QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        open += socket->state() != QAbstractSocket::UnconnectedState;
    return open;
}

QStringList ScriptedServer::openExchanges() const {
    return ::openExchanges(m_server);
}

ScriptedServer::Answer ScriptedServer::nextAnswer(const QByteArray& path) {
    auto it = m_answers.find(path);
    if (it == m_answers.end() || it->isEmpty())
        return Answer{response(404, "text/html", "<html><body>not scripted</body></html>")};
    // The last answer is copied and not taken: with A and B queued, three requests get A, B and B.
    // An answer queued after that leaves B first in line for one more request.
    return it->size() > 1 ? it->takeFirst() : it->first();
}
