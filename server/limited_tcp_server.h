#pragma once

#include <QByteArrayView>
#include <QList>
#include <mutex>
#include <QTcpServer>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>

inline constexpr qint64 maxBodyBytes = 1024 * 1024;
// A request line and headers longer than this are answered with 431.
inline constexpr qsizetype maxHeadBytes = 64 * 1024;

// How long a connection may wait on its client and how many may be open at once. The defaults are
// what the server runs with; tests shorten the times. A head's deadline and an idle connection's
// are each taken up to a tenth short at random, so that a crowd opened together does not time out
// in one burst.
struct ConnectionLimits {
    // A request head must arrive within this time: from the opening of the connection, or from the
    // first byte of a later request on it. A body or an answer in progress may pause this long.
    int headMilliseconds = 10'000;
    // A kept-alive connection may wait this long between an answer and the next request.
    int idleMilliseconds = 60'000;
    // Connections open at most; 0: defaultMaxConnections().
    int maxConnections = 0;
};

class QSslConfiguration;

// A few thousand, kept below the process's limit of open files with room for the database and
// the rest.
int defaultMaxConnections();

// The Content-Length of a request head, once the head is complete and if it declares one.
std::optional<qint64> declaredContentLength(QByteArrayView head);

// Whether a complete request head asks for the connection to be closed after its answer:
// "Connection: close", or HTTP/1.0 without "Connection: keep-alive".
bool closesAfterAnswer(QByteArrayView head);

class ConnectionWatch;
class LimitedTcpServer;

// The cap of open connections, one for the process however many threads accept: each thread's
// listener takes a place before it makes a socket and gives it back when the connection ends. A
// listener at the cap with no idle connection of its own hands the newcomer to one that has.
class ConnectionCap final {
    Q_DISABLE_COPY_MOVE(ConnectionCap)

public:
    explicit ConnectionCap(int maxConnections);

    int max() const { return m_max; }
    int open() const { return m_open.load(std::memory_order_relaxed); }
    // A place for one more connection, or false at the cap.
    bool take();
    void release();

    void join(LimitedTcpServer* listener);
    void leave(LimitedTcpServer* listener);
    // Gives the descriptor to another listener with an idle connection, which displaces it there;
    // false when no other has one.
    bool handOver(qintptr socketDescriptor, const LimitedTcpServer* from);

private:
    const int m_max;
    std::atomic<int> m_open = 0;
    // Held while a listener is chosen and its turn queued, so that none is deleted meanwhile.
    std::mutex m_listenersLock;
    QList<LimitedTcpServer*> m_listeners;
};

// QHttpServer 6.4 buffers a whole body before any handler sees it, never times a connection out,
// never closes one a client asked to close, and takes any head however long. So this listener
// watches each connection first: 413 as soon as a request declares or sends more than the body
// limit, 431 for a head over maxHeadBytes, 408 for a head or body that stalls, a quiet close for a
// connection idle too long, and a close after the answer when the request asked for it. At the cap
// of open connections a new one displaces the one idle longest, or is refused with 503 at once when
// every connection is busy.
class LimitedTcpServer final : public QTcpServer {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LimitedTcpServer)

public:
    // Told of every request refused here, which the HTTP server never sees; the request line is
    // empty for a connection refused at the cap.
    using RefusalLog = std::function<void(int status, QByteArrayView requestLine)>;

    // Without a cap given, the listener has one of its own, of limits.maxConnections.
    explicit LimitedTcpServer(RefusalLog log, ConnectionLimits limits = {},
                              QObject* parent = nullptr, std::shared_ptr<ConnectionCap> cap = {});
    ~LimitedTcpServer() override;

    int maxConnections() const { return m_cap->max(); }
    // Every connection accepted from now on speaks TLS with this configuration.
    void encryptWith(const QSslConfiguration& configuration);
    // Of every listener sharing the cap.
    int openConnections() const { return m_cap->open(); }
    // Those of this listener waiting for a request, which a newcomer at the cap may displace.
    int idleConnections() const { return m_idleCount.load(std::memory_order_relaxed); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    friend class ConnectionWatch;
    friend class ConnectionCap;
    // A connection accepted here, or handed over by another thread's listener (which may not hand
    // it on again).
    void admit(qintptr socketDescriptor, bool mayHandOver);
    void refuseAtOnce(qintptr socketDescriptor);
    std::list<ConnectionWatch*>::iterator becomeIdle(ConnectionWatch* watch);
    void leaveIdle(std::list<ConnectionWatch*>::iterator at);

    RefusalLog m_log;
    ConnectionLimits m_limits;
    std::shared_ptr<ConnectionCap> m_cap;
    // Connections waiting for a request, the one waiting longest first; their number is read by
    // other threads choosing where to hand a newcomer.
    std::list<ConnectionWatch*> m_idle;
    std::atomic<int> m_idleCount = 0;
    std::unique_ptr<QSslConfiguration> m_tls;
};
