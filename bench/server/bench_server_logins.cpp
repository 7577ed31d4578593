// How long a logged-in client's read waits while others log in: zachet-server on SQLite with its
// thread a core, a GET of /get_top_data.php with credentials it remembers on a fresh connection
// every 20 ms from a thread of its own, first alone and then while bursts of 20 logins at once
// (each of an account not yet logged in, so each is hashed) follow one another. The figures of
// the second phase are given against those of the first, measured in the same run.
// A program to run by hand, not a test.
//   bench_server_logins [--seconds N] [--server PATH]
// PATH is another build of the server to compare.
#include "password_hash.h"
#include "server_process.h"
#include "storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int loginsAtOnce = 20;
const QString password = u"bench-password"_s;

QByteArray readRequest(const QString& name) {
    return "GET /get_top_data.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Authorization: Basic " +
           (name + u':' + password).toUtf8().toBase64() + "\r\n\r\n";
}

// One exchange on a blocking socket: its milliseconds, or a negative number when it failed.
double timedExchange(quint16 port, const QByteArray& request) {
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    socket.write(request);
    QByteArray answer;
    while (!complete(answer) && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    if (!complete(answer) || !answer.startsWith("HTTP/1.1 200"))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures {
    std::vector<double> milliseconds;
    int failed = 0;
};

// The reads of one phase, from a thread of its own, until `stop` is set.
QThread* reader(quint16 port, Figures* figures, const std::atomic_bool* stop) {
    return QThread::create([port, figures, stop] {
        const QByteArray request = readRequest(u"reader"_s);
        while (!stop->load()) {
            const double ms = timedExchange(port, request);
            if (ms < 0)
                ++figures->failed;
            else
                figures->milliseconds.push_back(ms);
            QThread::msleep(20);
        }
    });
}

double at(std::vector<double>& values, double share) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[size_t(share * double(values.size() - 1))];
}

void report(const char* name, Figures& figures, const char* more) {
    std::printf("%-26s %5zu reads  p50 %6.2f ms  p99 %7.2f  worst %7.2f  failed %d%s\n", name,
                figures.milliseconds.size(), at(figures.milliseconds, 0.5),
                at(figures.milliseconds, 0.99), at(figures.milliseconds, 1.0), figures.failed,
                more);
    std::fflush(stdout);
}

// Bursts of logins at once from this thread, each burst's answers all awaited, for the seconds.
int logInBursts(quint16 port, double seconds, int* failed) {
    int next = 0;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < seconds * 1000) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        std::vector<QByteArray> answers(loginsAtOnce);
        for (int i = 0; i < loginsAtOnce; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* raw = socket.get();
            QObject::connect(raw, &QTcpSocket::readyRead, raw,
                             [raw, &answers, i] { answers[size_t(i)] += raw->readAll(); });
            raw->connectToHost(QHostAddress::LocalHost, port);
            raw->write(readRequest(u"teacher-%1"_s.arg(next++)));
            sockets.push_back(std::move(socket));
        }
        QElapsedTimer burst;
        burst.start();
        while (burst.elapsed() < 30000 && !std::all_of(answers.begin(), answers.end(), complete))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        *failed += int(std::count_if(answers.begin(), answers.end(), [](const QByteArray& a) {
            return !a.startsWith("HTTP/1.1 200");
        }));
    }
    return next;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(u"seconds"_s, u"Seconds of each phase (default 10)."_s,
                                           u"N"_s, u"10"_s);
    const QCommandLineOption serverOption(
        u"server"_s, u"The zachet-server executable (default: this build's)."_s, u"PATH"_s);
    parser.addOptions({secondsOption, serverOption});
    parser.addHelpOption();
    parser.process(app);
    const double seconds = qBound(1.0, parser.value(secondsOption).toDouble(), 120.0);
    const QString serverPath = parser.isSet(serverOption) ? parser.value(serverOption)
                                                          : QStringLiteral(ZACHET_SERVER_PATH);

    // Every account has one hash, made once: more than the bursts can use up.
    QTemporaryDir dir;
    const QString db = dir.filePath(u"logins.sqlite"_s);
    {
        QString error;
        const std::unique_ptr<Storage> storage = Storage::open(db, &error);
        const std::optional<QByteArray> hash = hashPassword(password);
        if (!storage || !hash)
            qFatal("cannot make the accounts: %s", qPrintable(error));
        QList<std::function<Storage::Change()>> adds;
        for (int i = -1; i < int(seconds) * 400; ++i) {
            const QString name = i < 0 ? u"reader"_s : u"teacher-%1"_s.arg(i);
            adds.append([&storage, &hash, name] {
                return storage->addAccount({name, u"teacher"_s}, *hash);
            });
        }
        storage->inOneTransaction(adds);
    }
    QProcess server;
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(serverPath, {u"--listen"_s, u"127.0.0.1:0"_s, u"--db"_s, db, u"--demo"_s});
    const quint16 port = listeningPort(server);
    if (port == 0)
        qFatal("zachet-server did not start");
    if (timedExchange(port, readRequest(u"reader"_s)) < 0)
        qFatal("the reader cannot log in");

    std::printf(
        "%s: a logged-in GET of /get_top_data.php every 20 ms on a fresh connection, %.0f s "
        "each, the server on %d threads\n",
        qPrintable(serverPath), seconds, QThread::idealThreadCount());
    Figures alone;
    Figures during;
    for (Figures* figures : {&alone, &during}) {
        std::atomic_bool stop = false;
        std::unique_ptr<QThread> reads(reader(port, figures, &stop));
        reads->start();
        int logins = 0;
        int failedLogins = 0;
        QElapsedTimer phase;
        phase.start();
        if (figures == &during)
            logins = logInBursts(port, seconds, &failedLogins);
        else
            while (phase.elapsed() < seconds * 1000)
                QThread::msleep(50);
        stop = true;
        reads->wait();
        char more[128] = "";
        if (figures == &during)
            std::snprintf(more, sizeof more, "  logins %d (%.0f a second, %d failed)", logins,
                          logins / (double(phase.elapsed()) / 1000), failedLogins);
        report(figures == &alone ? "alone" : "during 20 logins at once", *figures, more);
    }
    std::printf("p99 during the logins against alone: %.2f\n",
                at(during.milliseconds, 0.99) / std::max(0.01, at(alone.milliseconds, 0.99)));
    server.terminate();
    server.waitForFinished();
    return 0;
}
