// The grades screen on 100 000 rows (or --rows N): what a person waits for after one keystroke
// in the filter (the list filtered, its cards built and the frame drawn) against a repaint of
// the unfiltered list and against its showing anew, both in the same run; the window's own time
// in each, since from 100 000 rows up the filtering and sorting are a worker's; the time of each
// sort; the statistics of all rows, the window's own time in them; and each export against
// writing the same bytes with QFile alone.
#include "frame_clock.h"
#include "grade_order.h"
#include "grades_answer.h"
#include "lists/lazy_list.h"
#include "main_app.h"
#include "screen_stack.h"
#include "screens/home_page.h"
#include "screens/statistics.h"
#include "scripted_server.h"
#include "tools/grade_export.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

int rowCount = 100000;
constexpr int rounds = 7;

// CPU time this thread has used: the window's own time, whatever workers do meanwhile.
qint64 threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QList<GradeRowTexts> benchRows() {
    const QStringList classes = {u"5А"_s, u"5Б"_s, u"6А"_s, u"6Б"_s, u"7А"_s,  u"7Б"_s,
                                 u"8А"_s, u"8В"_s, u"9А"_s, u"9Б"_s, u"10А"_s, u"11Б"_s};
    const QStringList subjects = {
        u"дроби"_s,          u"части речи"_s, u"столицы европы"_s,        u"уравнения"_s,
        u"природные зоны"_s, u"химия"_s,      u"история древнего мира"_s, u"геометрия"_s};
    const QStringList names = {u"Алексей"_s,   u"Мария"_s,  u"Дмитрий"_s, u"Анна"_s,  u"Иван"_s,
                               u"Екатерина"_s, u"Никита"_s, u"Софья"_s,   u"Артём"_s, u"Полина"_s};
    const QStringList surnames = {u"Смирнов"_s, u"Кузнецова"_s, u"Попов"_s,   u"Волкова"_s,
                                  u"Соколов"_s, u"Морозова"_s,  u"Лебедев"_s, u"Новикова"_s,
                                  u"Козлов"_s,  u"Егорова"_s,   u"Фёдоров"_s, u"Ёлкина"_s};
    QList<GradeRowTexts> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        const int pupil = (i * 7919) % 3000;
        rows.append({names[pupil % names.size()] + u' ' + surnames[(pupil / 10) % surnames.size()] +
                         u' ' + QString::number(pupil),
                     classes[pupil % classes.size()],
                     subjects[i % subjects.size()] + u" " + QString::number(i % 5 + 1),
                     QString::number(2 + (i * 31) % 4)});
    }
    return rows;
}

double median(QList<qint64> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return double(values.at(values.size() / 2)) / 1e6;
}

template <typename F> qint64 timed(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed();
}

