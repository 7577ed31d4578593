// The window at a phone's width and at a desktop's, offscreen: the statistics tables whole on
// screen, the grades as a table from a desktop's width (the rows and the order of the cards),
// the tests' cards side by side and the questions beside their whole-question panel, texts cut
// short still whole for a screen reader, and the forms' fields never under «ОК».
#include "bloc.h"
#include "cards/card_line.h"
#include "cards/question_panel.h"
#include "cards/widgets.h"
#include "case_end.h"
#include "form_probe.h"
#include "forms/add_question.h"
#include "forms/add_test.h"
#include "forms/copy_test.h"
#include "forms/input_form.h"
#include "grade_order.h"
#include "grades_answer.h"
#include "main_app.h"
#include "pdf_probe.h"
#include "sample_tests.h"
#include "screens/home_page.h"
#include "screens/pupil_grades.h"
#include "screens/statistics.h"
#include "screens/test_questions.h"
#include "screens/tests_page.h"
#include "server_settings.h"
#include "table_probe.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Wider than the name's column at every width.
const QString longName = u"Константинопольская-Вознесенская-Преображенская-Рождественская "
                         u"Анастасия-Екатерина-Виктория Владиславовна-Александровна"_s;

// Tests with long names in several classes: the widest figures a school's screen shows.
QList<GradeRowTexts> schoolRows() {
    const QStringList tests = {u"Столицы государств Европы"_s, u"Дроби и проценты"_s,
                               u"Причастный и деепричастный обороты"_s, u"Тела вращения"_s};
    const QStringList classes = {u"5А"_s, u"6Б"_s, u"10В"_s};
    QList<GradeRowTexts> rows;
    for (int pupil = 0; pupil < 40; ++pupil) {
        const QString user = pupil == 7 ? longName : u"Ученик %1"_s.arg(pupil);
        rows.append({user, classes.at(pupil % 3), tests.at(pupil % 4),
                     QString::number(2 + (pupil * 7) % 4)});
    }
    return rows;
}

// A control's part that shows in the viewport of the form that scrolls it, in window
// coordinates: empty when scrolled out of sight.
QRect shownPart(const QWidget* control, const QScrollArea* form) {
    const QWidget* viewport = form->viewport();
    const QRect inViewport(control->mapTo(viewport, QPoint(0, 0)), control->size());
    const QRect shown = inViewport & viewport->rect();
    return shown.isEmpty() ? QRect()
                           : shown.translated(viewport->mapTo(control->window(), QPoint()));
}

// Tests among which one has a name and an author longer than any card's line.
QList<Test> schoolTests() {
    QList<Test> tests;
    for (int i = 0; i < 31; ++i) {
        Test test = sampleTests::sample(QString::number(i));
        if (i == 4) {
            test.testName = longName;
            test.author = longName;
        }
        tests.append(test);
    }
    return tests;
}

QByteArray schoolQuestions() {
    const QString question =
        uR"({"type":"%1","question":"%2","score":"2","answers":"%3","correctAnswer":"%4",)"
        uR"("comparable":"","comparableTo":""})"_s;
    return ScriptedServer::json(
        (u'[' + question.arg(u"ch"_s, longName, u"Да, Нет, "_s + longName, longName) + u',' +
         question.arg(u"ch"_s, u"Выберите столицу Италии"_s, u"Рим, Милан"_s, u"Рим"_s) + u']')
            .toUtf8());
}

// A text on a card cut short at its edge other than by a line that draws «…», or one whose
// tooltip or accessible name is not its whole text; empty when there is none.
QString cutWithoutEllipsis(const QWidget* card) {
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        if (!label->isVisible())
            continue;
        const bool cut =
            label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width();
        if (cut && !qobject_cast<const CardLine*>(label))
            return u"cut without «…»: "_s + label->text();
        if (cut && (label->toolTip() != label->text() || label->accessibleName() != label->text()))
            return u"cut, and not whole for a screen reader: "_s + label->text();
    }
    return {};
}

QAccessibleInterface* cellOf(QTableView* table, int row, int column) {
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(table);
    return view && view->tableInterface() ? view->tableInterface()->cellAt(row, column) : nullptr;
}

} // namespace

class WindowSizesTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<formProbe::Bench> bench;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<QSettings> stored;
    std::unique_ptr<ServerSettings> settings;
    std::unique_ptr<MyApp> app;

    // A settings file of the case's own, kept through the client's restarts.
    void keepSettings() {
        if (settingsDir)
            return;
        settingsDir = std::make_unique<QTemporaryDir>();
        stored = std::make_unique<QSettings>(settingsDir->filePath(u"zachet.ini"_s),
                                             QSettings::IniFormat);
        settings = std::make_unique<ServerSettings>(*stored);
    }

    // The client at `size` with those settings, its grades those of the school.
    void startApp(QSize size) {
        if (!server) {
            server = std::make_unique<ScriptedServer>();
            server->answer("/getGrades.php", gradesAnswer(schoolRows()));
            server->answer("/get_top_data.php", ScriptedServer::json("[]"));
        }
        keepSettings();
        app = std::make_unique<MyApp>(ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()},
                                      settings.get());
        app->window().resize(size);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(&app->window()));
        QTRY_COMPARE_WITH_TIMEOUT(home()->shownRows().size(), schoolRows().size(), eventWaitMs);
    }
    HomePage* home() const { return qobject_cast<HomePage*>(app->window().widget(0)); }
    QTableView* table() const { return home()->findChild<QTableView*>(u"gradeTable"_s); }
    QComboBox* viewChoice() const { return home()->findChild<QComboBox*>(u"gradeViewChoice"_s); }
    LazyList* cards() const { return home()->findChild<LazyList*>(u"gradeList"_s); }

    // The client started again on the same settings, once the last one has ended its work.
    void restartApp(QSize size) {
        QCOMPARE(leftUnderWay(&app->appLogic(), server.get()), QString());
        app.reset();
        startApp(size);
    }

    // «Вид» chosen with the arrow keys.
    void chooseFromKeyboard(const QString& choice) {
        QComboBox* box = viewChoice();
        QTest::keyClick(box, choice == u"таблица"_s ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(box->currentText(), choice);
    }

    QList<GradeRowTexts> tableRows() const {
        QList<GradeRowTexts> rows;
        const QAbstractItemModel* model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto cell = [&](int column) {
                return model->index(row, column).data().toString();
            };
            rows.append({cell(0), cell(1), cell(2), cell(3)});
        }
        return rows;
    }

    // The client at `size` on a server that holds the school's tests and, for each, questions.
    void startWithTests(QSize size) {
        server = std::make_unique<ScriptedServer>();
        server->answer("/getGrades.php", gradesAnswer(schoolRows()));
        server->answer("/get_top_data.php", sampleTests::testsJson(schoolTests()));
        server->answer("/getFullTestData.php", schoolQuestions());
        startApp(size);
    }

    static void sizes() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("480") << QSize(480, 800);
        QTest::newRow("1280") << QSize(1280, 800);
        QTest::newRow("1600") << QSize(1600, 1080);
    }

