// The tools of the grades screen, offscreen: the "Ещё" menu, the filter, the orders,
// the statistics screen and the exports, against a scripted server; and the way from
// a filter to a file against the reference server with the demo data.
#include "bloc.h"
#include "case_end.h"
#include "event_wait.h"
#include "form_probe.h"
#include "main_app.h"
#include "reference_server.h"
#include "screens/home_page.h"
#include "screens/pupil_grades.h"
#include "screens/figure_table_fit.h"
#include "screens/statistics.h"
#include "scripted_server.h"
#include "tools/grade_export.h"
#include "ui_probe.h"

#include <QAccessible>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// The grade is a QJsonValue so that a row can carry a number where text is expected; such a row
// gets no card.
QJsonObject grade(const QString& user, const QString& classText, const QString& test,
                  const QJsonValue& value) {
    return {{u"user"_s, user}, {u"class"_s, classText}, {u"testName"_s, test}, {u"grade"_s, value}};
}

// Gives the complete answer for the scripted server, not just the JSON body.
QByteArray gradesJson(const QJsonArray& rows) {
    return ScriptedServer::json(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// Five rows with cards and one without (a number is not text), in the server's order.
const QByteArray fiveGrades = gradesJson({
    grade(u"Пётр Ёлкин"_s, u"7А"_s, u"Дроби и проценты"_s, u"5"_s),
    grade(u"Анна Белова"_s, u"10Б"_s, u"Слова"_s, u"4"_s),
    grade(u"Олег Сидоров"_s, u"7Б"_s, u"Простые дроби"_s, u"3"_s),
    grade(u"Мария Ким"_s, u"7А"_s, u"Дроби"_s, u"2"_s),
    grade(u"Без карточки"_s, u"7А"_s, u"Дроби"_s, 5),
    grade(u"ёж"_s, u"5А"_s, u"Слова"_s, u"зачёт"_s),
});

// Texts that CSV must quote, and Cyrillic.
const QByteArray awkwardGrades = gradesJson({
    grade(u"Иванов, Пётр"_s, u"5А"_s, u"Тест \"первый\""_s, u"5"_s),
    grade(u"Анна\nМария"_s, u"5Б"_s, u"Слова"_s, u"4+"_s),
    grade(u"Ёлкин"_s, u"5А"_s, u"Дроби"_s, u"3"_s),
});

// One line per cell row of the .xlsx's only sheet, the cells joined by "|".
QStringList xlsxRows(const QString& path, QString* sheetXml = nullptr) {
    // Reads one member of the archive through the external unzip program, which must be on the
    // path. If it does not start or end in time, whatever was read is returned, usually nothing,
    // and the row comparison fails.
    const auto member = [&](const QString& name) {
        QProcess unzip;
        unzip.start(u"unzip"_s, {u"-p"_s, path, name});
        if (!unzip.waitForFinished(eventWaitMs))
            qWarning("unzip did not end within %d ms", eventWaitMs);
        return unzip.readAllStandardOutput();
    };
    QStringList shared;
    QXmlStreamReader strings(member(u"xl/sharedStrings.xml"_s));
    // readNextStartElement gives false at an end tag, so atEnd keeps the loop going past it. Child
    // elements are included because the text of an entry sits in tags inside si. The order
    // matters: cells refer to these strings by index.
    while (strings.readNextStartElement() || !strings.atEnd()) {
        if (strings.isStartElement() && strings.name() == u"si")
            shared.append(strings.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    const QByteArray sheet = member(u"xl/worksheets/sheet1.xml"_s);
    if (sheetXml)
        *sheetXml = QString::fromUtf8(sheet);
    QStringList rows;
    QStringList cells;
    // Carried from the opening c tag to the v tag inside it, where it decides how the value is
    // read.
    QString type;
    QXmlStreamReader xml(sheet);
    while (!xml.atEnd()) {
        xml.readNext();
        // Closes one line. Cells are joined as they came, with no filler for a missing one, so a
        // gap would shift the rest of the row.
        if (xml.isEndElement() && xml.name() == u"row") {
            rows.append(cells.join(u'|'));
            cells.clear();
        } else if (xml.isStartElement() && xml.name() == u"c") {
            type = xml.attributes().value(u"t"_s).toString();
        } else if (xml.isStartElement() && xml.name() == u"v") {
            const QString value = xml.readElementText();
            // Type "s" means that the value is an index into the shared strings. Other values get
            // the prefix "число ", so a grade written as a number, "число 5", cannot pass for the
            // text "5".
            cells.append(type == u"s" ? shared.value(value.toInt()) : u"число " + value);
        } else if (xml.isStartElement() && xml.name() == u"is") {
            // Covers strings written into the cell itself instead of the shared table.
            cells.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
        }
    }
    return rows;
}

// Gives the same empty result for a missing file and an empty one; a case that must tell them
// apart needs another check.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// init prepares a server and a folder but no app. A case first scripts the answers and then starts
// the app, because the grades are fetched during the start and the list is waited for there.
class GradeToolsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<MyApp> app;
    std::optional<QTemporaryDir> dir; // new for each case

    // Takes the port as an argument so that the same start serves the scripted server and the
    // reference server. After it the home screen's list is on show and can be read.
    void start(quint16 port) {
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        app->window().resize(420, 700);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        QTRY_VERIFY_WITH_TIMEOUT(list()->isVisible(), eventWaitMs);
    }
    // The answer has to be in place before the app asks for it.
    void startWith(const QByteArray& grades) {
        server->answer("/getGrades.php", grades);
        start(server->port());
    }
    // The screen at the bottom of the window. It stays at index 0 while others are opened above
    // it, so the helpers below work from any screen.
    HomePage* home() const { return qobject_cast<HomePage*>(app->window().widget(0)); }
    LazyList* list() const { return home()->findChild<LazyList*>(u"gradeList"_s); }
    QLineEdit* filter() const { return home()->findChild<QLineEdit*>(u"gradeFilter"_s); }
    QLabel* label(const QString& name) const { return home()->findChild<QLabel*>(name); }
    QMenu* menu() const { return probe::button(home(), u"Ещё"_s)->menu(); }
    // Looks through the menu and one level of submenus, which is where the orders are. The text
    // must match exactly, the ellipsis included: callers use the result without testing for null.
    QAction* action(const QString& text) const {
        for (QAction* candidate : menu()->actions()) {
            if (candidate->text() == text)
                return candidate;
            if (candidate->menu()) {
                for (QAction* inner : candidate->menu()->actions()) {
                    if (inner->text() == text)
                        return inner;
                }
            }
        }
        return nullptr;
    }
    // The pupils of the cards, top to bottom (the window holds every row of these lists).
    QStringList pupils() const {
        // Taken from the cards on screen, so it shows what a user sees after filtering and
        // sorting. The pupil is the first text of a card.
        QStringList result;
        for (const QStringList& card : probe::cards(list()))
            result.append(card.value(0));
        return result;
    }
    // Replaces the filter. formProbe::type alone adds to what is there, which one case uses to
    // narrow the filter step by step.
    void type(const QString& text) {
        filter()->clear();
        formProbe::type(filter(), text);
    }
    // Replaces the file dialog with a function that gives the path at once; a real dialog would
    // block the test. Callers read the file right after the trigger, so the export has to finish
    // inside it.
    void exportTo(GradeExportFormat format, const QString& path) {
        home()->setExportPathChooser([path](GradeExportFormat, const QString&) { return path; });
        action(format == GradeExportFormat::Xlsx ? u"Экспорт в Excel…"_s : u"Экспорт в CSV…"_s)
            ->trigger();
    }

private Q_SLOTS:
    void init() {
        server = std::make_unique<ScriptedServer>();
        // Destroys the folder of the case before and makes a new one, which lets the cases compare
        // the whole folder listing.
        dir.emplace();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        app.reset();
        server.reset();
    }

    void menuNamesEveryItemAndShowsItsShortcut() {
        startWith(fiveGrades);
        QToolButton* more = probe::button(home(), u"Ещё"_s);
        QVERIFY(more);
        QCOMPARE(menu()->accessibleName(), u"Ещё"_s);
        const QList<std::pair<QString, QKeySequence>> items = {
            {u"Фильтр"_s, QKeySequence(u"Ctrl+F"_s)},
            {u"Сортировка"_s, QKeySequence()},
            {u"Статистика"_s, QKeySequence(u"Ctrl+I"_s)},
            {u"Экспорт в Excel…"_s, QKeySequence(u"Ctrl+E"_s)},
            {u"Экспорт в CSV…"_s, QKeySequence()},
        };
        // Separators are left out, so they can be moved freely; the order of the items and their
        // shortcuts cannot.
        QList<std::pair<QString, QKeySequence>> shown;
        for (QAction* item : menu()->actions()) {
            if (!item->isSeparator())
                shown.append({item->text(), item->shortcut()});
        }
        QCOMPARE(shown, items);
        QStringList orders;
        // The tick is added for the comparison, to check in one go that "Как получено" is the
        // order at the start and that no other is marked.
        for (QAction* item : action(u"Сортировка"_s)->menu()->actions())
            orders.append(item->text() + (item->isChecked() ? u" ✓"_s : u""_s));
        QCOMPARE(orders, (QStringList{u"По ученику"_s, u"По классу"_s, u"По тесту"_s,
                                      u"По оценке"_s, u"Как получено ✓"_s}));
        QCOMPARE(action(u"Сортировка"_s)->menu()->accessibleName(), u"Сортировка"_s);

        // Opened from the keyboard: the button takes the focus by Tab, Space opens the menu,
        // the arrows and Enter choose; a screen reader hears each item by its text.
        QStringList heard;
        // Queued before the menu opens, because showing a button's menu does not return until it
        // closes. The function runs inside that wait and picks the item that ends it.
        QTimer::singleShot(0, this, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // heard then stays empty and the last check of the case fails.
            if (!popup)
                return;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(popup);
            for (int i = 0; i < face->childCount(); ++i)
                heard.append(face->child(i)->text(QAccessible::Name));
            // Moves down until «Фильтр» is active, however the menu sets its first item. The limit
            // of six keeps a missing item from looping for ever.
            for (int step = 0; step < 6 && !(popup->activeAction() &&
                                             popup->activeAction()->text() == u"Фильтр"_s);
                 ++step)
                QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(more, Qt::Key_Space);
        // The offscreen platform leaves no window active after a popup: the field is the
        // window's focus widget, the one that has the focus once the window is active.
        QTRY_COMPARE_WITH_TIMEOUT(app->window().focusWidget(), filter(), eventWaitMs);
        QVERIFY(filter()->isVisible());
        QVERIFY(heard.contains(u"Фильтр"_s) && heard.contains(u"Экспорт в Excel…"_s));
    }

    void filterFollowsEachKeystrokeAndEscapeClearsIt() {
        startWith(fiveGrades);
        // Five names from six rows: the row whose grade is a number has no card.
        const QStringList all = {u"Пётр Ёлкин"_s, u"Анна Белова"_s, u"Олег Сидоров"_s,
                                 u"Мария Ким"_s, u"ёж"_s};
        QCOMPARE(pupils(), all);
        QVERIFY(!filter()->isVisible());

        QTest::keyClick(&app->window(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(filter()->isVisible());
        QVERIFY(filter()->hasFocus());
        QCOMPARE(filter()->accessibleName(), u"Фильтр оценок"_s);
        QVERIFY(!label(u"filterCount"_s)->isVisible());

        // Lower case finds 7А, and 7Б is left out: Пётр Ёлкин and Мария Ким remain.
        formProbe::type(filter(), u"7а"_s);
        QCOMPARE(pupils(), (QStringList{u"Пётр Ёлкин"_s, u"Мария Ким"_s}));
        // The row without a card is not counted among all.
        QCOMPARE(label(u"filterCount"_s)->text(), u"Показано 2 из 5"_s);
        // Added to the text already there, so the filter is now "7а ДРОБИ проц". Every word must
        // be found, in any column and as a part of a word: Мария Ким has 7А and «Дроби» but no
        // «проц».
        formProbe::type(filter(), u" ДРОБИ проц"_s);
        QCOMPARE(pupils(), (QStringList{u"Пётр Ёлкин"_s}));
        QCOMPARE(label(u"filterCount"_s)->text(), u"Показано 1 из 5"_s);
        // The letters ё and е count as the same, in a name here and in the grade «зачёт» just
        // below.
        type(u"елкин"_s);
        QCOMPARE(pupils(), (QStringList{u"Пётр Ёлкин"_s}));
        type(u"зачет"_s);
        QCOMPARE(pupils(), (QStringList{u"ёж"_s}));
        type(u"нет такого"_s);
        QCOMPARE(list()->rowCount(), 0);
        QCOMPARE(label(u"filterCount"_s)->text(), u"Показано 0 из 5"_s);

        // Escape both hides the field and empties it. A filter left behind in a hidden field would
        // keep rows out of sight with nothing to show why.
        QTest::keyClick(filter(), Qt::Key_Escape);
        QVERIFY(!filter()->isVisible());
        QCOMPARE(filter()->text(), QString());
        QVERIFY(!label(u"filterCount"_s)->isVisible());
        QCOMPARE(pupils(), all);
    }

    void refreshKeepsTheFilterAndTheOrder() {
        // The first answer serves the start and the second the refresh by F5, so they must be
        // queued in this order.
        server->answer("/getGrades.php", fiveGrades);
        server->answer("/getGrades.php", gradesJson({
                                             grade(u"Новый"_s, u"7А"_s, u"Дроби"_s, u"4"_s),
                                             grade(u"Анна Белова"_s, u"10Б"_s, u"Слова"_s, u"4"_s),
                                             grade(u"Мария Ким"_s, u"7А"_s, u"Дроби"_s, u"5"_s),
                                         }));
        start(server->port());
        action(u"По ученику"_s)->trigger();
        action(u"Фильтр"_s)->trigger();
        formProbe::type(filter(), u"7А"_s);
        QCOMPARE(pupils(), (QStringList{u"Мария Ким"_s, u"Пётр Ёлкин"_s}));

        QTest::keyClick(&app->window(), Qt::Key_F5);
        // The server sends Новый before Мария Ким; the reverse order here shows that the sort was
        // applied again to the new rows. Two of the three rows are in 7А, which gives the count
        // below.
        QTRY_COMPARE_WITH_TIMEOUT(pupils(), (QStringList{u"Мария Ким"_s, u"Новый"_s}), eventWaitMs);
        QCOMPARE(filter()->text(), u"7А"_s);
        QCOMPARE(label(u"filterCount"_s)->text(), u"Показано 2 из 3"_s);
    }

    void ordersSortTheShownRows_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("pupils");
        // «ёж» stands between А and М although it is in lower case, so neither its case nor the
        // letter ё sends it to the end.
        QTest::newRow("pupil") << u"По ученику"_s
                               << QStringList{u"Анна Белова"_s, u"ёж"_s, u"Мария Ким"_s,
                                              u"Олег Сидоров"_s, u"Пётр Ёлкин"_s};
        // "5А" before "10Б"; the two rows of 7А keep the server's order.
        QTest::newRow("class") << u"По классу"_s
                               << QStringList{u"ёж"_s, u"Пётр Ёлкин"_s, u"Мария Ким"_s,
                                              u"Олег Сидоров"_s, u"Анна Белова"_s};
        // «Дроби» comes before the longer «Дроби и проценты». The two rows of «Слова» keep the
        // order in which they were received.
        QTest::newRow("test") << u"По тесту"_s
                              << QStringList{u"Мария Ким"_s, u"Пётр Ёлкин"_s, u"Олег Сидоров"_s,
                                             u"Анна Белова"_s, u"ёж"_s};
        // Best grade first: 5, 4, 3, 2. «зачёт» is not a number and goes last.
        QTest::newRow("grade") << u"По оценке"_s
                               << QStringList{u"Пётр Ёлкин"_s, u"Анна Белова"_s, u"Олег Сидоров"_s,
                                              u"Мария Ким"_s, u"ёж"_s};
        QTest::newRow("received") << u"Как получено"_s
                                  << QStringList{u"Пётр Ёлкин"_s, u"Анна Белова"_s,
                                                 u"Олег Сидоров"_s, u"Мария Ким"_s, u"ёж"_s};
    }
    void ordersSortTheShownRows() {
        QFETCH(QString, order);
        QFETCH(QStringList, pupils);
        startWith(fiveGrades);
        action(u"По оценке"_s)->trigger(); // a different order first, so each row is a change
        action(order)->trigger();
        QVERIFY(action(order)->isChecked());
        // this-> is needed because the fetched column hides the method of the same name.
        QCOMPARE(this->pupils(), pupils);
        // shownRows is the data behind the cards, so it is checked to follow the same order and to
        // leave out the row without a card.
        QCOMPARE(home()->shownRows().size(), 5);
        QCOMPARE(home()->shownRows().at(0).user, pupils.at(0));
    }

    void statisticsOfTheShownRows() {
        startWith(fiveGrades);
        QTest::keyClick(&app->window(), Qt::Key_I, Qt::ControlModifier);
        auto* statistics = qobject_cast<GradeStatisticsScreen*>(app->window().top());
        QVERIFY(statistics);
        QCOMPARE(statistics->accessibleName(), u"Статистика"_s);
        // The average is (5 + 4 + 3 + 2) / 4 = 3.50. «зачёт» is counted among the five grades but
        // not in the average.
        QCOMPARE(statistics->findChild<QLabel*>(u"statisticsSummary"_s)->text(),
                 u"5 оценок, 5 учеников, 4 теста, средний балл 3,50."_s);
        QTableWidget* table = statistics->table();
        QCOMPARE(table->accessibleName(), u"Оценки по тестам"_s);
        const auto line = [&](int row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column)
                cells.append(table->item(row, column)->text());
            return cells.join(u" | "_s);
        };
        QStringList titles;
        for (int column = 0; column < table->columnCount(); ++column)
            titles.append(figureTitle(*table, column));
        QCOMPARE(titles, (QStringList{u"Тест"_s, u"Пятёрки"_s, u"Четвёрки"_s, u"Тройки"_s,
                                      u"Двойки"_s, u"Другие"_s, u"Средний балл"_s, u"Учеников"_s}));
        // Four tests and a last row for all of them together.
        QCOMPARE(table->rowCount(), 5);
        // Shares stand with a no-break space before the per cent sign.
        const auto nbsp = [](QString text) { return text.replace(u" %"_s, u"\u00a0%"_s); };
        // «Слова» has a 4 and a «зачёт»: one of two is 50 % in each column, and the average is
        // that of the 4 alone.
        QCOMPARE(line(1),
                 nbsp(u"Слова | 0 (0 %) | 1 (50 %) | 0 (0 %) | 0 (0 %) | 1 (50 %) | 4,00 | 2"_s));
        QCOMPARE(
            line(4),
            nbsp(u"Все тесты | 1 (20 %) | 1 (20 %) | 1 (20 %) | 1 (20 %) | 1 (20 %) | 3,50 | 5"_s));

        // The chart draws the same counts: one bar set per grade, one bar per test.
        auto* chart = statistics->findChild<QChartView*>(u"statisticsChart"_s);
        QVERIFY(chart && !chart->accessibleName().isEmpty());
        auto* series = qobject_cast<QBarSeries*>(chart->chart()->series().value(0));
        QVERIFY(series);
        // One fewer than the count columns of the table: the other grades, such as «зачёт», have
        // no bars.
        QCOMPARE(series->barSets().size(), 4);
        QCOMPARE(series->barSets().at(1)->label(), u"Четвёрки"_s);
        QList<double> fours;
        for (int i = 0; i < series->barSets().at(1)->count(); ++i)
            fours.append(series->barSets().at(1)->at(i));
        // Same order of tests as in the table, where «Слова» is row 1, and without a bar for the
        // total row.
        QCOMPARE(fours, (QList<double>{0, 1, 0, 0}));

        QTest::keyClick(&app->window(), Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), home(), eventWaitMs);

        // Over the filtered rows only.
        action(u"Фильтр"_s)->trigger();
        // Leaves the grades 5, 3 and 2, whose average is 10 / 3, shown as 3.33. Each is of a
        // different test, so the table has three rows and the total.
        formProbe::type(filter(), u"дроби"_s);
        action(u"Статистика"_s)->trigger();
        // Taken again because the earlier statistics screen was closed with Escape.
        statistics = qobject_cast<GradeStatisticsScreen*>(app->window().top());
        QCOMPARE(statistics->findChild<QLabel*>(u"statisticsSummary"_s)->text(),
                 u"3 оценки, 3 ученика, 3 теста, средний балл 3,33."_s);
        QCOMPARE(statistics->table()->rowCount(), 4);
    }

    // Enter on a grade card, or its menu, opens every grade of that pupil (a name in a class),
    // the filter's hidden rows among them and a namesake of another class left out.
    void aGradeCardOpensItsPupil() {
        startWith(gradesJson({
            grade(u"Пётр Ёлкин"_s, u"7А"_s, u"Дроби"_s, u"5"_s),
            grade(u"Анна Белова"_s, u"10Б"_s, u"Слова"_s, u"4"_s),
            grade(u"Пётр Ёлкин"_s, u"7Б"_s, u"Дроби"_s, u"2"_s),
            grade(u"Пётр Ёлкин"_s, u"7А"_s, u"Слова"_s, u"4"_s),
            grade(u"Пётр Ёлкин"_s, u"7А"_s, u"Проценты"_s, u"зачёт"_s),
        }));
        action(u"Фильтр"_s)->trigger();
        // Hides two of the three grades that Пётр Ёлкин has in 7А, and his namesake in 7Б. His
        // card is then at index 1, which the steps below rely on.
        formProbe::type(filter(), u"слова"_s);
        QCOMPARE(pupils(), (QStringList{u"Анна Белова"_s, u"Пётр Ёлкин"_s}));
        // Takes the way of opening as an argument, so that Enter and the card's menu go through
        // the same checks and must both lead back to the card they started from.
        const auto openFromCard = [&](const std::function<void(QWidget*)>& press) {
            QWidget* card = list()->liveCard(1);
            QVERIFY(card);
            card->setFocus(Qt::TabFocusReason);
            press(card);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<PupilGrades*>(app->window().top()), eventWaitMs);
            auto* pupil = qobject_cast<PupilGrades*>(app->window().top());
            QCOMPARE(pupil->accessibleName(), u"Пётр Ёлкин, класс 7А"_s);
            QStringList rows;
            for (int row = 0; row < pupil->table()->rowCount(); ++row)
                rows.append(pupil->table()->item(row, 0)->text() + u" | "_s +
                            pupil->table()->item(row, 1)->text());
            // All three grades of 7А, in the order received, though the filter showed one of them.
            // The 2 from 7Б must not appear.
            QCOMPARE(rows, (QStringList{u"Дроби | 5"_s, u"Слова | 4"_s, u"Проценты | зачёт"_s}));
            // Three grades, but the average is (5 + 4) / 2 = 4.50. Both numeric grades are 4 or
            // higher, hence 100 % twice, and «зачёт» is reported apart.
            QCOMPARE(pupil->summary()->text(),
                     u"3 оценки, средний балл 4,50. Успеваемость 100\u00a0%, качество знаний "
                     u"100\u00a0%, СОУ 82\u00a0%. Не от 2 до 5: 1, в успеваемость, качество и "
                     u"СОУ не входят."_s);
            QCOMPARE(pupil->table()->accessibleName(), u"Оценки ученика"_s);
            QTRY_COMPARE_WITH_TIMEOUT(app->window().focusWidget(), pupil->table(), eventWaitMs);
            // The offscreen platform leaves no window active after a popup.
            app->window().activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&app->window()));
            QTest::keyClick(&app->window(), Qt::Key_Escape);
            QTRY_COMPARE_WITH_TIMEOUT(app->window().top(), home(), eventWaitMs);
            // Coming back must return the focus to the card it left, or a keyboard user would lose
            // the place in the list.
            QTRY_COMPARE_WITH_TIMEOUT(app->window().focusWidget(), list()->liveCard(1),
                                      eventWaitMs);
        };
        openFromCard([](QWidget* card) { QTest::keyClick(card, Qt::Key_Return); });
        // A tap only focuses the card, as before.
        QTest::mouseClick(list()->liveCard(1), Qt::LeftButton);
        QCOMPARE(app->window().top(), home());
        openFromCard([](QWidget* card) {
            // Queued before the key is sent, so that it runs while the card's menu is open. With
            // the card as context, the call is dropped if the card is destroyed first.
            QTimer::singleShot(0, card, [card] {
                auto* menu = card->findChild<QMenu*>(u"cardMenu"_s);
                QVERIFY(menu);
                // In a QMenu the part after the tab is shown in the shortcut column, so the item
                // also tells of the Enter key.
                QCOMPARE(menu->actions().value(0)->text(), u"Все оценки ученика\tEnter"_s);
                menu->actions().value(0)->trigger();
                // Triggering an action from code does not close the menu, and an open popup would
                // keep hold of the keyboard.
                menu->close();
            });
            QTest::keyClick(card, Qt::Key_Menu);
        });
    }

    void csvHoldsExactlyTheRowsShown() {
        startWith(awkwardGrades);
        action(u"По ученику"_s)->trigger();
        action(u"Фильтр"_s)->trigger();
        // Matches «Иванов» by the name and «Анна\nМария» by the test «Слова». Ёлкин's row has no
        // such letter and must be missing from the file.
        formProbe::type(filter(), u"в"_s);
        QCOMPARE(pupils(), (QStringList{u"Анна\nМария"_s, u"Иванов, Пётр"_s}));

        const QString path = dir->filePath(u"оценки.csv"_s);
        exportTo(GradeExportFormat::Csv, path);
        // A comma needs no quotes where ";" separates.
        QCOMPARE(fileBytes(path), u"\uFEFFУченик;Класс;Тест;Оценка\r\n"
                                  "\"Анна\nМария\";5Б;Слова;4+\r\n"
                                  "Иванов, Пётр;5А;\"Тест \"\"первый\"\"\";5\r\n"_s.toUtf8());
        // Counts the rows of grades: the header line is not one of them, nor is the line break
        // inside a name.
        QCOMPARE(label(u"exportNote"_s)->text(),
                 u"Файл «%1» сохранён: 2 строки."_s.arg(QDir::toNativeSeparators(path)));
        QVERIFY(label(u"exportNote"_s)->isVisible());
        // Hidden files are listed too, so a temporary file left behind by the export would be
        // noticed.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"оценки.csv"_s});
    }

    // A spreadsheet may run a cell that starts with =, +, -, @, a tab or a carriage return as a
    // formula. An apostrophe in front keeps it text; it is added before the quoting and so ends up
    // inside the quotes.
    void csvCellsStayText_data() {
        QTest::addColumn<QString>("pupil");
        QTest::addColumn<QByteArray>("line");
        // Needs both treatments: the apostrophe for the leading =, then quotes around the cell for
        // its semicolon, with each inner quote doubled.
        QTest::newRow("formula") << u"=HYPERLINK(\"http://x\";\"Ёж\")"_s
                                 << "\"'=HYPERLINK(\"\"http://x\"\";\"\"Ёж\"\")\";5А;Т;5"_ba;
        QTest::newRow("plus") << u"+7 999"_s << "'+7 999;5А;Т;5"_ba;
        QTest::newRow("minus") << u"-1"_s << "'-1;5А;Т;5"_ba;
        QTest::newRow("at") << u"@SUM(A1)"_s << "'@SUM(A1);5А;Т;5"_ba;
        QTest::newRow("tab") << u"\tА"_s << "'\tА;5А;Т;5"_ba;
        // A carriage return also calls for quotes, unlike the tab of the row above, since it would
        // otherwise end the line.
        QTest::newRow("carriage return") << u"\r=1+1"_s << "\"'\r=1+1\";5А;Т;5"_ba;
        // Only the first character makes a formula.
        QTest::newRow("inside") << u"Анна=Мария-Ким"_s << "Анна=Мария-Ким;5А;Т;5"_ba;
        QTest::newRow("semicolon") << u"Ким; Анна"_s << "\"Ким; Анна\";5А;Т;5"_ba;
        QTest::newRow("empty") << QString() << ";5А;Т;5"_ba;
    }
    void csvCellsStayText() {
        QFETCH(QString, pupil);
        QFETCH(QByteArray, line);
        // Calls the conversion directly with one row, so no app is started and cleanup finds app
        // null.
        const QByteArray csv = gradesCsv({{pupil, u"5А"_s, u"Т"_s, u"5"_s}});
        // The file begins with the UTF-8 byte order mark, and the last line ends with a line break
        // like the others.
        QCOMPARE(csv, "\xEF\xBB\xBF" + u"Ученик;Класс;Тест;Оценка\r\n"_s.toUtf8() + line + "\r\n");
    }

    void xlsxReplacesAnEarlierFileAndLeavesNoOther() {
        startWith(awkwardGrades);
        const QString path = dir->filePath(u"оценки.xlsx"_s);
        QFile earlier(path);
        // Six Cyrillic letters of two bytes each in UTF-8 make 12; a smaller count would mean that
        // the earlier file was not fully written.
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("старый") == 12);
        earlier.close();
        exportTo(GradeExportFormat::Xlsx, path);
        // The header and three grades. The earlier content was not an archive, so any of it left
        // in place would spoil the read.
        QCOMPARE(xlsxRows(path).size(), 4);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"оценки.xlsx"_s});
    }

    void xlsxReadsBackTheSameRows() {
        startWith(awkwardGrades);
        const QString path = dir->filePath(u"оценки"_s); // the suffix is added
        exportTo(GradeExportFormat::Xlsx, path);
        QString sheet;
        // The grades 5 and 3 become numbers that a spreadsheet can calculate with, while "4+"
        // stays text. The line break in a name survives.
        QCOMPARE(xlsxRows(path + u".xlsx"_s, &sheet),
                 (QStringList{u"Ученик|Класс|Тест|Оценка"_s,
                              u"Иванов, Пётр|5А|Тест \"первый\"|число 5"_s,
                              u"Анна\nМария|5Б|Слова|4+"_s, u"Ёлкин|5А|Дроби|число 3"_s}));
        // The header row is frozen and bold (the second cell format), the columns are sized.
        QVERIFY2(sheet.contains(u"<pane ySplit=\"1\" topLeftCell=\"A2\""_s) &&
                     sheet.contains(u"state=\"frozen\""_s),
                 qPrintable(sheet.left(600)));
        QVERIFY(sheet.contains(u"<c r=\"A1\" s=\"1\""_s));
        QVERIFY(sheet.contains(u"<col min=\"1\" max=\"1\" width=\"14"_s)); // "Иванов, Пётр" + 2
        QCOMPARE(label(u"exportNote"_s)->text(),
                 u"Файл «%1.xlsx» сохранён: 3 строки."_s.arg(QDir::toNativeSeparators(path)));
    }

    void unwritablePathLeavesNoFileAndSaysSo_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("xlsx") << int(GradeExportFormat::Xlsx);
        QTest::newRow("csv") << int(GradeExportFormat::Csv);
    }
    void unwritablePathLeavesNoFileAndSaysSo() {
        QFETCH(int, format);
        startWith(fiveGrades);
        // A folder that is a file: nothing can be created in it, not even by root.
        const QString notAFolder = dir->filePath(u"файл"_s);
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Both formats get this same name, so the message must repeat the chosen path as it is,
        // even for CSV.
        const QString path = notAFolder + u"/оценки.xlsx"_s;
        exportTo(GradeExportFormat(format), path);
        QCOMPARE(label(u"exportNote"_s)->text(),
                 u"Не удалось записать файл «%1». Выберите другую папку."_s.arg(
                     QDir::toNativeSeparators(path)));
        // Folders are listed as well as files, so neither a partial file nor a folder made on the
        // way can go unnoticed.
        QCOMPARE(
            QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"файл"_s});
        // The blocking file is still there, as listed above, and still empty: the export did not
        // write into it.
        QCOMPARE(fileBytes(notAFolder), QByteArray());
        QVERIFY(blocker.remove());
    }

    void aCancelledDialogWritesNothing() {
        startWith(fiveGrades);
        QString offered;
        // Returning an empty path stands for a cancelled dialog. Keeping the suggestion proves
        // that the shortcut did ask for a path; without that the case would pass even if nothing
        // happened.
        home()->setExportPathChooser([&](GradeExportFormat, const QString& suggested) {
            offered = suggested;
            return QString();
        });
        QTest::keyClick(&app->window(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(QFileInfo(offered).fileName(), u"оценки.xlsx"_s);
        QVERIFY(!label(u"exportNote"_s)->isVisible());
    }

    void demoGradesFilteredThenExported() {
        // Used in place of the scripted server from init, which gets no request in this case.
        ReferenceServer reference(true);
        start(reference.port());
        QTRY_COMPARE_WITH_TIMEOUT(list()->rowCount(), 12, eventWaitMs);
        action(u"Фильтр"_s)->trigger();
        // One word matches the class and the other the test, both regardless of case, which leaves
        // two of the twelve demo rows.
        formProbe::type(filter(), u"5а РОССИИ"_s);
        action(u"По оценке"_s)->trigger();
        QCOMPARE(pupils(), (QStringList{u"Мария Кузнецова"_s, u"Алексей Смирнов"_s}));
        QCOMPARE(label(u"filterCount"_s)->text(), u"Показано 2 из 12"_s);

        const QString book = dir->filePath(u"демо.xlsx"_s);
        exportTo(GradeExportFormat::Xlsx, book);
        // Follows the order on screen, 5 before 4. The CSV below must hold the same two rows, so
        // both exports are checked against one filtered and sorted list.
        QCOMPARE(xlsxRows(book),
                 (QStringList{u"Ученик|Класс|Тест|Оценка"_s,
                              u"Мария Кузнецова|5А|природные зоны россии|число 5"_s,
                              u"Алексей Смирнов|5А|природные зоны россии|число 4"_s}));
        const QString text = dir->filePath(u"демо.csv"_s);
        exportTo(GradeExportFormat::Csv, text);
        QCOMPARE(fileBytes(text), u"\uFEFFУченик;Класс;Тест;Оценка\r\n"
                                  "Мария Кузнецова;5А;природные зоны россии;5\r\n"
                                  "Алексей Смирнов;5А;природные зоны россии;4\r\n"_s.toUtf8());
    }
};

QTEST_MAIN(GradeToolsTest)
#include "test_grade_tools.moc"