QAction* menuAction(HomePage* home, const QString& text) {
    QMenu* menu = home->findChild<QToolButton*>(u"moreButton"_s)->menu();
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            for (QAction* inner : action->menu()->actions()) {
                if (inner->text() == text)
                    return inner;
            }
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameClock app(argc, argv);
    app.clock.start();
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rows") == 0)
            rowCount = QByteArray(argv[i + 1]).toInt();
    }

    const QList<GradeRowTexts> rows = benchRows();
    ScriptedServer server;
    server.answer("/getGrades.php", gradesAnswer(rows));
    MyApp root(ServerAddress{.host = u"127.0.0.1"_s, .port = server.port()});
    root.window().resize(420, 760);
    app.window = &root.window();
    root.show();
    if (!QTest::qWaitForWindowExposed(&root.window()))
        return 1;
    auto* home = qobject_cast<HomePage*>(root.window().widget(0));
    auto* list = home->findChild<LazyList*>(u"gradeList"_s);
    if (!QTest::qWaitFor([&] { return list->rowCount() == rowCount; }, 60000)) {
        std::fprintf(stderr, "the grades did not arrive\n");
        return 1;
    }
    QTest::qWait(200); // settled: nothing left to draw

    QList<qint64> repaint, keystroke, keystrokeBack;
    // The window's time from each action to its frame drawn, by the kind of action.
    QHash<QList<qint64>*, QList<qint64>> windowTime;
    const auto frame = [&](QList<qint64>& into, auto&& action, int line = __builtin_LINE()) {
        const qint64 start = app.clock.nsecsElapsed();
        const qint64 cpuStart = threadCpuNs();
        action();
        const qint64 took = app.untilNextFrame(start);
        if (took < 0) {
            std::fprintf(stderr, "no frame drawn (line %d)\n", line);
            std::exit(1);
        }
        into.append(took);
        windowTime[&into].append(threadCpuNs() - cpuStart);
    };
    for (int round = 0; round < rounds; ++round)
        frame(repaint, [&] { list->viewport()->update(); });
    menuAction(home, u"Фильтр"_s)->trigger();
    auto* filter = home->findChild<QLineEdit*>(u"gradeFilter"_s);
    // Each key carries its character, as a keyboard's would: Cyrillic goes in too.
    const auto press = [&](QChar c) {
        QTest::sendKeyEvent(QTest::Click, filter, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
    };
    const QString typed = u"7а дроби 3"_s;
    for (int round = 0; round < rounds; ++round) {
        // A space changes no word, so the list stays as it is and no frame is drawn for it.
        for (const QChar c : typed) {
            if (c.isSpace())
                press(c);
            else
                frame(keystroke, [&] { press(c); });
        }
        for (qsizetype i = typed.size() - 1; i > 0; --i) {
            if (typed.at(i).isSpace())
                QTest::keyClick(filter, Qt::Key_Backspace);
            else
                frame(keystrokeBack, [&] { QTest::keyClick(filter, Qt::Key_Backspace); });
        }
        filter->clear();
        QTest::qWait(200); // settled: nothing left to draw
    }
    filter->clear();
    QTest::qWait(200); // settled: nothing left to draw

    QList<qint64> unfiltered;
    for (int round = 0; round < rounds; ++round) {
        filter->setText(u"ё"_s);
        QTest::qWait(200); // settled: nothing left to draw
        frame(unfiltered, [&] { filter->clear(); });
    }

    std::printf("grades screen, %d rows, 420x760 offscreen, medians of %d rounds\n", rowCount,
                rounds);
    std::printf("  repaint of the unfiltered list         %8.2f ms\n", median(repaint));
    std::printf("  unfiltered list shown anew (filter cleared) %5.2f ms\n", median(unfiltered));
    std::printf("  one keystroke of \"7а дроби 3\"       %8.2f ms  (%.2f× the repaint, %.2f× the "
                "showing anew)\n",
                median(keystroke), median(keystroke) / median(repaint),
                median(keystroke) / median(unfiltered));
    std::printf("  one backspace (more rows come back)    %8.2f ms  (%.2f× the repaint)\n",
                median(keystrokeBack), median(keystrokeBack) / median(repaint));
    std::printf("  the window's own time: keystroke %.2f ms, backspace %.2f ms, repaint %.2f ms "
                "(target ≤ 16 ms)\n",
                median(windowTime[&keystroke]), median(windowTime[&keystrokeBack]),
                median(windowTime[&repaint]));

    for (const auto& [name, order] :
         {std::pair{"pupil", GradeOrder::Pupil}, std::pair{"class", GradeOrder::Class},
          std::pair{"test", GradeOrder::Test}, std::pair{"grade", GradeOrder::Grade}}) {
        QList<qint64> pure;
        for (int round = 0; round < rounds; ++round)
            pure.append(timed([&] { (void)gradeRowOrder(rows, order); }));
        std::printf("  sort by %-6s %8.2f ms\n", name, median(pure));
    }
    QList<qint64> sortFrame;
    for (int round = 0; round < rounds; ++round) {
        frame(sortFrame, [&] { menuAction(home, u"По ученику"_s)->trigger(); });
        frame(sortFrame, [&] { menuAction(home, u"По классу"_s)->trigger(); });
    }
    std::printf("  sort chosen → list drawn %8.2f ms, the window's own time %.2f ms (target ≤ 16 "
                "ms)\n",
                median(sortFrame), median(windowTime[&sortFrame]));

    // The statistics of every row: the window's own time from the menu's action to the figures
    // on show (from 100 000 rows up they are worked out on a worker meanwhile), and the wait.
    QList<qint64> statisticsWindow, statisticsWait;
    for (int round = 0; round < rounds; ++round) {
        const qint64 cpuStart = threadCpuNs();
        QElapsedTimer wait;
        wait.start();
        menuAction(home, u"Статистика"_s)->trigger();
        auto* statistics = qobject_cast<GradeStatisticsScreen*>(root.window().top());
        if (!statistics ||
            (!statistics->figuresReady() &&
             !QSignalSpy(statistics, &GradeStatisticsScreen::figuresShown).wait(60000))) {
            std::fprintf(stderr, "no statistics shown\n");
            return 1;
        }
        statisticsWait.append(wait.nsecsElapsed());
        statisticsWindow.append(threadCpuNs() - cpuStart);
        root.window().pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(200); // settled
    }
    // The screen given the rows as they are and the places of those on show (here all, in the
    // order received), which it picks on its worker: what the grades screen could hand over.
    QList<qint64> byPlaces;
    QList<qsizetype> places(rows.size());
    std::iota(places.begin(), places.end(), qsizetype(0));
    for (int round = 0; round < rounds; ++round) {
        const qint64 cpuStart = threadCpuNs();
        auto* statistics = new GradeStatisticsScreen(rows, places, QString());
        root.window().push(statistics);
        if (!statistics->figuresReady() &&
            !QSignalSpy(statistics, &GradeStatisticsScreen::figuresShown).wait(60000)) {
            std::fprintf(stderr, "no statistics shown\n");
            return 1;
        }
        byPlaces.append(threadCpuNs() - cpuStart);
        root.window().pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(200); // settled
    }
    std::printf("  statistics given the rows and the places of those on show: the window's own "
                "time %.2f ms (target ≤ 16 ms)\n",
                median(byPlaces));

    // The grades screen's copy of the rows on show, which an export takes (the statistics are
    // given all rows and the places of those on show instead).
    QList<qint64> handOver;
    for (int round = 0; round < rounds; ++round) {
        const qint64 cpuStart = threadCpuNs();
        (void)home->shownRows();
        handOver.append(threadCpuNs() - cpuStart);
    }
    std::printf("  statistics of %d rows: shown after %.2f ms, the window's own time %.2f ms "
                "(target ≤ 16 ms); the copy of the rows on show an export takes %.2f ms\n",
                rowCount, median(statisticsWait), median(statisticsWindow), median(handOver));

    QTemporaryDir dir;
    for (const auto& [name, format] :
         {std::pair{"xlsx", GradeExportFormat::Xlsx}, std::pair{"csv", GradeExportFormat::Csv}}) {
        const QString path = dir.filePath(u"export."_s + QLatin1StringView(name));
        QList<qint64> exported, plain;
        qint64 size = 0;
        for (int round = 0; round < rounds; ++round) {
            exported.append(timed([&] { exportGrades(path, format, rows); }));
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            size = bytes.size();
            plain.append(timed([&] {
                QFile copy(dir.filePath(u"plain"_s));
                copy.open(QIODevice::WriteOnly);
                copy.write(bytes);
            }));
        }
        std::printf(
            "  export %-4s %8.2f ms against QFile writing its %lld bytes %6.2f ms (%.1f×)\n", name,
            median(exported), (long long)size, median(plain), median(exported) / median(plain));
    }
    return 0;
}
