// A district's lists over a school's slow link: 100 000 tests and 1 000 000 grade rows fetched
// through the pacing proxy (10 Mbit/s unless --rate says otherwise), as they are and in gzip as
// zachet-server codes them, each timed from the request to the first frame drawn with the list's
// cards; and the longest the window stood still meanwhile, since the codings are undone on the
// decoding worker once the bytes have arrived.
//
//   bench_slow_link [--rate MBIT] [--tests N] [--grades N]
#include "answer_coding.h"
#include "answering_server.h"
#include "frame_clock.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "screen_stack.h"
#include "screens/home_page.h"
#include "screens/tests_page.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QByteArray testsBody(int count) {
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        body += (i ? "," : "") + R"({"testName":"Контрольная работа по теме )"_ba + n +
                R"(","tableName":"district_test_)"_ba + n +
                R"(","score_for_5":"9","score_for_4":"7","score_for_3":"5","score_for_2":"0",)"
                R"("class":")"_ba +
                QByteArray::number(5 + i % 7) + (i % 2 ? "А" : "Б") +
                R"(","author":"Иванова Мария Петровна, школа )"_ba + QByteArray::number(i % 40) +
                "\"}";
    }
    return body + ']';
}

QByteArray gradesBody(int count) {
    const QList<QByteArray> names = {"Алексей",   "Мария",  "Дмитрий", "Анна",  "Иван",
                                     "Екатерина", "Никита", "Софья",   "Артём", "Полина"};
    const QList<QByteArray> surnames = {"Смирнов", "Кузнецова", "Попов",   "Волкова",
                                        "Соколов", "Морозова",  "Лебедев", "Новикова"};
    QByteArray body = "[";
    body.reserve(qsizetype(count) * 110);
    for (int i = 0; i < count; ++i) {
        const int pupil = int((qint64(i) * 7919) % 30000);
        body += (i ? "," : "") + R"({"user":")"_ba + names[pupil % names.size()] + ' ' +
                surnames[(pupil / 10) % surnames.size()] + ' ' + QByteArray::number(pupil) +
                R"(","class":")" + QByteArray::number(5 + pupil % 7) + (pupil % 2 ? "А" : "Б") +
                R"(","testName":"Контрольная работа по теме )" + QByteArray::number(i % 500) +
                R"(","grade":")" + QByteArray::number(2 + (i * 31) % 4) + "\"}";
    }
    return body + ']';
}

QByteArray answer(const QByteArray& body, bool gzip) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n" +
           (gzip ? "Content-Encoding: gzip\r\n"_ba : QByteArray()) +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// Runs the event loop until `done`, looked at every millisecond, or 600 s; false then.
template <typename Done> bool runUntil(Done done) {
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.exit(0);
    });
    QTimer::singleShot(600000, &loop, [&] { loop.exit(1); });
    look.start(1);
    return loop.exec() == 0;
}

