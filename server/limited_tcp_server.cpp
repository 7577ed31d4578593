#include "limited_tcp_server.h"

#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// How long a refused client may go on sending before the connection is dropped.
constexpr int drainMilliseconds = 5000;
// Descriptors kept for everything but connections: the listener, the database, the log, Qt's own.
constexpr qint64 reservedDescriptors = 64;
constexpr qint64 connectionCeiling = 4096;
// A refused request line goes to the log cut to this length.
constexpr qsizetype loggedLineBytes = 256;

// A deadline taken up to a tenth short at random, so that connections opened together (as an
// attack's are) time out over a second rather than in one burst that would delay everyone else.
int spread(int milliseconds) {
    return milliseconds - int(QRandomGenerator::global()->bounded(milliseconds / 10 + 1));
}

QByteArray plainAnswer(QByteArrayView statusLine, QByteArrayView body) {
    return "HTTP/1.1 " + statusLine.toByteArray() +
           "\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n"
           "Connection: close\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body.toByteArray();
}

// Calls visit(name, value) for each header line of a complete head, names and values trimmed.
template <typename Visit> void forEachHeader(QByteArrayView head, Visit visit) {
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    qsizetype lineStart = head.indexOf("\r\n") + 2;
    while (lineStart < end) {
        const qsizetype lineEnd = head.indexOf("\r\n", lineStart);
        const QByteArrayView line = head.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && !visit(line.first(colon).trimmed(), line.sliced(colon + 1).trimmed()))
            return;
    }
}

} // namespace

// One connection, seen before the HTTP server sees it: its state, and the one timer that closes it
// when its client keeps it waiting too long.
class ConnectionWatch final : public QObject {
    Q_DISABLE_COPY_MOVE(ConnectionWatch)

public:
    ConnectionWatch(QTcpSocket* socket, LimitedTcpServer* server)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server) {
        // Connected before the HTTP server connects its own slot, so this one sees the bytes first.
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::onReadyRead);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionWatch::onBytesWritten);
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_state = State::Closed;
            m_timer.stop();
            leaveIdle();
            release();
        });
        m_timer.setSingleShot(true);
        m_timer.callOnTimeout(this, &ConnectionWatch::onTimeout);
        // The first head is timed from the opening of the connection, not from its first byte.
        // A client that has sent bytes already, as every real one has by the time it is
        // accepted, is busy from the start, so a newcomer at the cap never displaces it.
        int unread = 0;
        if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &unread) == 0 && unread > 0) {
            m_state = State::Head;
            startTimer(spread(m_server->m_limits.headMilliseconds));
        } else {
            waitForRequest(spread(m_server->m_limits.headMilliseconds));
        }
        m_headTimed = true;
    }

    ~ConnectionWatch() override {
        leaveIdle();
        release();
    }

    // Closes the connection now, without a word: idle too long, or displaced by a newer one.
    void close() {
        m_state = State::Closed;
        m_timer.stop();
        leaveIdle();
        release();
        m_socket->abort();
        // The HTTP server forgets a socket whose signals it no longer hears (as after a parse
        // error), so the socket goes here too; a second deleteLater is harmless.
        m_socket->deleteLater();
    }

