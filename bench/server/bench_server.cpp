// Requests per second of zachet-server on loopback against QHttpServer routes that answer the same
// bytes from memory: the floor the framework itself sets. A program to run by hand, not a test.
//   bench_server [--seconds N] [--connections N] [--load-threads N]
// In one run: the server in this process on SQLite (as the client tests have it), the executable on
// SQLite (and logged in, against anonymous reads), on PostgreSQL with one instance, and two
// instances behind nginx with the README's configuration; with the CPU seconds each process used;
// then the executable on 1, 2, 4 and every core's thread, each against one thread and its reads
// against the static limit (nginx on every core serving the test list's answer, as the executable
// sends it, as a file), measured in turns; and the executable on every core against the same
// endpoints in PHP (php/, a bench fixture) under nginx and PHP-FPM with a worker a core. The load
// comes from several threads of this process. PostgreSQL comes from the environment
// (PGHOST/PGPORT, e.g. inside pg_virtualenv); without it those figures are left out.
#include "http_server.h"
#include "limited_tcp_server.h"
#include "peers.h"
#include "records.h"
#include "server_process.h"
#include "storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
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

// Keeps each connection busy with one request after another and counts the complete answers. A
// connection the server closes is opened again at once: nginx closes a client's connection after
// its 1 000th request, which without this left the load to die out within the figure.
class Load final : public QObject {
    Q_DISABLE_COPY_MOVE(Load)

public:
    Load(quint16 port, QByteArray request, int connections)
        : m_port(port)
        , m_request(std::move(request)) {
        for (int i = 0; i < connections; ++i)
            open();
    }

    qint64 answers() const { return m_answers; }
    qint64 failures() const { return m_failures; }
    qint64 reopened() const { return m_reopened; }
    void stop() { m_stopped = true; }

private:
    void open() {
        auto* socket = new QTcpSocket(this);
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket, buffer] { onReadyRead(socket, *buffer); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            socket->deleteLater();
            if (m_stopped)
                return;
            ++m_reopened;
            open();
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        socket->write(m_request);
    }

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

    quint16 m_port;
    QByteArray m_request;
    qint64 m_answers = 0;
    qint64 m_failures = 0;
    qint64 m_reopened = 0;
    bool m_stopped = false;
};

// Threads the load is sent from: one would be the limit of a server on several cores.
int loadThreads = 4;

struct LoadCount {
    qint64 answers = 0;
    qint64 failures = 0;
    qint64 reopened = 0;
    double seconds = 0;
};

LoadCount loadFor(quint16 port, const QByteArray& request, int connections, double seconds) {
    Load load(port, request, connections);
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    load.stop();
    return {load.answers(), load.failures(), load.reopened(), double(timer.nsecsElapsed()) / 1e9};
}

double requestsPerSecond(quint16 port, const QByteArray& request, int connections, double seconds) {
    const int threads = std::min(connections, loadThreads);
    std::vector<LoadCount> counts(static_cast<size_t>(threads));
    std::vector<std::unique_ptr<QThread>> senders;
    for (int i = 0; i < threads; ++i) {
        // The connections shared out, the first threads taking one more when they do not divide.
        const int share = connections / threads + (i < connections % threads ? 1 : 0);
        senders.emplace_back(QThread::create([&counts, i, port, &request, share, seconds] {
            counts[size_t(i)] = loadFor(port, request, share, seconds);
        }));
        senders.back()->start();
    }
    LoadCount all;
    for (int i = 0; i < threads; ++i) {
        senders[size_t(i)]->wait();
        all.answers += counts[size_t(i)].answers;
        all.failures += counts[size_t(i)].failures;
        all.reopened += counts[size_t(i)].reopened;
        all.seconds = std::max(all.seconds, counts[size_t(i)].seconds);
    }
    if (all.failures > 0)
        std::printf("  (%lld answers other than 200)\n", static_cast<long long>(all.failures));
    if (all.reopened > 0)
        std::printf("  (%lld connections closed by the server and opened again)\n",
                    static_cast<long long>(all.reopened));
    return double(all.answers) / all.seconds;
}

