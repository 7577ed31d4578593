// A school's slow link on loopback: forwards connections to a port of 127.0.0.1, the answers
// paced to a rate shared by all connections, as one line to the district is. The requests pass
// at once; they are a few hundred bytes.
//
//   pacing_proxy --to 8080 [--rate 10]      (megabits a second; prints "listening on 127.0.0.1:N")
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <list>

using namespace Qt::StringLiterals;

namespace {

// Pacing in turns of 2 ms: at 10 Mbit/s a turn lets 2 500 bytes through, so the answer arrives
// as a stream of small pieces, as over a real line, rather than in bursts.
constexpr int turnMs = 2;

struct Link {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> upstream;
    QByteArray waiting; // of the answer, not yet let through
    bool upstreamDone = false;
};

class PacingProxy final : public QObject {
public:
    PacingProxy(quint16 target, double bytesPerSecond)
        : m_target(target)
        , m_bytesPerSecond(bytesPerSecond) {
        connect(&m_server, &QTcpServer::newConnection, this, &PacingProxy::accept);
        connect(&m_turns, &QTimer::timeout, this, &PacingProxy::turn);
        m_turns.setTimerType(Qt::PreciseTimer);
        m_turns.start(turnMs);
        m_clock.start();
    }

    quint16 listen() {
        return m_server.listen(QHostAddress::LocalHost, 0) ? m_server.serverPort() : 0;
    }

private:
    void accept() {
        while (QTcpSocket* client = m_server.nextPendingConnection()) {
            auto* upstream = new QTcpSocket(client);
            Link& link = m_links.emplace_back(Link{client, upstream, {}, false});
            connect(client, &QTcpSocket::readyRead, upstream,
                    [client, upstream] { upstream->write(client->readAll()); });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [&link, upstream] { link.waiting += upstream->readAll(); });
            connect(upstream, &QTcpSocket::disconnected, client,
                    [&link] { link.upstreamDone = true; });
            connect(upstream, &QTcpSocket::errorOccurred, client,
                    [&link] { link.upstreamDone = true; });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    void turn() {
        const qint64 now = m_clock.nsecsElapsed();
        // Time not used by an idle line is not saved up beyond one turn.
        m_allowance = std::min(m_allowance + (now - m_last) / 1e9 * m_bytesPerSecond,
                               m_bytesPerSecond * turnMs / 1000.0);
        m_last = now;
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (!it->client) {
                it = m_links.erase(it);
                continue;
            }
            ++it;
        }
        // The turn's bytes in even shares among the connections that have some waiting.
        const auto busy = std::count_if(m_links.begin(), m_links.end(),
                                        [](const Link& link) { return !link.waiting.isEmpty(); });
        const qint64 share = busy ? qint64(m_allowance) / busy : 0;
        for (Link& link : m_links) {
            if (!link.waiting.isEmpty() && share > 0) {
                const qint64 sent = std::min<qint64>(share, link.waiting.size());
                link.client->write(link.waiting.first(sent));
                link.waiting.remove(0, sent);
                m_allowance -= double(sent);
            }
            if (link.waiting.isEmpty() && link.upstreamDone)
                link.client->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QTimer m_turns;
    QElapsedTimer m_clock;
    quint16 m_target;
    double m_bytesPerSecond;
    double m_allowance = 0;
    qint64 m_last = 0;
    std::list<Link> m_links; // a list: the sockets' lambdas hold their link by reference
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption to(u"to"_s, u"The port of 127.0.0.1 to forward to."_s, u"port"_s);
    const QCommandLineOption rate(u"rate"_s, u"Megabits a second (10)."_s, u"mbit"_s, u"10"_s);
    parser.addOptions({to, rate});
    parser.addHelpOption();
    parser.process(app);
    const quint16 target = parser.value(to).toUShort();
    const double mbit = parser.value(rate).toDouble();
    if (target == 0 || mbit <= 0) {
        std::fprintf(stderr, "pacing_proxy: --to PORT and a --rate above 0 are needed\n");
        return 2;
    }
    PacingProxy proxy(target, mbit * 1e6 / 8);
    const quint16 port = proxy.listen();
    if (port == 0)
        return 1;
    std::printf("listening on 127.0.0.1:%u\n", unsigned(port));
    std::fflush(stdout);
    return app.exec();
}