private:
    enum class State {
        Waiting, // for the first byte of a request
        Head,    // for the rest of the request head
        Request, // the head is in: the body arrives, then the answer leaves
        Refused, // answered here; what the client still sends is dropped until the drain ends
        Closed,
    };

    void onReadyRead() {
        if (m_state == State::Refused || m_state == State::Closed) {
            m_socket->readAll();
            return;
        }
        const qint64 available = m_socket->bytesAvailable();
        m_received += available;
        if (m_state == State::Waiting) {
            leaveIdle();
            m_state = State::Head;
            if (!m_headTimed)
                startTimer(spread(m_server->m_limits.headMilliseconds));
        }
        if (m_state == State::Head) {
            // Only the bytes new since the last look are searched, so a head sent a byte at a time
            // costs no more than one sent at once.
            const qsizetype from = qMax<qsizetype>(0, m_head.size() - 3);
            m_head += m_socket->peek(maxHeadBytes - m_head.size());
            const qsizetype end = m_head.indexOf("\r\n\r\n", from);
            if (end < 0) {
                if (m_head.size() >= maxHeadBytes)
                    refuse("431 Request Header Fields Too Large", "request head larger than 64 KiB\n");
                return;
            }
            m_head.truncate(end + 4);
            m_state = State::Request;
            m_closeAfterAnswer = closesAfterAnswer(m_head);
            const std::optional<qint64> declared = declaredContentLength(m_head);
            if (declared && *declared > maxBodyBytes)
                return refuse("413 Payload Too Large", "request body larger than 1 MiB\n");
        }
        if (m_received > maxBodyBytes + maxHeadBytes)
            return refuse("413 Payload Too Large", "request body larger than 1 MiB\n");
        // While the body arrives, each pause may be as long as a head may take.
        startTimer(m_server->m_limits.headMilliseconds);
    }

    void onBytesWritten() {
        if (m_state != State::Request && m_state != State::Head)
            return;
        if (m_socket->bytesToWrite() > 0) {
            startTimer(m_server->m_limits.headMilliseconds);
            return;
        }
        // The answer has gone.
        if (m_closeAfterAnswer) {
            m_state = State::Closed;
            m_timer.stop();
            m_socket->disconnectFromHost();
            return;
        }
        m_head.clear();
        m_received = 0;
        m_headTimed = false;
        waitForRequest(spread(m_server->m_limits.idleMilliseconds));
    }

    void onTimeout() {
        switch (m_state) {
        case State::Waiting:
            return close();
        case State::Head:
            return refuse("408 Request Timeout", "request head not received in time\n");
        case State::Request:
            // A handler that kept the event loop busy longer than the pause wrote its answer
            // since; that answer gets its own time to leave.
            if (m_socket->bytesToWrite() != m_pendingAtStart)
                return startTimer(m_server->m_limits.headMilliseconds);
            // A client that does not read its answer is dropped; one that stopped sending its body
            // is told why.
            if (m_socket->bytesToWrite() > 0)
                return close();
            return refuse("408 Request Timeout", "request body not received in time\n");
        case State::Refused:
            return close();
        case State::Closed:
            return;
        }
    }

    void startTimer(int milliseconds) {
        m_pendingAtStart = m_socket->bytesToWrite();
        m_timer.start(milliseconds);
    }

    void waitForRequest(int milliseconds) {
        m_state = State::Waiting;
        m_idleAt = m_server->becomeIdle(this);
        startTimer(milliseconds);
    }

    void refuse(QByteArrayView statusLine, QByteArrayView body) {
        m_state = State::Refused;
        leaveIdle();
        // Reading the bytes here leaves the HTTP server's parser nothing,
        // so it never completes the request.
        m_socket->readAll();
        m_socket->write(plainAnswer(statusLine, body));
        m_socket->flush();
        // Closing for writing only lets the answer arrive before the client has sent its whole
        // request; a full close with unread bytes would reset the connection and lose the answer.
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        m_timer.start(drainMilliseconds);
        const qsizetype lineEnd = m_head.indexOf("\r\n");
        m_server->m_log(statusLine.first(3).toInt(),
                        QByteArrayView(m_head).first(
                            qMin(lineEnd < 0 ? m_head.size() : lineEnd, loggedLineBytes)));
    }

    void leaveIdle() {
        if (m_idleAt) {
            m_server->leaveIdle(*m_idleAt);
            m_idleAt.reset();
        }
    }

    // The connection no longer counts against the cap.
    void release() {
        if (m_counted) {
            m_counted = false;
            m_server->m_cap->release();
        }
    }

    QTcpSocket* m_socket;
    LimitedTcpServer* m_server;
    QTimer m_timer;
    State m_state = State::Waiting;
    // The request head as far as it has arrived, and at most maxHeadBytes of it.
    QByteArray m_head;
    // Bytes of the current request received so far.
    qint64 m_received = 0;
    qint64 m_pendingAtStart = 0;
    bool m_headTimed = false;
    bool m_closeAfterAnswer = false;
    bool m_counted = true;
    std::optional<std::list<ConnectionWatch*>::iterator> m_idleAt;
};

int defaultMaxConnections() {
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return int(connectionCeiling);
    const qint64 room = qint64(limit.rlim_cur) - reservedDescriptors;
    return int(std::clamp<qint64>(room, 1, connectionCeiling));
}

std::optional<qint64> declaredContentLength(QByteArrayView head) {
    std::optional<qint64> declared;
    forEachHeader(head, [&declared](QByteArrayView name, QByteArrayView value) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0)
            return true;
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        if (ok && length >= 0)
            declared = length;
        return false;
    });
    return declared;
}

bool closesAfterAnswer(QByteArrayView head) {
    const qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0 || head.indexOf("\r\n\r\n") < 0)
        return false;
    const bool http10 = head.first(lineEnd).trimmed().endsWith("HTTP/1.0");
    bool close = false;
    bool keepAlive = false;
    forEachHeader(head, [&](QByteArrayView name, QByteArrayView value) {
        if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            for (const QByteArray& token : value.toByteArray().split(',')) {
                close = close || token.trimmed().compare("close", Qt::CaseInsensitive) == 0;
                keepAlive =
                    keepAlive || token.trimmed().compare("keep-alive", Qt::CaseInsensitive) == 0;
            }
        }
        return true;
    });
    return close || (http10 && !keepAlive);
}

