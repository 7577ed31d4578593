// Start-up: from a process's start to its first request at the server, zachet against a bare Qt
// window that sends one GET (bare_window), in turns within one run, medians of 15 each. The
// server here only notes when a request's first bytes arrive; each process is then ended.
//
//   bench_startup [--rounds N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

double median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2) / 1e6;
}

// Nanoseconds from the program's start to the first bytes of a request, or -1 after 20 s.
qint64 untilFirstRequest(QTcpServer& server, const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 arrived = -1;
    const auto connection = QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&, socket] {
                if (arrived < 0 && socket->bytesAvailable() > 0) {
                    arrived = clock.nsecsElapsed();
                    loop.quit();
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    clock.start();
    process.start(program, arguments);
    loop.exec();
    QObject::disconnect(connection);
    process.kill();
    process.waitForFinished(5000);
    return arrived;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = QByteArray(argv[i + 1]).toInt();
    }
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    const QString address = u"127.0.0.1:%1"_s.arg(server.serverPort());
    const QString bin = QCoreApplication::applicationDirPath();
    // Both offscreen, each with data and runtime folders of its own run, as a first start.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());

    const struct {
        const char* name;
        QString program;
        QStringList arguments;
    } programs[2] = {
        {"bare Qt window, one GET",
         bin + u"/bare_window"_s,
         {u"http://%1/getGrades.php"_s.arg(address)}},
        {"zachet, its first request", QStringLiteral(ZACHET_PATH), {u"--server"_s, address}},
    };
    QList<qint64> figures[2];
    // In turns, so that the machine's drift over the run weighs on both alike; one start of each
    // first, unmeasured, to bring the libraries into the page cache.
    for (int round = -1; round < rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            const qint64 took = untilFirstRequest(server, programs[which].program,
                                                  programs[which].arguments, environment);
            if (took < 0) {
                std::fprintf(stderr, "%s: no request within 20 s\n", programs[which].name);
                return 1;
            }
            if (round >= 0)
                figures[which].append(took);
        }
    }
    std::printf("start → first request at the server, offscreen, medians of %d starts each\n",
                rounds);
    for (int which = 0; which < 2; ++which)
        std::printf("  %-28s %7.1f ms\n", programs[which].name, median(figures[which]));
    std::printf("  ratio zachet / bare window  %7.2f× (target ≤ 1.0×)\n",
                median(figures[1]) / median(figures[0]));
    return 0;
}
