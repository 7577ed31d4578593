// Opens the tests screen on a short and on a long list in the same run and
// times what a person waits for: from the list's broadcast to the first frame
// drawn with its cards, one scroll step of a window's height, and one resize.
// A list costs what is visible, so the long list should cost about the same.
#include "answering_server.h"
#include "bloc.h"
#include "cards/widgets.h"
#include "data.h"
#include "frame_clock.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "memory_trim.h"
#include "screen_stack.h"
#include "screens/tests_page.h"
#include "scripted_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <utility>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int rounds = 9;
constexpr int scrollSteps = 40;
constexpr int longList = 100000;
// Lines of cards in the short list, more than a window's height holds.
constexpr int shortLines = 10;

QByteArray testsAnswer(int count) {
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        array.append(QJsonObject{{u"testName"_s, QString(u"тест номер "_s + n)},
                                 {u"tableName"_s, QString(u"t_"_s + n)},
                                 {u"score_for_5"_s, u"9"_s},
                                 {u"score_for_4"_s, u"7"_s},
                                 {u"score_for_3"_s, u"5"_s},
                                 {u"score_for_2"_s, u"0"_s},
                                 {u"class"_s, u"5А"_s},
                                 {u"author"_s, u"иванова мария петровна"_s}});
    }
    return ScriptedServer::json(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

double median(QList<qint64> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2) / 1e6;
}

struct Figures {
    QList<qint64> open, scroll, resize;
    int cards = 0;
    int fits = 0;
    QList<qint64> rssOnShow; // at the end of each opening
};

// The resident memory of this process now, from /proc/self/statm.
qint64 residentBytes() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// One opening of the tests screen on the list the server now answers.
bool measureOpening(FrameClock& app, MyApp& root, Figures& figures) {
    ScreenStack& window = root.window();
    qint64 broadcastAt = -1;
    const auto connection = QObject::connect(&root.appLogic(), &AppLogic::testListStream,
                                             [&] { broadcastAt = app.clock.nsecsElapsed(); });
    auto* page = new TestsPage;
    window.push(page);
    // The screen shows no card before its list arrives, so the next frame with cards is the first.
    const bool drawn = app.nextFrame();
    QObject::disconnect(connection);
    if (!drawn || broadcastAt < 0)
        return false;
    figures.open.append(app.lastFrameEnd - broadcastAt);

    auto* list = page->findChild<LazyList*>();
    QScrollBar* bar = list->verticalScrollBar();
    const auto countCards = [&] {
        figures.cards = std::max(figures.cards, int(page->findChildren<Card*>().size()));
    };
    countCards();
    for (int step = 0; step < scrollSteps; ++step) {
        const qint64 start = app.clock.nsecsElapsed();
        // A short list has less than a window's height to scroll: at its end, back to the top.
        const int next = bar->value() < bar->maximum()
                             ? std::min(bar->value() + window.height(), bar->maximum())
                             : 0;
        bar->setValue(next);
        const qint64 took = app.untilNextFrame(start);
        if (took < 0)
            return false;
        figures.scroll.append(took);
        countCards();
    }
    const int rowHeight = window.height() / 10 + 2 * LazyList::margin;
    // Cards side by side, from a card's width: a desktop's window sets them in a grid.
    const QWidget* card = page->findChild<QWidget*>(u"testCard"_s);
    const int columns =
        card ? std::max(1, list->viewport()->width() / (card->width() + 2 * LazyList::margin))
             : 1;
    figures.fits = (list->viewport()->height() / rowHeight + 1) * columns;

    // The first resize of an opening costs about twice the later ones, in either list: with one
    // resize there and one back, half the figures would be first ones and the median would
    // fall on either kind by chance.
    for (const int height : {600, 760, 600, 760, 600, 760}) {
        const qint64 start = app.clock.nsecsElapsed();
        window.resize(window.width(), height);
        const qint64 took = app.untilNextFrame(start);
        if (took < 0)
            return false;
        figures.resize.append(took);
        countCards();
    }

    // On show, once scrolled and resized: what the client holds for the list, after the
    // memory of the list it replaced has been handed back.
    figures.rssOnShow.append(residentBytes());
    window.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

} // namespace