// The longest this thread went without turning, looked at every 5 ms.
class Stillness final {
public:
    Stillness() {
        m_ticks.setInterval(5);
        QObject::connect(&m_ticks, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_ticks.start();
    }
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_ticks;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

struct Figure {
    double seconds = -1;
    qint64 stillMs = 0;
};

// One client from its start: the grades it shows first, then the tests screen opened.
bool measure(FrameClock& app, quint16 port, int tests, int grades, Figure* gradeFigure,
             Figure* testFigure) {
    MyApp root(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
    root.window().resize(420, 760);
    app.window = &root.window();
    {
        Stillness still;
        const qint64 start = app.clock.nsecsElapsed();
        root.show();
        auto* home = qobject_cast<HomePage*>(root.window().widget(0));
        auto* list = home->findChild<LazyList*>(u"gradeList"_s);
        // No card is drawn before the list arrives, so the first frame with cards shows it.
        if (!runUntil([&] { return list->rowCount() == grades && app.lastFrameEnd > start; })) {
            std::fprintf(stderr, "grades: %lld rows of %d shown\n",
                         static_cast<long long>(list->rowCount()), grades);
            return false;
        }
        *gradeFigure = {(app.lastFrameEnd - start) / 1e9, still.longestMs()};
    }
    QTest::qWait(200); // settled: nothing left to draw
    {
        Stillness still;
        const qint64 start = app.clock.nsecsElapsed();
        auto* page = new TestsPage;
        root.window().push(page);
        auto* list = page->findChild<LazyList*>();
        // As above: the screen shows no card before its list arrives.
        if (!runUntil([&] { return list->rowCount() == tests && app.lastFrameEnd > start; })) {
            std::fprintf(stderr, "tests: %lld of %d shown\n",
                         static_cast<long long>(list->rowCount()), tests);
            return false;
        }
        *testFigure = {(app.lastFrameEnd - start) / 1e9, still.longestMs()};
    }
    app.window = nullptr;
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameClock app(argc, argv);
    app.clock.start();
    QCommandLineParser parser;
    const QCommandLineOption rate(u"rate"_s, u"Megabits a second (10)."_s, u"mbit"_s, u"10"_s);
    const QCommandLineOption testCount(u"tests"_s, u"Tests (100000)."_s, u"n"_s, u"100000"_s);
    const QCommandLineOption gradeCount(u"grades"_s, u"Grade rows (1000000)."_s, u"n"_s,
                                        u"1000000"_s);
    parser.addOptions({rate, testCount, gradeCount});
    parser.process(app);
    const int tests = parser.value(testCount).toInt();
    const int grades = parser.value(gradeCount).toInt();

    const QByteArray bodies[2] = {testsBody(tests), gradesBody(grades)};
    // As zachet-server codes them: the test list once per revision, the grades at each request.
    const QByteArray coded[2] = {gzipped(bodies[0], GzipEffort::Kept),
                                 gzipped(bodies[1], GzipEffort::Quick)};
    // In the order the client asks: its grades at start, then the tests screen's list.
    QList<QByteArray> answers;
    for (const bool gzip : {false, true}) {
        answers.append(answer(gzip ? coded[1] : bodies[1], gzip));
        answers.append(answer(gzip ? coded[0] : bodies[0], gzip));
    }
    QProcess server;
    const quint16 serverPort = startAnsweringServer(server, answers);
    answers.clear();
    if (serverPort == 0) {
        std::fprintf(stderr, "the answering server (/usr/bin/python3) did not start\n");
        return 1;
    }

    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.start(QCoreApplication::applicationDirPath() + u"/pacing_proxy"_s,
                {u"--to"_s, QString::number(serverPort), u"--rate"_s, parser.value(rate)});
    QByteArray said;
    while (!said.contains('\n') && proxy.waitForReadyRead(10000))
        said += proxy.readAllStandardOutput();
    const quint16 port = said.mid(said.lastIndexOf(':') + 1).trimmed().toUShort();
    if (port == 0) {
        std::fprintf(stderr, "the pacing proxy did not start\n");
        return 1;
    }

    Figure figures[2][2]; // [gzip][tests, grades]
    for (const bool gzip : {false, true}) {
        if (!measure(app, port, tests, grades, &figures[gzip][1], &figures[gzip][0])) {
            std::fprintf(stderr, "no list drawn (%s)\n", gzip ? "gzip" : "as it is");
            return 1;
        }
    }
    proxy.terminate();
    proxy.waitForFinished(5000);
    server.closeWriteChannel(); // its end
    server.waitForFinished(5000);

    std::printf("lists through the pacing proxy at %s Mbit/s, request → first frame with the "
                "list's cards, 420x760 offscreen, one round\n",
                qPrintable(parser.value(rate)));
    const char* names[2] = {"tests", "grade rows"};
    const int counts[2] = {tests, grades};
    for (int which = 0; which < 2; ++which) {
        const Figure& plain = figures[0][which];
        const Figure& gzip = figures[1][which];
        std::printf("  %7d %-10s  as it is %6.1f MiB %7.2f s (still ≤ %3lld ms)   gzip %5.1f MiB "
                    "%6.2f s (still ≤ %3lld ms)   %5.2f× sooner (goal ≥ 5×)\n",
                    counts[which], names[which], bodies[which].size() / 1048576.0, plain.seconds,
                    static_cast<long long>(plain.stillMs), coded[which].size() / 1048576.0,
                    gzip.seconds, static_cast<long long>(gzip.stillMs),
                    plain.seconds / gzip.seconds);
    }
    return 0;
}
