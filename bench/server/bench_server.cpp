// Requests per second of zachet-server on loopback against QHttpServer routes that answer the same
// bytes from memory: the floor the framework itself sets. A program to run by hand, not a test.
//   bench_server [--seconds N] [--connections N]
#include "http_server.h"
#include "limited_tcp_server.h"
#include "records.h"
#include "storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Everything served lives in one worker thread, so the load below has the main thread to itself.
struct Servers {
    QTemporaryDir dir;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<ZachetServer> zachet;
    std::unique_ptr<QHttpServer> floor;
    FILE* log = nullptr;
    quint16 zachetPort = 0;
    quint16 floorPort = 0;
};

void startServers(Servers& servers) {
    QString error;
    servers.storage = Storage::open(servers.dir.filePath(u"bench.sqlite"_s), &error);
    if (!servers.storage)
        qFatal("cannot open the database: %s", qPrintable(error));
    QList<TestRecord> tests;
    for (int i = 0; i < 100; ++i) {
        tests.append({u"тест номер %1"_s.arg(i), u"bench_%1"_s.arg(i), u"иванова мария петровна"_s,
                      u"10"_s, u"8"_s, u"6"_s, u"0"_s, u"5А"_s});
        servers.storage->addTest(tests.last());
    }
    // The server logs as it does in production, to a file that costs no terminal time.
    servers.log = std::fopen("/dev/null", "w");
    servers.zachet =
        std::make_unique<ZachetServer>(*servers.storage, [&servers](const QString& line) {
            std::fputs(qPrintable(line + u'\n'), servers.log);
            std::fflush(servers.log);
        });
    servers.zachetPort = servers.zachet->listen(QHostAddress::LocalHost, 0, &error);

    const QByteArray testList = testsToJson(tests);
    servers.floor = std::make_unique<QHttpServer>();
    servers.floor->route(u"/get_top_data\\.php"_s, [testList] {
        return QHttpServerResponse("application/json; charset=utf-8"_ba, testList);
    });
    servers.floor->route(u"/postQuestion\\.php"_s, [] {
        return QHttpServerResponse("text/plain; charset=utf-8"_ba, "ok\n"_ba);
    });
    servers.floorPort = servers.floor->listen(QHostAddress::LocalHost, 0);
    if (servers.zachetPort == 0 || servers.floorPort == 0)
        qFatal("cannot listen on loopback");
}

// Keeps each connection busy with one request after another and counts the complete answers.
class Load final : public QObject {
    Q_DISABLE_COPY_MOVE(Load)

public:
    Load(quint16 port, QByteArray request, int connections)
        : m_request(std::move(request)) {
        for (int i = 0; i < connections; ++i) {
            auto* socket = new QTcpSocket(this);
            auto* buffer = new QByteArray;
            connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, buffer] { onReadyRead(socket, *buffer); });
            socket->connectToHost(QHostAddress::LocalHost, port);
            socket->write(m_request);
        }
    }

    qint64 answers() const { return m_answers; }
    qint64 failures() const { return m_failures; }
    void stop() { m_stopped = true; }

private:
    void onReadyRead(QTcpSocket* socket, QByteArray& buffer) {
        buffer += socket->readAll();
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const qsizetype at = buffer.indexOf("Content-Length: ");
            const qint64 length =
                buffer.mid(at + 16, buffer.indexOf("\r\n", at) - at - 16).toLongLong();
            if (buffer.size() < headEnd + 4 + length)
                return;
            ++(buffer.startsWith("HTTP/1.1 200") ? m_answers : m_failures);
            buffer.remove(0, headEnd + 4 + length);
            if (!m_stopped)
                socket->write(m_request);
        }
    }

    QByteArray m_request;
    qint64 m_answers = 0;
    qint64 m_failures = 0;
    bool m_stopped = false;
};

double requestsPerSecond(quint16 port, const QByteArray& request, int connections, double seconds) {
    Load load(port, request, connections);
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    const qint64 before = load.answers();
    loop.exec();
    load.stop();
    const double rate = double(load.answers() - before) / (double(timer.nsecsElapsed()) / 1e9);
    if (load.failures() > 0)
        std::printf("  (%lld answers other than 200)\n", static_cast<long long>(load.failures()));
    return rate;
}

QByteArray getRequest(const QByteArray& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray postRequest(const QByteArray& path, const QByteArray& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(
        u"seconds"_s, u"Seconds of load per figure (default 3)."_s, u"N"_s, u"3"_s);
    const QCommandLineOption connectionsOption(
        u"connections"_s, u"Connections kept busy (default 8)."_s, u"N"_s, u"8"_s);
    parser.addOptions({secondsOption, connectionsOption});
    parser.addHelpOption();
    parser.process(app);
    const double seconds = qBound(0.5, parser.value(secondsOption).toDouble(), 30.0);
    const int connections = qBound(1, parser.value(connectionsOption).toInt(), 64);

    QThread worker;
    worker.start();
    QObject context;
    context.moveToThread(&worker);
    Servers servers;
    QMetaObject::invokeMethod(
        &context, [&servers] { startServers(servers); }, Qt::BlockingQueuedConnection);

    const QByteArray question =
        "question=%D0%A1%D1%82%D0%BE%D0%BB%D0%B8%D1%86%D0%B0+%D0%A4%D1%80%D0%B0%D0%BD%D1%86"
        "%D0%B8%D0%B8%3F&type=ch&answers=%D0%9F%D0%B0%D1%80%D0%B8%D0%B6%2C+%D0%A0%D0%B8%D0%BC"
        "&correctAnswer=%D0%9F%D0%B0%D1%80%D0%B8%D0%B6&comparable=&comparableTo=&score=1"
        "&tableName=bench_0";
    struct Case {
        const char* name;
        QByteArray request;
    };
    const Case cases[] = {
        {"get_top_data.php, 100 tests", getRequest("/get_top_data.php")},
        {"postQuestion.php", postRequest("/postQuestion.php", question)},
    };
    std::printf("loopback, %d connections, %.1f s a figure, keep-alive\n", connections, seconds);
    for (const Case& c : cases) {
        requestsPerSecond(servers.floorPort, c.request, connections, 0.3); // warm-up
        const double floorRate =
            requestsPerSecond(servers.floorPort, c.request, connections, seconds);
        requestsPerSecond(servers.zachetPort, c.request, connections, 0.3);
        const double zachetRate =
            requestsPerSecond(servers.zachetPort, c.request, connections, seconds);
        std::printf("%-30s zachet-server %9.0f req/s   floor %9.0f req/s   ratio %.2f\n", c.name,
                    zachetRate, floorRate, zachetRate / floorRate);
    }

    QMetaObject::invokeMethod(
        &context,
        [&servers] {
            servers.zachet.reset();
            servers.floor.reset();
            servers.storage.reset();
            std::fclose(servers.log);
        },
        Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    return 0;
}