// The answer's body in gzip, as a server that compresses sends it.
QByteArray gzipped(const QByteArray& plain) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray coded(qsizetype(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(coded.data());
    stream.avail_out = uInt(coded.size());
    deflate(&stream, Z_FINISH);
    coded.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return coded;
}

QByteArray gzipJson(const QByteArray& body) {
    const QByteArray coded = gzipped(body);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
           "Content-Encoding: gzip\r\nContent-Length: " +
           QByteArray::number(coded.size()) + "\r\nConnection: close\r\n\r\n" + coded;
}

// The memory of a 200 MiB grades answer fetched as the grades screen fetches it (over HTTP,
// decoded on a worker, the rows handed back), then of a refresh that replaces it by two rows,
// and the longest this thread stood still while the answer was read and decoded; with the
// answer as it is or in gzip. The answer comes from another process, so every figure is the
// client's own.
int measureGrades(bool gzip) {
    const QByteArray row = "{\"user\":\"Ученик 12345\",\"class\":\"7Б\",\"testName\":"
                           "\"Контрольная работа 42\",\"grade\":\"5\"}";
    const qsizetype rows = qsizetype(200) * 1024 * 1024 / (row.size() + 1);
    QByteArray body = "[" + row;
    body.reserve(rows * (row.size() + 1) + 2);
    for (qsizetype i = 1; i < rows; ++i)
        body += ',' + row;
    body += ']';
    const qint64 answer = body.size();
    QProcess server;
    const quint16 port =
        startAnsweringServer(server, {gzip ? gzipJson(std::exchange(body, {}))
                                           : ScriptedServer::json(std::exchange(body, {})),
                                      ScriptedServer::json("[" + row + "," + row + "]")});
    if (port == 0) {
        std::fprintf(stderr, "the answering server (/usr/bin/python3) did not start\n");
        return 1;
    }
    AppLogic logic(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
    trimFreedMemory(); // the answer built here and handed to the server is not the client's
    const qint64 rest = residentBytes();
    {
        QFile clear(u"/proc/self/clear_refs"_s);
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    // The longest this thread went without turning while the answer was read and decoded.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    QList<GradeRowTexts> shown;
    // An event loop of its own, since a polling wait sleeps between its rounds: the answer would
    // arrive at the pace of the sleeps, and they would count as the client's.
    const auto fetch = [&] {
        QEventLoop loop;
        QTimer::singleShot(120000, &loop, [&] { loop.exit(1); });
        const auto task = [](AppLogic& logic, QList<GradeRowTexts>& shown,
                             QEventLoop& loop) -> QCoro::Task<> {
            try {
                shown = co_await logic.getGrade();
                loop.exit(0);
            } catch (const std::exception&) {
                loop.exit(1);
            }
        };
        auto running = task(logic, shown, loop);
        return loop.exec() == 0;
    };
    sinceTick.start();
    ticks.start();
    if (!fetch())
        return 1;
    ticks.stop();
    QFile status(u"/proc/self/status"_s);
    qint64 peak = -1;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024 - rest;
        }
    }
    const qsizetype count = shown.size();
    if (!fetch())
        return 1;
    QTest::qWait(500); // the queued hand-back of the replaced rows' memory, on a worker
    const qint64 after = residentBytes() - rest;
    server.closeWriteChannel(); // its end
    server.waitForFinished(5000);
    const double mib = 1024.0 * 1024.0;
    std::printf("grades over HTTP%s: answer of %.0f MiB, %lld rows: peak %.0f MiB above rest "
                "(%.2f× the answer, target ≤ 3×); replaced by %lld rows: %.1f MiB above rest "
                "(target < 100 MiB); the longest the event loop stood still meanwhile: %lld ms "
                "(target ≤ 50 ms)\n",
                gzip ? " in gzip" : "", answer / mib, static_cast<long long>(count), peak / mib,
                double(peak) / answer, static_cast<long long>(shown.size()), after / mib,
                static_cast<long long>(longestGap));
    return 0;
}

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameClock app(argc, argv);
    app.clock.start();
    // The answer as it is, or with --gzip after it in gzip; one a run, so that neither figure
    // holds what the other left in the heap.
    if (argc > 1 && qstrcmp(argv[1], "--grades-memory") == 0)
        return measureGrades(argc > 2 && qstrcmp(argv[2], "--gzip") == 0);
    // With --width N the window is N px wide, a desktop's say, where the cards stand in a grid.
    const int width =
        argc > 2 && qstrcmp(argv[1], "--width") == 0 ? QByteArray(argv[2]).toInt() : 420;
    if (width < 320 || width > 4000) {
        std::fprintf(stderr, "--width: from 320 to 4000 px\n");
        return 2;
    }

    // The short list has as many lines of cards as at a phone's width, so that it scrolls in a
    // grid too.
    const int shortList = shortLines * std::max(1, width / 420);
    ScriptedServer server;
    server.answer("/getGrades.php", ScriptedServer::json("[]"));
    const QByteArray answers[2] = {testsAnswer(shortList), testsAnswer(longList)};
    // Each opening fetches once: the answers stand in the order of the openings. The two lists
    // take turns, so that the machine's speed, which drifts over a run, weighs on both alike.
    for (int round = 0; round < rounds; ++round) {
        for (const QByteArray& answer : answers)
            server.answer("/get_top_data.php", answer);
    }

    MyApp root(ServerAddress{.host = u"127.0.0.1"_s, .port = server.port()});
    root.window().resize(width, 760);
    app.window = &root.window();
    root.show();
    if (!QTest::qWaitForWindowExposed(&root.window()))
        return 1;

    Figures figures[2];
    qint64 rest = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            // The resting client: the grades screen, the short list opened and closed again
            // (the scripted server's answers, built above, are in this figure too).
            if (round == 0 && which == 1) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                trimFreedMemory(); // what building the answers left behind is not the client's
                rest = residentBytes();
            }
            if (!measureOpening(app, root, figures[which])) {
                std::fprintf(stderr, "no frame drawn for %d tests\n", which ? longList : shortList);
                return 1;
            }
        }
    }

    std::printf("tests screen, %dx760 offscreen, medians of %d openings, %d scroll steps each\n",
                width, rounds, scrollSteps);
    std::printf("%8s %22s %18s %12s %14s\n", "tests", "broadcast→frame (ms)", "scroll step (ms)",
                "resize (ms)", "card widgets");
    const int counts[2] = {shortList, longList};
    for (int which = 0; which < 2; ++which) {
        const Figures& f = figures[which];
        std::printf("%8d %22.2f %18.2f %12.2f %6d (fits %d)\n", counts[which], median(f.open),
                    median(f.scroll), median(f.resize), f.cards, f.fits);
    }
    const qint64 answerBytes = answers[1].size();
    const qint64 above = qint64(median(figures[1].rssOnShow) * 1e6) - rest;
    const qint64 most =
        *std::max_element(figures[1].rssOnShow.begin(), figures[1].rssOnShow.end()) - rest;
    std::printf("memory with %d tests on show: %.1f MiB above the resting client (median; at "
                "most %.1f MiB), for an answer of %.1f MiB: %.2f× (at most %.2f×, target ≤ 3×)\n",
                longList, above / 1048576.0, most / 1048576.0, answerBytes / 1048576.0,
                double(above) / answerBytes, double(most) / answerBytes);
    const auto ratio = [&](const QList<qint64> Figures::*what) {
        return median(figures[1].*what) / median(figures[0].*what);
    };
    std::printf("ratio %d / %d: open %.2f×, scroll %.2f×, resize %.2f× (target ≤ 1.5×)\n", longList,
                shortList, ratio(&Figures::open), ratio(&Figures::scroll), ratio(&Figures::resize));
    return 0;
}