// headers: whole lines, each with its CRLF.
QByteArray getRequest(const QByteArray& path, const QByteArray& headers = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

QByteArray postRequest(const QByteArray& path, const QByteArray& body,
                       const QByteArray& headers = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
           "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Every PostgreSQL server process: the postmaster and its backends.
QList<qint64> postgresPids() {
    QList<qint64> pids;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile comm(u"/proc/%1/comm"_s.arg(entry));
        if (entry.toLongLong() > 0 && comm.open(QIODevice::ReadOnly) &&
            comm.readAll().trimmed() == "postgres")
            pids << entry.toLongLong();
    }
    return pids;
}

// One process whose CPU is reported: a name and how to find its pids at the time of reading.
struct Watched {
    QString name;
    std::function<QList<qint64>()> pids;
};

double cpuOf(const Watched& watched) {
    double sum = 0;
    for (const qint64 pid : watched.pids())
        sum += cpuSeconds(pid);
    return sum;
}

// On as many threads as cores, as it starts by default, unless threads is given.
std::unique_ptr<QProcess> startZachet(const QString& db, quint16* port, int threads = 0) {
    auto process = std::make_unique<QProcess>();
    // The log goes where a service's would, not to this terminal.
    process->setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments = {u"--listen"_s, u"127.0.0.1:0"_s, u"--db"_s, db};
    if (threads > 0)
        arguments << u"--threads"_s << QString::number(threads);
    process->start(QStringLiteral(ZACHET_SERVER_PATH), arguments);
    *port = listeningPort(*process);
    if (*port == 0)
        qFatal("zachet-server did not start on %s", qPrintable(Storage::displayName(db)));
    return process;
}

// A fresh PostgreSQL database for the run, from the environment's server.
QString makePostgresDatabase(const QString& name) {
    QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, u"bench-admin"_s);
    admin.setDatabaseName(qEnvironmentVariable("PGDATABASE", u"postgres"_s));
    if (!admin.open())
        qFatal("cannot reach PostgreSQL: %s", qPrintable(admin.lastError().text()));
    QSqlQuery query(admin);
    query.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(name));
    if (!query.exec(u"CREATE DATABASE %1"_s.arg(name)))
        qFatal("cannot create the database: %s", qPrintable(query.lastError().text()));
    QUrl url;
    url.setScheme(u"postgresql"_s);
    url.setHost(qEnvironmentVariable("PGHOST", u"localhost"_s));
    url.setPort(qEnvironmentVariable("PGPORT", u"5432"_s).toInt());
    url.setUserName(qEnvironmentVariable("PGUSER", qEnvironmentVariable("USER")));
    url.setPath(u'/' + name);
    return url.toString();
}

void dropPostgresDatabase(const QString& name) {
    {
        QSqlDatabase admin = QSqlDatabase::database(u"bench-admin"_s);
        QSqlQuery(admin).exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(name));
        admin.close();
    }
    QSqlDatabase::removeDatabase(u"bench-admin"_s);
}

// The 100 tests every setup starts with, through the server's own door.
void seed(quint16 port, const QByteArray& headers = {}) {
    for (int i = 0; i < 100; ++i) {
        const QByteArray body = "testName=%D1%82%D0%B5%D1%81%D1%82+" + QByteArray::number(i) +
                                "&tableName=bench_" + QByteArray::number(i) +
                                "&author=a&score2=0&score3=6&score4=8&score5=10&class=5A";
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(postRequest("/postTest.php", body, headers));
        QByteArray answer;
        while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        if (!answer.startsWith("HTTP/1.1 200") && !answer.startsWith("HTTP/1.1 409"))
            qFatal("seeding failed: %s", answer.constData());
    }
}

