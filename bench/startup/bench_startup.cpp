// Start-up: from a process's start to its first request at the server and to its first grade card
// painted, zachet against a bare Qt window (bare_window) that sends one GET for the same answer
// and shows it as a list of labels, in turns within one run, medians of 15 each. The server
// (grades_server) notes when a request's first bytes arrive and answers the grades; each program
// prints the real-time clock at its first paint of a card (zachet with ZACHET_FIRST_CARD_MARK
// set); each process is then ended.
//
//   bench_startup [--rounds N] [--rows N] [--also PATH]...
// --also: another build of the client (one from before a change), measured in the same turns.
#include "grades_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

qint64 realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double median(QList<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2) / 1e6;
}

// The grades answer as zachet-server sends it: rows of a school's pupils, tests and grades.
QByteArray gradesAnswer(int rows) {
    QByteArray out = "[";
    for (int i = 0; i < rows; ++i) {
        if (i > 0)
            out += ',';
        out += "{\"user\":\"Ученик " + QByteArray::number(i) + "\",\"class\":\"" +
               QByteArray::number(5 + i % 7) + "А\",\"testName\":\"Контрольная " +
               QByteArray::number(i % 12) + "\",\"grade\":\"" + QByteArray::number(2 + i % 4) +
               "\"}";
    }
    return out + ']';
}

struct Start {
    qint64 firstRequestNs = -1; // from the start, or -1 when none came
    qint64 firstCardNs = -1;
};

// One start of a program: until its first card is painted, or 20 s.
Start startOnce(GradesServer& server, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    static const QRegularExpression mark(u"first card painted at (\\d+)"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.expectNext();
    const qint64 started = realtimeNs();
    process.start(program, arguments);
    Start start;
    QByteArray out;
    const qint64 until = started + 20 * qint64(1000000000);
    while (start.firstCardNs < 0 && realtimeNs() < until &&
           process.waitForReadyRead(int((until - realtimeNs()) / 1000000))) {
        out += process.readAllStandardOutput();
        if (const auto found = mark.match(QString::fromUtf8(out)); found.hasMatch())
            start.firstCardNs = found.captured(1).toLongLong() - started;
    }
    if (server.firstRequestNs() >= 0)
        start.firstRequestNs = server.firstRequestNs() - started;
    process.kill();
    process.waitForFinished(5000);
    return start;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    int rows = 40; // a class's grades in a few tests
    QStringList others;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = QByteArray(argv[i + 1]).toInt();
        if (qstrcmp(argv[i], "--rows") == 0)
            rows = QByteArray(argv[i + 1]).toInt();
        if (qstrcmp(argv[i], "--also") == 0)
            others << QString::fromLocal8Bit(argv[i + 1]);
    }
    GradesServer server(gradesAnswer(rows));
    if (server.port() == 0)
        return 1;
    const QString address = u"127.0.0.1:%1"_s.arg(server.port());
    const QString bin = QCoreApplication::applicationDirPath();
    // All offscreen, each with data and runtime folders of its own run, as a first start.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    environment.insert(u"ZACHET_FIRST_CARD_MARK"_s, u"1"_s);

    struct Program {
        QString name;
        QString path;
        QStringList arguments;
        QList<qint64> requests;
        QList<qint64> cards;
    };
    QList<Program> programs = {
        {u"bare Qt window"_s, bin + u"/bare_window"_s, {u"http://%1/getGrades.php"_s.arg(address)}},
        {u"zachet"_s, QStringLiteral(ZACHET_PATH), {u"--server"_s, address}},
    };
    // Other builds of the client, e.g. one from before a change, measured in the same turns.
    for (qsizetype i = 0; i < others.size(); ++i)
        programs.append({u"--also %1"_s.arg(i + 1), others[i], {u"--server"_s, address}});
    // In turns, so that the machine's drift over the run weighs on all alike, each round starting
    // with the next, so that none always follows another; one start of each first, unmeasured,
    // to bring the libraries into the page cache.
    for (int round = -1; round < rounds; ++round) {
        for (qsizetype turn = 0; turn < programs.size(); ++turn) {
            Program& program = programs[(turn + std::max(round, 0)) % programs.size()];
            const Start start = startOnce(server, program.path, program.arguments, environment);
            if (start.firstRequestNs < 0 || start.firstCardNs < 0) {
                std::fprintf(stderr, "%s: no %s within 20 s\n", qPrintable(program.name),
                             start.firstRequestNs < 0 ? "request" : "card painted");
                return 1;
            }
            if (round >= 0) {
                program.requests.append(start.firstRequestNs);
                program.cards.append(start.firstCardNs);
            }
        }
    }
    std::printf("start → first request at the server and → first grade card painted, offscreen, "
                "%d grade rows, medians of %d starts each\n",
                rows, rounds);
    std::printf("  %-16s %14s %14s\n", "", "first request", "first card");
    const Program& bare = programs.first();
    for (const Program& program : programs) {
        std::printf("  %-16s %11.1f ms %11.1f ms", qPrintable(program.name),
                    median(program.requests), median(program.cards));
        if (&program != &bare)
            std::printf("   %.2f× %.2f× of the bare window (target ≤ 1.0× each)",
                        median(program.requests) / median(bare.requests),
                        median(program.cards) / median(bare.cards));
        std::printf("\n");
    }
    for (qsizetype i = 0; i < others.size(); ++i)
        std::printf("  --also %lld: %s\n", static_cast<long long>(i + 1), qPrintable(others[i]));
    return 0;
}
