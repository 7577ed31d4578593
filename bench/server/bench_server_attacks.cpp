// How long a good read waits while bad clients hold zachet-server's connections: the executable on
// SQLite, a GET of /get_top_data.php on a fresh connection every 50 ms from a thread of its own,
// the worst, 99th percentile and median time to its whole answer.
// A program to run by hand, not a test.
//   bench_server_attacks [--seconds N] [--server PATH]
// N defaults to 15: past the 10 s a head may take, so that the server's timeouts and the
// attackers' reconnections fall inside the figure. PATH is another build of the server to compare.
// The attacks, each kept at full strength by reconnecting what the server closes:
//   mixed: 900 idle connections, 50 trickling a request head a byte every 500 ms, 200 that
//          announced a 1 MiB body and sent 10 bytes of it;
//   idle under 1 024: 1 500 idle connections, the server started under a soft limit of 1 024 open
//          files (hard 4 096), which it raises;
//   idle under 1 024 hard: the same with the hard limit 1 024 too, so the cap on connections is
//          below the attack and new connections displace the idle ones.
#include "server_process.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QByteArray goodRequest = "GET /get_top_data.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

QString serverPath = QStringLiteral(ZACHET_SERVER_PATH);

std::unique_ptr<QProcess> startZachet(const QString& db, rlim_t soft, rlim_t hard, quint16* port) {
    auto process = std::make_unique<QProcess>();
    process->setStandardErrorFile(QProcess::nullDevice());
    if (soft > 0) {
        process->setChildProcessModifier([soft, hard] {
            const rlimit limit = {soft, hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    process->start(serverPath, {u"--listen"_s, u"127.0.0.1:0"_s, u"--db"_s, db, u"--demo"_s});
    *port = listeningPort(*process);
    if (*port == 0)
        qFatal("zachet-server did not start");
    return process;
}

// One kind of bad client, as many connections as asked,
// each opened again when the server closes it.
class Attackers final : public QObject {
    Q_DISABLE_COPY_MOVE(Attackers)

public:
    enum class Kind { Idle, Trickling, HalfBody };

    Attackers(quint16 port, Kind kind, int count)
        : m_port(port)
        , m_kind(kind) {
        for (int i = 0; i < count; ++i)
            open();
        if (kind == Kind::Trickling) {
            connect(&m_trickle, &QTimer::timeout, this, [this] {
                for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
                    const int sent = socket->property("sent").toInt();
                    if (socket->state() == QAbstractSocket::ConnectedState) {
                        socket->write(goodRequest.mid(sent % (goodRequest.size() - 2), 1));
                        socket->setProperty("sent", sent + 1);
                    }
                }
            });
            m_trickle.start(500);
        }
    }

    qint64 reopened() const { return m_reopened; }

private:
    void open() {
        auto* socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        // Closed by the server or never let in: opened again a moment later.
        connect(socket, &QTcpSocket::stateChanged, this,
                [this, socket](QAbstractSocket::SocketState state) {
                    if (state != QAbstractSocket::UnconnectedState)
                        return;
                    disconnect(socket, nullptr, this, nullptr);
                    socket->deleteLater();
                    ++m_reopened;
                    QTimer::singleShot(100, this, [this] { open(); });
                });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        if (m_kind == Kind::HalfBody)
            socket->write("POST /postTest.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 1048576\r\n\r\ntestName=x");
    }

    quint16 m_port;
    Kind m_kind;
    QTimer m_trickle;
    qint64 m_reopened = 0;
};

struct Figures {
    std::vector<double> milliseconds;
    int notConnected = 0; // within 5 s
    int notAnswered = 0;  // within 5 s of the last byte
    int notOk = 0;        // answered other than 200
};

// Reads from a thread of its own with blocking sockets, so the attackers' work in the main thread
// never delays a measurement.
Figures measureReads(quint16 port, double seconds) {
    Figures figures;
    QThread* reader = QThread::create([&] {
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < seconds * 1000) {
            QElapsedTimer timer;
            timer.start();
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            QByteArray answer;
            if (!socket.waitForConnected(5000)) {
                ++figures.notConnected;
            } else {
                socket.write(goodRequest);
                while (!complete(answer) && socket.waitForReadyRead(5000))
                    answer += socket.readAll();
                if (!complete(answer))
                    ++figures.notAnswered;
                else if (!answer.startsWith("HTTP/1.1 200"))
                    ++figures.notOk;
                else
                    figures.milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            QThread::msleep(50);
        }
    });
    QEventLoop loop;
    QObject::connect(reader, &QThread::finished, &loop, &QEventLoop::quit);
    reader->start();
    loop.exec();
    delete reader;
    return figures;
}

void report(const char* name, Figures figures, qint64 reopened, double serverCpu) {
    std::sort(figures.milliseconds.begin(), figures.milliseconds.end());
    const auto at = [&](double share) {
        return figures.milliseconds.empty()
                   ? 0.0
                   : figures.milliseconds[size_t(share * double(figures.milliseconds.size() - 1))];
    };
    std::printf("%-22s %4zu reads  worst %7.2f ms  p99 %7.2f  median %6.2f  failed %d/%d/%d "
                "(not connected/answered/200)  reconnections %lld  server CPU %.2f s\n",
                name, figures.milliseconds.size(), at(1.0), at(0.99), at(0.5), figures.notConnected,
                figures.notAnswered, figures.notOk, static_cast<long long>(reopened), serverCpu);
    std::fflush(stdout);
}

// The reads under an attack already connecting, with the server's CPU over the same time.
void measure(const char* name, QProcess& server, quint16 port, double seconds,
             const std::vector<const Attackers*>& attackers) {
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    const double cpuBefore = cpuSeconds(server.processId());
    qint64 reopenedBefore = 0;
    for (const Attackers* a : attackers)
        reopenedBefore += a->reopened();
    const Figures figures = measureReads(port, seconds);
    qint64 reopened = -reopenedBefore;
    for (const Attackers* a : attackers)
        reopened += a->reopened();
    report(name, figures, reopened, cpuSeconds(server.processId()) - cpuBefore);
    server.terminate();
    server.waitForFinished();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(
        u"seconds"_s, u"Seconds of reads under each attack (default 15)."_s, u"N"_s, u"15"_s);
    const QCommandLineOption serverOption(
        u"server"_s, u"The zachet-server executable (default: this build's)."_s, u"PATH"_s);
    parser.addOptions({secondsOption, serverOption});
    parser.addHelpOption();
    parser.process(app);
    const double seconds = qBound(1.0, parser.value(secondsOption).toDouble(), 120.0);
    if (parser.isSet(serverOption))
        serverPath = parser.value(serverOption);

    // The attackers' ends are this process's descriptors.
    rlimit own = {};
    ::getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < 1800)
        qFatal("the hard limit of open files (%llu) is too low for 1 500 attackers",
               static_cast<unsigned long long>(own.rlim_cur));

    QTemporaryDir dir;
    std::printf("a GET of /get_top_data.php every 50 ms on a fresh connection, %.0f s each\n",
                seconds);
    {
        quint16 port = 0;
        const auto server = startZachet(dir.filePath(u"baseline.sqlite"_s), 0, 0, &port);
        measure("no attack", *server, port, qMin(seconds, 3.0), {});
    }
    {
        quint16 port = 0;
        const auto server = startZachet(dir.filePath(u"mixed.sqlite"_s), 0, 0, &port);
        Attackers idle(port, Attackers::Kind::Idle, 900);
        Attackers trickling(port, Attackers::Kind::Trickling, 50);
        Attackers halfBody(port, Attackers::Kind::HalfBody, 200);
        measure("900 + 50 + 200", *server, port, seconds, {&idle, &trickling, &halfBody});
    }
    for (const rlim_t hard : {rlim_t(4096), rlim_t(1024)}) {
        quint16 port = 0;
        const auto server = startZachet(dir.filePath(u"idle_%1.sqlite"_s.arg(hard)), 1024,
                                        std::min(hard, own.rlim_max), &port);
        Attackers idle(port, Attackers::Kind::Idle, 1500);
        measure(hard == 4096 ? "1 500 idle, 1024:4096" : "1 500 idle, 1024:1024", *server, port,
                seconds, {&idle});
    }
    return 0;
}