// Reads with an account's credentials, on a server that has one, against the same reads without a
// login on a server that has none: what the login costs once its credentials are verified.
void measureLogins(const QString& dir, int connections, double seconds) {
    const QString closed = dir + u"/accounts.sqlite"_s;
    QProcess add;
    add.start(QStringLiteral(ZACHET_SERVER_PATH),
              {u"--db"_s, closed, u"--add-user"_s, u"bench"_s, u"--password-stdin"_s});
    add.write("bench-password\n");
    add.closeWriteChannel();
    if (!add.waitForFinished(20000) || add.exitCode() != 0)
        qFatal("cannot add the bench's account");
    const QByteArray login =
        "Authorization: Basic " + "bench:bench-password"_ba.toBase64() + "\r\n";

    quint16 openPort = 0;
    quint16 closedPort = 0;
    const auto open = startZachet(dir + u"/open.sqlite"_s, &openPort);
    const auto server = startZachet(closed, &closedPort);
    seed(openPort);
    seed(closedPort, login);
    const QByteArray anonymous = getRequest("/get_top_data.php");
    const QByteArray loggedIn = getRequest("/get_top_data.php", login);
    requestsPerSecond(openPort, anonymous, connections, 0.3); // warm-up
    requestsPerSecond(closedPort, loggedIn, connections, 0.3);
    // The better of two rounds each, taken in turn, so that a stray load elsewhere on the machine
    // weighs on both alike.
    double anonymousRate = 0;
    double loggedInRate = 0;
    for (int round = 0; round < 2; ++round) {
        anonymousRate =
            std::max(anonymousRate, requestsPerSecond(openPort, anonymous, connections, seconds));
        loggedInRate =
            std::max(loggedInRate, requestsPerSecond(closedPort, loggedIn, connections, seconds));
    }
    std::printf("%-22s %-28s %8.0f req/s  anonymous %8.0f  ratio %.2f\n", "SQLite, logged in",
                "get_top_data.php, 100 tests", loggedInRate, anonymousRate,
                loggedInRate / anonymousRate);
    for (QProcess* process : {open.get(), server.get()}) {
        process->terminate();
        process->waitForFinished();
    }
}

// The processes of a server that works in several: its own and its children's.
QList<qint64> withChildren(qint64 pid) {
    QList<qint64> pids = {pid};
    QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : children.readAll().split(' '))
            if (child.toLongLong() > 0)
                pids << child.toLongLong();
    }
    return pids;
}

double cpuOfTree(qint64 pid) {
    double sum = 0;
    for (const qint64 each : withChildren(pid))
        sum += cpuSeconds(each);
    return sum;
}