private Q_SLOTS:
    void init() { bench = std::make_unique<formProbe::Bench>(); }
    void cleanup() {
        VERIFY_CASE_ENDED(&bench->logic, &bench->server);
        VERIFY_CASE_ENDED(app ? &app->appLogic() : nullptr, server.get());
        app.reset();
        bench.reset();
        settings.reset();
        stored.reset();
        settingsDir.reset();
        server.reset();
    }

    void statisticsTablesShowEveryColumn_data() { sizes(); }
    void statisticsTablesShowEveryColumn() {
        QFETCH(QSize, size);
        bench->stack.resize(size);
        auto* screen = new GradeStatisticsScreen(schoolRows());
        bench->stack.push(screen);
        QVERIFY(screen->figuresReady());
        const bool narrow = size.width() < 1000;
        for (QTableWidget* table : {screen->table(), screen->schoolTable()}) {
            QTRY_COMPARE_WITH_TIMEOUT(probe::outsideViewport(table), QString(), eventWaitMs);
            // The full titles in the tooltips, whichever the headers show; the short ones are
            // explained beside.
            int shortTitles = 0;
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem* header = table->horizontalHeaderItem(column);
                shortTitles += header->text() != header->toolTip();
            }
            QCOMPARE(shortTitles > 0, narrow);
        }
        for (const QString& legend : {u"statisticsLegend"_s, u"schoolFiguresLegend"_s})
            QCOMPARE(screen->findChild<QLabel*>(legend)->isVisible(), narrow);
        // The chart's bars say their tests' names whole, or numbers with their key beneath.
        auto* key = screen->findChild<QLabel*>(u"statisticsChartKey"_s);
        QVERIFY(key);
        QCOMPARE(key->isVisible(), narrow);
        QVERIFY(key->text().contains(u"3 — Причастный и деепричастный обороты"_s));
        // The report's chart is the screen's: its key goes with it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"отчёт.pdf"_s);
        screen->setFileChooser(
            [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
        screen->saveReport();
        const QString report = pdfProbe::pages(path).join(u' ');
        QVERIFY(report.contains(u"Оценки по тестам"_s));
        QCOMPARE(report.contains(u"Тесты на диаграмме"_s), narrow);
    }

    // From a desktop's width the same rows, in the same order, as a table; at a phone's, cards
    // whatever was chosen. The choice outlives the window.
    void gradesTableFromADesktopWidth_data() { sizes(); }
    void gradesTableFromADesktopWidth() {
        QFETCH(QSize, size);
        const bool wide = size.width() >= HomePage::tableWidth;
        startApp(size);
        QCOMPARE(viewChoice()->isVisible(), wide);
        QVERIFY(cards()->isVisible());
        settings->setGradesAsTable(true);
        restartApp(size);
        // A narrow window makes no table at all.
        QCOMPARE(table() && table()->isVisible(), wide);
        QCOMPARE(cards()->isVisible(), !wide);
        if (!wide)
            return;
        QCOMPARE(viewChoice()->currentText(), u"таблица"_s);
        QCOMPARE(tableRows(), home()->shownRows());
        const auto visibleRows = [&] {
            int visible = 0;
            for (int row = 0; row < table()->model()->rowCount(); ++row)
                visible += table()->rowViewportPosition(row) >= 0 &&
                           table()->rowViewportPosition(row) + table()->rowHeight(row) <=
                               table()->viewport()->height();
            return visible;
        };
        // Counted once the table is laid out in the window's height: on a busy machine the rows
        // can arrive before that layout has run.
        if (size.height() >= 1080)
            QVERIFY2(waitedFor("25 rows in view", [&] { return visibleRows() >= 25; }),
                     qPrintable(QString::number(visibleRows())));

        chooseFromKeyboard(u"карточки"_s);
        QVERIFY(cards()->isVisible());
        QVERIFY(!table()->isVisible());
        QVERIFY(!settings->gradesAsTable());
        chooseFromKeyboard(u"таблица"_s);
        QVERIFY(settings->gradesAsTable());
        QVERIFY(table()->isVisible());
        restartApp(size);
        QVERIFY(table()->isVisible());
    }

    // A header sorts as the menu's order of its column does: the same rows as the cards show
    // then, the order checked in the menu, and the header marked.
    void headersSortAsTheMenu_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("menuText");
        QTest::newRow("pupil") << 0 << u"По ученику"_s;
        QTest::newRow("class") << 1 << u"По классу"_s;
        QTest::newRow("test") << 2 << u"По тесту"_s;
        QTest::newRow("grade") << 3 << u"По оценке"_s;
    }
    void headersSortAsTheMenu() {
        QFETCH(int, column);
        QFETCH(QString, menuText);
        startApp(QSize(1280, 800));
        chooseFromKeyboard(u"таблица"_s);
        QHeaderView* header = table()->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        QList<GradeRowTexts> expected;
        const QList<GradeRowTexts> all = schoolRows();
        for (const qsizetype row : gradeRowOrder(all, GradeOrder(int(GradeOrder::Pupil) + column)))
            expected.append(all.at(row));
        QTRY_COMPARE_WITH_TIMEOUT(tableRows(), expected, eventWaitMs);
        QCOMPARE(home()->shownRows(), expected);
        QCOMPARE(header->sortIndicatorSection(), column);
        QMenu* sorting = home()->findChild<QMenu*>(u"sortMenu"_s);
        for (QAction* action : sorting->actions())
            QCOMPARE(action->isChecked(), action->text() == menuText);
    }

    // Enter on a row opens its pupil, as on a card; back, the focus is on that row again.
    void aRowOpensItsPupil() {
        keepSettings();
        settings->setGradesAsTable(true);
        startApp(QSize(1280, 800));
        const int row = 5;
        table()->setFocus(Qt::OtherFocusReason);
        table()->setCurrentIndex(table()->model()->index(row, 0));
        QTest::keyClick(table(), Qt::Key_Return);
        auto* pupil = qobject_cast<PupilGrades*>(app->window().top());
        QVERIFY(pupil);
        QVERIFY(pupil->accessibleName().contains(home()->shownRows().at(row).user));
        app->window().pop();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), table(), eventWaitMs);
        QCOMPARE(table()->currentIndex().row(), row);
    }

    // A text cut short with «…» on a card or in a cell is whole in its tooltip and for a screen
    // reader.
    void cutTextsAreWholeForAScreenReader_data() { sizes(); }
    void cutTextsAreWholeForAScreenReader() {
        QFETCH(QSize, size);
        keepSettings();
        settings->setGradesAsTable(true);
        startApp(QSize(size.width(), 600));
        const int row = 7; // the pupil with the long name
        if (size.width() < HomePage::tableWidth) {
            cards()->focusRow(row);
            QTRY_VERIFY_WITH_TIMEOUT(cards()->liveCard(row), eventWaitMs);
            QLabel* name = nullptr;
            for (QLabel* line : cards()->liveCard(row)->findChildren<QLabel*>())
                if (line->text() == longName)
                    name = line;
            QVERIFY(name);
            QVERIFY(name->fontMetrics().horizontalAdvance(longName) > name->width());
            QCOMPARE(name->accessibleName(), longName);
            QCOMPARE(name->toolTip(), longName);
            return;
        }
        table()->scrollTo(table()->model()->index(row, 0));
        QVERIFY(table()->fontMetrics().horizontalAdvance(longName) > table()->columnWidth(0));
        QAccessibleInterface* cell = cellOf(table(), row, 0);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), longName);
        QCOMPARE(table()->model()->index(row, 0).data(Qt::ToolTipRole).toString(), longName);
    }

    // From a desktop's width the tests' cards stand side by side, as many as fit at a readable
    // width, in lines across and then down; at a phone's width one column, as ever. A name too
    // long for its card is cut with «…» and whole for a screen reader.
    void testCardsStandSideBySide_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("columns");
        QTest::newRow("480") << QSize(480, 800) << 1;
        QTest::newRow("1280") << QSize(1280, 800) << 2;
        QTest::newRow("1600") << QSize(1600, 1080) << 3;
    }
    void testCardsStandSideBySide() {
        QFETCH(QSize, size);
        QFETCH(int, columns);
        startWithTests(size);
        auto* page = new TestsPage;
        app->window().push(page);
        auto* list = page->findChild<LazyList*>(u"testList"_s);
        QVERIFY(waitedFor("the tests shown", [&] {
            return list->isVisible() && list->rowCount() == schoolTests().size() &&
                   list->liveCard(columns);
        }));
        QCOMPARE(list->columnCount(), columns);
        const QRect view = list->viewport()->rect();
        QList<QRect> placed;
        for (qsizetype row = 0; row < list->rowCount(); ++row) {
            const QWidget* card = list->liveCard(row);
            if (!card || card->geometry().top() >= view.bottom())
                continue;
            const QRect at = card->geometry();
            QVERIFY2(at.left() >= 0 && at.right() <= view.right(),
                     qPrintable(QString::number(row)));
            if (columns > 1)
                QVERIFY(at.width() >= TestsPage::readableCardWidth);
            for (const QRect& other : std::as_const(placed))
                QVERIFY2(!at.intersects(other), qPrintable(QString::number(row)));
            placed.append(at);
            // Across, then down: a row shares its line's top and its column's left.
            QCOMPARE(at.top(), list->liveCard(row - row % columns)->y());
            QCOMPARE(at.left(), list->liveCard(row % columns)->x());
            QCOMPARE(cutWithoutEllipsis(card), QString());
        }
        QVERIFY(placed.size() > columns);
        // The line of cards fills the view: its last card ends near the view's right edge.
        QVERIFY(view.right() - list->liveCard(columns - 1)->geometry().right() <=
                2 * LazyList::margin + columns);

        const QWidget* longCard = list->liveCard(4);
        QVERIFY(longCard);
        const auto lines = longCard->findChildren<CardLine*>();
        const auto name = std::ranges::find(lines, u"Тест: "_s + longName, &QLabel::text);
        QVERIFY(name != lines.end());
        QVERIFY((*name)->fontMetrics().horizontalAdvance((*name)->text()) > (*name)->width());
        QAccessibleInterface* body =
            QAccessible::queryAccessibleInterface(longCard->findChild<ActiveCard*>());
        QVERIFY(body);
        QVERIFY(body->text(QAccessible::Name).contains(u"Тест: "_s + longName));
        QVERIFY(body->text(QAccessible::Name).contains(u"Автор: "_s + longName));
    }

    // The questions beside the whole-question panel from 900 px, the panel reading the focused
    // card's question whole; below that the list alone. Cut texts are whole for a screen reader.
    void questionsBesideTheirPanel_data() { sizes(); }
    void questionsBesideTheirPanel() {
        QFETCH(QSize, size);
        startWithTests(size);
        app->appLogic().setCurrentTestData(schoolTests().at(4));
        auto* screen = new TestQuestions;
        app->window().push(screen);
        app->appLogic().getFullTestData(schoolTests().at(4).tableName);
        auto* list = screen->findChild<LazyList*>(u"questionList"_s);
        QVERIFY(waitedFor("the questions shown",
                          [&] { return list->isVisible() && list->liveCard(1); }));
        auto* panel = screen->findChild<QuestionPanel*>();
        const bool wide = size.width() >= 900;
        QCOMPARE(panel->isVisible(), wide);
        for (qsizetype row = 0; row < list->rowCount(); ++row)
            QCOMPARE(cutWithoutEllipsis(list->liveCard(row)), QString());
        QCOMPARE(list->liveCard(0)->accessibleName(), longName);
        if (!wide)
            return;
        const QRect listAt(list->mapTo(screen, QPoint()), list->size());
        const QRect panelAt(panel->mapTo(screen, QPoint()), panel->size());
        QVERIFY(!listAt.intersects(panelAt));
        QVERIFY(panelAt.right() <= screen->rect().right());
        // It opens on the first question, and follows the focus.
        const auto read = [&] { return panel->question().value_or(Question{}).question; };
        QTRY_COMPARE_WITH_TIMEOUT(read(), longName, eventWaitMs);
        QVERIFY(list->focusRow(1));
        QTRY_COMPARE_WITH_TIMEOUT(read(), u"Выберите столицу Италии"_s, eventWaitMs);
        QVERIFY(list->focusRow(0));
        QTRY_COMPARE_WITH_TIMEOUT(read(), longName, eventWaitMs);
        // The question's text wraps whole inside the panel, which never scrolls sideways.
        auto* text = panel->findChild<QLabel*>(u"questionText"_s);
        QCOMPARE(text->text(), longName);
        QTRY_VERIFY_WITH_TIMEOUT(text->height() >= text->heightForWidth(text->width()),
                                 eventWaitMs);
        QVERIFY(!panel->horizontalScrollBar()->isVisible());
    }

    // At a laptop's 800 px, no field of a form lies under «ОК», scrolled to the top or the
    // bottom; labels and fields keep a margin from the window's edges.
    void noFieldUnderOk_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("width");
        for (const QString& form : {u"add test"_s, u"matching question"_s, u"copy"_s}) {
            for (const int width : {480, 1280, 1600})
                QTest::addRow("%s %d", qPrintable(form), width) << form << width;
        }
    }
    void noFieldUnderOk() {
        QFETCH(QString, form);
        QFETCH(int, width);
        bench->stack.resize(width, 800);
        Screen* screen = nullptr;
        if (form == u"add test"_s) {
            screen = bench->open<AddTest>();
        } else if (form == u"copy"_s) {
            screen = new CopyTest(
                Test{.testName = u"дроби"_s, .tableName = u"fr"_s, .classNumber = u"5"_s}, {});
            bench->stack.push(screen);
        } else {
            screen = bench->open<AddQuestion>();
            auto* type = screen->findChild<QComboBox*>(u"typeDropDown"_s);
            type->setCurrentIndex(type->findData(u"co"_s));
        }
        if (form != u"copy"_s)
            formProbe::pressOk(screen); // every message under its field
        auto* scroll = screen->findChild<QScrollArea*>(u"inputForm"_s);
        // Laid out at the window's new size, its rows as wide as the viewport.
        QTRY_COMPARE_WITH_TIMEOUT(screen->width(), width, eventWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(scroll->widget()->width(), scroll->viewport()->width(),
                                  eventWaitMs);
        const QToolButton* ok = probe::button(screen, u"ОК"_s);
        const QRect okRect(ok->mapTo(ok->window(), QPoint(0, 0)), ok->size());
        for (const int at :
             {scroll->verticalScrollBar()->minimum(), scroll->verticalScrollBar()->maximum()}) {
            scroll->verticalScrollBar()->setValue(at);
            int shown = 0;
            for (QWidget* field : scroll->widget()->findChildren<QWidget*>()) {
                if (!(qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field) ||
                      field->objectName() == u"fieldLabel"_s ||
                      field->objectName() == u"fieldMessage"_s) ||
                    !field->isVisible())
                    continue;
                const QRect part = shownPart(field, scroll);
                shown += !part.isEmpty();
                QVERIFY2(!part.intersects(okRect),
                         qPrintable(field->accessibleName() + field->objectName()));
                const int left = field->mapTo(scroll->viewport(), QPoint(0, 0)).x();
                QVERIFY(left >= InputForm::sideMargin);
                QVERIFY2(left + field->width() <=
                             scroll->viewport()->width() - InputForm::sideMargin,
                         qPrintable(field->accessibleName() + field->objectName()));
            }
            QVERIFY(shown > 0);
        }
        if (form == u"copy"_s)
            QCOMPARE(formProbe::input(screen, u"Класс"_s)->text(), u"5"_s);
    }
};

QTEST_MAIN(WindowSizesTest)
#include "test_window_sizes.moc"