ConnectionCap::ConnectionCap(int maxConnections)
    : m_max(maxConnections > 0 ? maxConnections : defaultMaxConnections()) {}

bool ConnectionCap::take() {
    // Taken first and given back when over, so that two threads never both take the last place.
    if (m_open.fetch_add(1, std::memory_order_relaxed) < m_max)
        return true;
    m_open.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void ConnectionCap::release() {
    m_open.fetch_sub(1, std::memory_order_relaxed);
}

void ConnectionCap::join(LimitedTcpServer* listener) {
    const std::lock_guard lock(m_listenersLock);
    m_listeners.append(listener);
}

void ConnectionCap::leave(LimitedTcpServer* listener) {
    const std::lock_guard lock(m_listenersLock);
    m_listeners.removeOne(listener);
}

bool ConnectionCap::handOver(qintptr socketDescriptor, const LimitedTcpServer* from) {
    const std::lock_guard lock(m_listenersLock);
    const auto other = std::find_if(m_listeners.cbegin(), m_listeners.cend(),
                                    [from](const LimitedTcpServer* listener) {
                                        return listener != from && listener->idleConnections() > 0;
                                    });
    if (other == m_listeners.cend())
        return false;
    // Queued into the other's thread. A listener deleted before its turn (only as the server
    // stops) drops the turn, and the descriptor goes with the process.
    LimitedTcpServer* to = *other;
    QMetaObject::invokeMethod(
        to, [to, socketDescriptor] { to->admit(socketDescriptor, false); }, Qt::QueuedConnection);
    return true;
}

LimitedTcpServer::LimitedTcpServer(RefusalLog log, ConnectionLimits limits, QObject* parent,
                                   std::shared_ptr<ConnectionCap> cap)
    : QTcpServer(parent)
    , m_log(std::move(log))
    , m_limits(limits)
    , m_cap(cap ? std::move(cap) : std::make_shared<ConnectionCap>(limits.maxConnections)) {
    m_cap->join(this);
    // Qt stops accepting for good when accept fails other than for a moment (out of descriptors,
    // say, if something else took them): try again shortly instead, so the server never goes
    // deaf and never spins.
    connect(this, &QTcpServer::acceptError, this, [this] {
        qWarning("accepting a connection failed: %s; trying again in 100 ms",
                 qPrintable(errorString()));
        QTimer::singleShot(100, this, &QTcpServer::resumeAccepting);
    });
}

void LimitedTcpServer::encryptWith(const QSslConfiguration& configuration) {
    m_tls = std::make_unique<QSslConfiguration>(configuration);
}

LimitedTcpServer::~LimitedTcpServer() {
    m_cap->leave(this);
    // The sockets go while the idle list and the count their watches update still exist.
    qDeleteAll(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
}

std::list<ConnectionWatch*>::iterator LimitedTcpServer::becomeIdle(ConnectionWatch* watch) {
    m_idleCount.fetch_add(1, std::memory_order_relaxed);
    return m_idle.insert(m_idle.end(), watch);
}

void LimitedTcpServer::leaveIdle(std::list<ConnectionWatch*>::iterator at) {
    m_idleCount.fetch_sub(1, std::memory_order_relaxed);
    m_idle.erase(at);
}

void LimitedTcpServer::incomingConnection(qintptr socketDescriptor) {
    admit(socketDescriptor, true);
}

void LimitedTcpServer::admit(qintptr socketDescriptor, bool mayHandOver) {
    while (!m_cap->take()) {
        // Another thread may take the place a close gives back, so this goes on until a place
        // is had or nothing idle is left here.
        if (!m_idle.empty()) {
            m_idle.front()->close();
            continue;
        }
        if (mayHandOver && m_cap->handOver(socketDescriptor, this))
            return;
        return refuseAtOnce(socketDescriptor);
    }
    QTcpSocket* socket = m_tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        m_cap->release();
        ::close(int(socketDescriptor));
        return;
    }
    new ConnectionWatch(socket, this);
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        // A failed handshake ends the connection; the HTTP server has seen no byte of it.
        connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->abort(); });
        connect(tls, &QAbstractSocket::errorOccurred, tls, [tls](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::SslHandshakeFailedError)
                tls->abort();
        });
        tls->setSslConfiguration(*m_tls);
        tls->startServerEncryption();
    }
    addPendingConnection(socket);
}

void LimitedTcpServer::refuseAtOnce(qintptr socketDescriptor) {
    // Every connection is in the middle of a request: this one is told so and closed, with no
    // socket object made for it.
    static const QByteArray busy =
        plainAnswer("503 Service Unavailable", "too many connections, try again\n");
    [[maybe_unused]] const auto sent = ::send(int(socketDescriptor), busy.constData(),
                                              size_t(busy.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(int(socketDescriptor));
    m_log(503, {});
}