// The body of the answer to a GET, read by its Content-Length.
QByteArray answerBody(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(getRequest(path));
    QByteArray answer;
    for (;;) {
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        const qsizetype at = answer.indexOf("Content-Length: ");
        if (headEnd > 0 && at > 0 &&
            answer.size() >=
                headEnd + 4 +
                    answer.mid(at + 16, answer.indexOf("\r\n", at) - at - 16).toLongLong())
            break;
        if (!socket.waitForReadyRead(5000))
            qFatal("no whole answer to %s: %s", path.constData(), answer.left(200).constData());
        answer += socket.readAll();
    }
    if (!answer.startsWith("HTTP/1.1 200"))
        qFatal("%s answered %s", path.constData(), answer.left(200).constData());
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// nginx on every core serving the answer's bytes as a static file at path, the most this
// machine serves of that answer; its files in dir.
std::unique_ptr<QProcess> startStaticLimit(const QString& dir, const QByteArray& path,
                                           const QByteArray& answer, quint16* port) {
    const QString root = dir + u"/files"_s;
    if (!QDir().mkpath(root))
        qFatal("cannot make %s", qPrintable(root));
    QFile file(root + QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(answer) != answer.size())
        qFatal("cannot write the static answer");
    *port = freePort();
    return startNginx(dir, staticSite(*port, root), true);
}

struct Case {
    const char* name;
    QByteArray request;
};

// Reads and writes of the executable on 1, 2, 4 and every core's thread, in turns, each against
// the figure of one thread; the reads (the first case) also against the static limit at
// staticPort, measured just before each of them.
void measureScaling(const char* engine, const QString& database, const QList<Case>& cases,
                    int connections, double seconds, quint16 staticPort) {
    QList<int> counts = {1, 2, 4, QThread::idealThreadCount()};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    QList<double> one;
    for (const int threads : counts) {
        quint16 port = 0;
        const auto server = startZachet(database, &port, threads);
        seed(port);
        for (qsizetype i = 0; i < cases.size(); ++i) {
            double staticRate = 0;
            if (i == 0) {
                requestsPerSecond(staticPort, cases[i].request, connections, 0.3); // warm-up
                staticRate = requestsPerSecond(staticPort, cases[i].request, connections, seconds);
            }
            requestsPerSecond(port, cases[i].request, connections, 0.3); // warm-up
            const double before = cpuSeconds(server->processId());
            const double rate = requestsPerSecond(port, cases[i].request, connections, seconds);
            const double cpu = cpuSeconds(server->processId()) - before;
            if (threads == 1)
                one << rate;
            const QString ofStatic =
                staticRate > 0 ? u"  static %1 req/s  x%2 of static"_s.arg(staticRate, 0, 'f', 0)
                                     .arg(rate / staticRate, 0, 'f', 2)
                               : QString();
            std::printf(
                "%-22s %-28s %8.0f req/s  x%.2f of 1 thread  CPU: zachet %.2f s%s\n",
                qPrintable(u"%1, --threads %2"_s.arg(QLatin1StringView(engine)).arg(threads)),
                cases[i].name, rate, rate / one.value(i, rate), cpu, qPrintable(ofStatic));
        }
        server->terminate();
        server->waitForFinished();
    }
}

// zachet-server on every core against the PHP fixture under nginx and PHP-FPM with a worker a
// core, both on SQLite and seeded alike, in turns: the better of two rounds each.
void measurePhp(const QString& dir, const QList<Case>& cases, int connections, double seconds) {
    const QString own = dir + u"/php"_s;
    QDir().mkpath(own);
    QString socket;
    const auto fpm = startPhpFpm(own, QThread::idealThreadCount(), &socket);
    if (!fpm) {
        std::printf("PHP-FPM: not installed, left out\n");
        return;
    }
    const quint16 phpPort = freePort();
    const auto nginx = startNginx(own, phpSite(phpPort, socket, makePhpDatabase(own)), true);
    quint16 port = 0;
    const auto server = startZachet(dir + u"/peer.sqlite"_s, &port);
    seed(port);
    seed(phpPort);
    if (answerBody(port, "/get_top_data.php") != answerBody(phpPort, "/get_top_data.php"))
        std::printf("  (the PHP fixture's test list is not zachet-server's, byte for byte)\n");
    for (const Case& c : cases) {
        requestsPerSecond(phpPort, c.request, connections, 0.3); // warm-up
        requestsPerSecond(port, c.request, connections, 0.3);
        double phpRate = 0;
        double rate = 0;
        double phpCpu = 0;
        double cpu = 0;
        for (int round = 0; round < 2; ++round) {
            double before = cpuOfTree(fpm->processId()) + cpuOfTree(nginx->processId());
            phpRate =
                std::max(phpRate, requestsPerSecond(phpPort, c.request, connections, seconds));
            phpCpu = cpuOfTree(fpm->processId()) + cpuOfTree(nginx->processId()) - before;
            before = cpuSeconds(server->processId());
            rate = std::max(rate, requestsPerSecond(port, c.request, connections, seconds));
            cpu = cpuSeconds(server->processId()) - before;
        }
        std::printf("%-22s %-28s %8.0f req/s  PHP-FPM %8.0f  ratio %.2f  CPU: zachet %.2f s  "
                    "php-fpm and nginx %.2f s\n",
                    "SQLite, every core", c.name, rate, phpRate, rate / phpRate, cpu, phpCpu);
    }
    for (QProcess* process : {server.get(), nginx.get(), fpm.get()}) {
        process->terminate();
        process->waitForFinished();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(
        u"seconds"_s, u"Seconds of load per figure (default 3)."_s, u"N"_s, u"3"_s);
    const QCommandLineOption connectionsOption(
        u"connections"_s, u"Connections kept busy (default 8)."_s, u"N"_s, u"8"_s);
    const QCommandLineOption loadThreadsOption(
        u"load-threads"_s, u"Threads the load is sent from (default 4)."_s, u"N"_s, u"4"_s);
    parser.addOptions({secondsOption, connectionsOption, loadThreadsOption});
    parser.addHelpOption();
    parser.process(app);
    const double seconds = qBound(0.5, parser.value(secondsOption).toDouble(), 30.0);
    const int connections = qBound(1, parser.value(connectionsOption).toInt(), 64);
    loadThreads = qBound(1, parser.value(loadThreadsOption).toInt(), 16);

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
    const QList<Case> cases = {
        {"get_top_data.php, 100 tests", getRequest("/get_top_data.php")},
        {"postQuestion.php", postRequest("/postQuestion.php", question)},
    };
    const qint64 self = QCoreApplication::applicationPid();
    const auto measure = [&](const char* setup, quint16 port, const QList<Watched>& watched) {
        for (const Case& c : cases) {
            requestsPerSecond(servers.floorPort, c.request, connections, 0.3); // warm-up
            const double floorRate =
                requestsPerSecond(servers.floorPort, c.request, connections, seconds);
            requestsPerSecond(port, c.request, connections, 0.3);
            QList<double> before;
            for (const Watched& w : watched)
                before << cpuOf(w);
            const double rate = requestsPerSecond(port, c.request, connections, seconds);
            QString cpu;
            for (qsizetype i = 0; i < watched.size(); ++i)
                cpu += u"  %1 %2 s"_s.arg(watched[i].name)
                           .arg(cpuOf(watched[i]) - before[i], 0, 'f', 2);
            std::printf("%-22s %-28s %8.0f req/s  floor %8.0f  ratio %.2f  CPU:%s\n", setup, c.name,
                        rate, floorRate, rate / floorRate, qPrintable(cpu));
        }
    };
    const Watched bench{u"bench"_s, [self] { return QList<qint64>{self}; }};
    const auto pidOf = [](const QString& name, const QProcess& process) {
        return Watched{name, [&process] { return QList<qint64>{process.processId()}; }};
    };
    std::printf(
        "loopback, %d connections from %d threads, %.1f s a figure, keep-alive; CPU seconds used "
        "during the figure (bench: the load and, in process, the server)\n",
        connections, std::min(connections, loadThreads), seconds);

    measure("SQLite, in process", servers.zachetPort, {bench});

    // The test list's answer as the executable sends it, for the static limit.
    QByteArray staticAnswer;
    {
        quint16 port = 0;
        const auto server = startZachet(servers.dir.filePath(u"process.sqlite"_s), &port);
        seed(port);
        measure("SQLite, 1 instance", port, {bench, pidOf(u"zachet"_s, *server)});
        staticAnswer = answerBody(port, "/get_top_data.php");
        server->terminate();
        server->waitForFinished();
    }
    quint16 staticPort = 0;
    const auto staticLimit = startStaticLimit(servers.dir.filePath(u"static"_s),
                                              "/get_top_data.php", staticAnswer, &staticPort);
    measureLogins(servers.dir.path(), connections, seconds);

    measureScaling("SQLite", servers.dir.filePath(u"scaling.sqlite"_s), cases, connections, seconds,
                   staticPort);
    measurePhp(servers.dir.path(), cases, connections, seconds);

    if (!qEnvironmentVariableIsSet("PGHOST") && !qEnvironmentVariableIsSet("PGPORT")) {
        std::printf(
            "PostgreSQL: no PGHOST/PGPORT in the environment (try pg_virtualenv), left out\n");
    } else {
        const QString name = u"zachet_bench_%1"_s.arg(self);
        const QString db = makePostgresDatabase(name);
        const Watched postgres{u"postgres"_s, postgresPids};
        {
            quint16 port = 0;
            const auto server = startZachet(db, &port);
            seed(port);
            measure("PostgreSQL, 1 instance", port, {bench, pidOf(u"zachet"_s, *server), postgres});
        }
        measureScaling("PostgreSQL", db, cases, connections, seconds, staticPort);
        {
            quint16 first = 0;
            quint16 second = 0;
            const auto one = startZachet(db, &first);
            const auto other = startZachet(db, &second);
            const quint16 port = freePort();
            const auto nginx =
                startNginx(servers.dir.path(), districtSite(port, first, second), false);
            measure("PostgreSQL, 2 + nginx", port,
                    {bench, pidOf(u"zachet1"_s, *one), pidOf(u"zachet2"_s, *other),
                     pidOf(u"nginx"_s, *nginx), postgres});
            nginx->terminate();
            nginx->waitForFinished();
        }
        dropPostgresDatabase(name);
    }

    staticLimit->terminate();
    staticLimit->waitForFinished();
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
