#include "limited_tcp_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// Room for the request line and headers on top of the body.
constexpr qint64 headAllowance = 64 * 1024;
// How long a refused client may go on sending before the connection is dropped.
constexpr int drainMilliseconds = 5000;

class SizeWatch final : public QObject {
    Q_DISABLE_COPY_MOVE(SizeWatch)

public:
    SizeWatch(QTcpSocket* socket, LimitedTcpServer::RefusalLog log)
        : QObject(socket)
        , m_socket(socket)
        , m_log(std::move(log)) {
        // Connected before the HTTP server connects its own slot, so this one sees the bytes first.
        connect(socket, &QTcpSocket::readyRead, this, &SizeWatch::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (!m_refused && m_socket->bytesToWrite() == 0) {
                m_received = 0;
                m_head.clear();
            }
        });
    }

private:
    void onReadyRead() {
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        const qint64 available = m_socket->bytesAvailable();
        m_received += available;
        if (!m_head.contains("\r\n\r\n") && m_head.size() < headAllowance)
            m_head += m_socket->peek(headAllowance - m_head.size());
        const std::optional<qint64> declared = declaredContentLength(m_head);
        if ((declared && *declared > maxBodyBytes) || m_received > maxBodyBytes + headAllowance)
            refuse();
    }

    void refuse() {
        m_refused = true;
        // Reading the bytes here leaves the HTTP server's parser nothing, so it never completes the
        // request.
        m_socket->readAll();
        const QByteArray body = "request body larger than 1 MiB\n";
        m_socket->write("HTTP/1.1 413 Payload Too Large\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n"
                        "Connection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_socket->flush();
        // Closing for writing only lets the answer arrive before the client has sent its whole
        // body; a full close with unread bytes would reset the connection and lose the answer.
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        QTimer::singleShot(drainMilliseconds, m_socket, &QTcpSocket::abort);
        m_log(QByteArrayView(m_head).first(qMax<qsizetype>(0, m_head.indexOf("\r\n"))));
    }

    QTcpSocket* m_socket;
    LimitedTcpServer::RefusalLog m_log;
    QByteArray m_head;
    qint64 m_received = 0;
    bool m_refused = false;
};

} // namespace

std::optional<qint64> declaredContentLength(QByteArrayView head) {
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    qsizetype lineStart = head.indexOf("\r\n") + 2;
    while (lineStart < end) {
        qsizetype lineEnd = head.indexOf("\r\n", lineStart);
        const QByteArrayView line = head.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 ||
            line.first(colon).trimmed().compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 length = line.sliced(colon + 1).trimmed().toLongLong(&ok);
        return ok && length >= 0 ? std::optional(length) : std::nullopt;
    }
    return std::nullopt;
}

LimitedTcpServer::LimitedTcpServer(RefusalLog log, QObject* parent)
    : QTcpServer(parent)
    , m_log(std::move(log)) {}

void LimitedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    new SizeWatch(socket, m_log);
    addPendingConnection(socket);
}
