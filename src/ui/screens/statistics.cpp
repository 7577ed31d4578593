// The statistics screen over the grade rows the grades screen shows.
#include "screens/statistics.h"

#include "bloc.h"
#include "grade_statistics.h"
#include "print/report_paper.h"
#include "report_module.h"
#include "russian_plural.h"
#include "screen_stack.h"
#include "screens/figure_table.h"
#include "screens/figure_table_fit.h"
#include "screens/grade_columns.h"
#include "screens/pupil_answers.h"
#include "screens/question_results.h"
#include "test_results.h"
#include "undo_bar.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsView>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QLocale russian(QLocale::Russian, QLocale::Russia);

// share gives a fraction: a count of 3 with a share of 0.25 reads «3 (25 %)», with no decimals and
// a no-break space before the sign.
QString countAndShare(const GradeFigures& figures, qsizetype count) {
    return u"%1 (%2\u00a0%)"_s.arg(count).arg(russian.toString(100 * figures.share(count), 'f', 0));
}

QString meanText(const GradeFigures& figures) {
    return figures.mean ? russian.toString(*figures.mean, 'f', 2) : u"—"_s;
}

// The line atop the screen, which the report prints as well. With no grades it stops at one
// phrase; the mean is left out when there is none.
QString summary(const GradeFigures& all, qsizetype tests) {
    if (!all.total())
        return u"Нет оценок."_s;
    QString text = countOf(all.total(), Noun::Grade) + u", "_s + countOf(all.pupils, Noun::Pupil) +
                   u", "_s + countOf(tests, Noun::Test);
    if (all.mean)
        text += u", средний балл "_s + meanText(all);
    return text + u'.';
}

// The cells run in the order of figuresTable's titles and of countShortTitles: name, one per grade
// column, others, mean, pupils. A change to one needs the same change in the other two.
void fillRow(QTableWidget* table, int line, const QString& name, const GradeFigures& figures) {
    QStringList cells{name};
    // Each column holds a pointer to the member of GradeFigures that counts its grades, so
    // figures.*column.count reads that count.
    for (const GradeColumn& column : gradeColumns())
        cells.append(countAndShare(figures, figures.*column.count));
    cells.append(countAndShare(figures, figures.others));
    cells.append(meanText(figures));
    cells.append(QString::number(figures.pupils));
    setFigureRow(table, line, cells);
}

QTableWidget* figuresTable(const GradeStatistics& statistics, QWidget* parent) {
    QStringList titles{u"Тест"_s};
    for (const GradeColumn& column : gradeColumns())
        titles.append(column.title);
    titles << u"Другие"_s << u"Средний балл"_s << u"Учеников"_s;

    // One row more than there are tests: with 3 tests, rows 0 to 2 are theirs and row 3 is the
    // total. After the loop line is the total's row, which the bold font relies on.
    QTableWidget* table = figureTable(u"statisticsTable"_s, u"Оценки по тестам"_s, titles,
                                      int(statistics.tests.size()) + 1, parent);
    int line = 0;
    for (const TestFigures& test : statistics.tests)
        fillRow(table, line++, test.testName, test.figures);
    fillRow(table, line, u"Все тесты"_s, statistics.all);
    QFont bold = table->font();
    bold.setBold(true);
    for (int column = 0; column < table->columnCount(); ++column)
        table->item(line, column)->setFont(bold);
    fitFigureTable(table);
    return table;
}

// The school's figures of each test, of all rows, of each class and of each class in a test.
QTableWidget* schoolFiguresTable(const GradeStatistics& statistics, QWidget* parent) {
    QList<std::pair<QString, GradeFigures>> lines;
    for (const TestFigures& test : statistics.tests)
        lines.append({test.testName, test.figures});
    lines.append({u"Все тесты"_s, statistics.all});
    // The total stands in the middle here, with the classes after it, so its row is noted now:
    // with 3 tests it is 3, whatever the number of classes.
    const int allLine = int(lines.size()) - 1;
    for (const ClassFigures& group : statistics.classes)
        lines.append({u"Класс "_s + group.classText, group.figures});
    for (const ClassFigures& group : statistics.testClasses)
        lines.append({group.testName + u" — "_s + group.classText, group.figures});

    const QStringList titles = {u"Тест, класс"_s,  u"Учеников"_s,        u"Оценок 2–5"_s,
                                u"Успеваемость"_s, u"Качество знаний"_s, u"СОУ"_s};
    QTableWidget* table =
        figureTable(u"schoolFiguresTable"_s, u"Успеваемость, качество знаний и СОУ"_s, titles,
                    int(lines.size()), parent);
    for (int line = 0; line < lines.size(); ++line) {
        const auto& [name, figures] = lines.at(line);
        const SchoolFigures school = schoolFigures(figures);
        setFigureRow(table, line,
                     {name, QString::number(figures.pupils), QString::number(figures.graded()),
                      percentText(school.progress), percentText(school.quality),
                      percentText(school.learning)});
    }
    QFont bold = table->font();
    bold.setBold(true);
    for (int column = 0; column < table->columnCount(); ++column)
        table->item(allLine, column)->setFont(bold);
    fitFigureTable(table);
    return table;
}

// The short titles a narrow window gives the tables' columns, and what they stand for.
const QStringList countShortTitles = {u"Тест"_s, u"5"_s,   u"4"_s,   u"3"_s,
                                      u"2"_s,    u"Др."_s, u"Ср."_s, u"Уч."_s};
const QString countLegend = u"5, 4, 3, 2 — сколько таких оценок и их доля; Др. — другие оценки; "
                            u"Ср. — средний балл; Уч. — учеников."_s;
const QStringList schoolShortTitles = {u"Тест, класс"_s, u"Уч."_s,  u"Оц."_s,
                                       u"Усп."_s,        u"Кач."_s, u"СОУ"_s};
const QString schoolLegend =
    u"Уч. — учеников; Оц. — оценок 2–5; Усп. — успеваемость; Кач. — качество знаний."_s;

QLabel* legendLabel(const QString& objectName, const QString& text, QWidget* parent) {
    auto* legend = new QLabel(text, parent);
    legend->setObjectName(objectName);
    legend->setWordWrap(true);
    return legend;
}

// Which test each bar's number stands for, when the names do not fit beneath the bars.
QString chartKey(const GradeStatistics& statistics) {
    // The number is lines.size() + 1 before the append, so it starts at 1: «1 — Алгебра; 2 —
    // Физика». The name is put in by the last arg call, so a «%1» inside a test's name stays as
    // typed.
    QStringList lines;
    for (const TestFigures& test : statistics.tests)
        lines.append(u"%1 — %2"_s.arg(lines.size() + 1).arg(test.testName));
    return u"Тесты на диаграмме: "_s + lines.join(u"; "_s) + u'.';
}

// By the weights stated here, one 5 and one 3 give a СОУ of (100 + 36) / 2 = 68 %.
QString schoolNote(const GradeFigures& all) {
    QString note = u"Успеваемость — доля оценок 3, 4 и 5; качество знаний — доля 4 и 5; СОУ — "
                   u"степень обученности: 5 → 100\u00a0%, 4 → 64\u00a0%, 3 → 36\u00a0%, "
                   u"2 → 16\u00a0%, в среднем."_s;
    // The verb is singular after a number ending in 1 but not in 11: 1 and 21 take «входит», 11
    // and 111 take «входят».
    if (all.others)
        note +=
            u' ' + countOf(all.others, Noun::Grade) +
            (all.others % 10 == 1 && all.others % 100 != 11 ? u" не от 2 до 5 в них не входит."_s
                                                            : u" не от 2 до 5 в них не входят."_s);
    return note;
}

// The chart is drawn by the reports' module; without it the figures go without their chart.
QGraphicsView* gradesChart(const GradeStatistics& statistics, QWidget* key, QWidget* parent) {
    using MakeChart = QWidget* (*)(const GradeStatistics*, QWidget*, QWidget*);
    // The function is looked up by name, so nothing checks that it has MakeChart's signature: the
    // two must be kept alike by hand. A null result means no chart.
    const auto make = reinterpret_cast<MakeChart>(reportModuleFunction("zachetGradesChart"));
    // The module's chart view is handed back as the graphics view it is: its own class lives in
    // Qt Charts, which only the module loads (a sanitizer checking the cast would need it).
    return make ? static_cast<QGraphicsView*>(make(&statistics, key, parent)) : nullptr;
}

} // namespace

GradeStatisticsScreen::GradeStatisticsScreen(const QList<GradeRowTexts>& rows,
                                             const QString& filter, QWidget* parent)
    : Screen(u"Статистика"_s, parent)
    , m_date(QDate::currentDate())
    , m_choose(saveFileDialog())
    , m_preview(previewPaper) {
    // build comes first: setRows may get its figures at once, and showFigures then puts them into
    // the page through m_total.
    build();
    setRows(rows, filter);
}

GradeStatisticsScreen::GradeStatisticsScreen(const QList<GradeRowTexts>& rows,
                                             const QList<qsizetype>& shown, const QString& filter,
                                             QWidget* parent)
    : Screen(u"Статистика"_s, parent)
    , m_date(QDate::currentDate())
    , m_choose(saveFileDialog())
    , m_preview(previewPaper) {
    build();
    setRows(rows, shown, filter);
}

// Lays out only what outlives a change of rows: the summary at index 0, the status line at 1 and a
// stretch. showFigures later inserts the figures at index 1, so the summary has to stay the first
// widget.
void GradeStatisticsScreen::build() {
    setBackButton();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    m_total = new QLabel(page);
    m_total->setObjectName(u"statisticsSummary"_s);
    m_total->setWordWrap(true);
    column->addWidget(m_total);
    m_status = new QLabel(page);
    m_status->setObjectName(u"reportStatus"_s);
    m_status->setWordWrap(true);
    m_status->setFocusPolicy(Qt::TabFocus);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();
    column->addWidget(m_status);
    column->addStretch(1);

    setScrollingBody(page);

    QMenu* menu = setMoreMenu();
    // Each action also belongs to the screen, so its keys work while the menu is closed.
    const auto add = [&](const QString& text, const QKeySequence& keys,
                         void (GradeStatisticsScreen::*run)()) {
        QAction* action = menu->addAction(text);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
        m_reportActions.append(action);
    };
    add(u"Печать отчёта…"_s, QKeySequence(Qt::CTRL | Qt::Key_P),
        &GradeStatisticsScreen::printReport);
    add(u"Отчёт в PDF…"_s, QKeySequence(Qt::CTRL | Qt::Key_S), &GradeStatisticsScreen::saveReport);

    // Only for figures that come late; those ready at once are shown by asked and not announced.
    connect(&m_work, &GradeReportWork::ready, this, [this] {
        showFigures(*m_work.figures());
        // Came later than the screen: read out as it appears.
        announce(m_total);
    });
}

void GradeStatisticsScreen::setRows(const QList<GradeRowTexts>& rows, const QString& filter) {
    // request returns true when the figures are already there; otherwise ready follows once they
    // are worked out.
    asked(m_work.request(rows, filter));
}

void GradeStatisticsScreen::setRows(const QList<GradeRowTexts>& rows, const QList<qsizetype>& shown,
                                    const QString& filter) {
    asked(m_work.request(rows, shown, filter));
}

// Figures at hand are shown now. Late ones find either older figures on the page, which stay with
// their actions enabled, or, the first time, nothing: then the waiting text shows and the actions
// are disabled.
void GradeStatisticsScreen::asked(bool atOnce) {
    if (atOnce) {
        showFigures(*m_work.figures());
        return;
    }
    if (m_figures)
        return; // the figures on show stay until the new ones are worked out
    m_total->setText(u"Статистика считается…"_s);
    for (QAction* action : std::as_const(m_reportActions))
        action->setEnabled(false);
}

void GradeStatisticsScreen::showFigures(const GradeReportFigures& figures) {
    const GradeStatistics& statistics = figures.statistics;
    m_caption = figures.caption;
    m_summary = summary(statistics.all, statistics.tests.size());
    m_note = schoolNote(statistics.all);
    m_total->setText(m_summary);

    QWidget* page = m_total->parentWidget();
    // Takes the old tables, chart and key with it, as its children; the chart pointers are cleared
    // because they are not set again in every case. m_results belongs to the page and survives.
    delete m_figures;
    m_chart = nullptr;
    m_chartKey = nullptr;
    m_figures = new QWidget(page);
    auto* column = new QVBoxLayout(m_figures);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_table = figuresTable(statistics, m_figures);
    column->addWidget(m_table);
    QLabel* legend = legendLabel(u"statisticsLegend"_s, countLegend, m_figures);
    column->addWidget(legend);
    new FigureTableFit(m_table, countShortTitles, legend);
    if (!statistics.tests.isEmpty()) {
        // Made before the chart, which is given it; the key gets into the layout only if there is
        // a chart.
        auto* key = legendLabel(u"statisticsChartKey"_s, chartKey(statistics), m_figures);
        m_chart = gradesChart(statistics, key, m_figures);
        if (m_chart) {
            column->addWidget(m_chart);
            column->addWidget(key);
            m_chartKey = key;
        } else {
            // Left undeleted, it would stay a child of m_figures outside the layout and show on
            // top of the tables.
            delete key;
        }
    }
    m_schoolTable = schoolFiguresTable(statistics, m_figures);
    column->addWidget(m_schoolTable);
    legend = legendLabel(u"schoolFiguresLegend"_s, schoolLegend, m_figures);
    column->addWidget(legend);
    new FigureTableFit(m_schoolTable, schoolShortTitles, legend);
    auto* note = new QLabel(m_note, m_figures);
    note->setObjectName(u"schoolFiguresNote"_s);
    note->setWordWrap(true);
    column->addWidget(note);
    // Beneath the summary, above the report's status line.
    static_cast<QVBoxLayout*>(page->layout())->insertWidget(1, m_figures);
    for (QAction* action : std::as_const(m_reportActions))
        action->setEnabled(true);
    // A copy for attach: figures ready in the constructor come before appLogic does, and
    // askResults does nothing then.
    m_statistics = statistics;
    askResults(statistics);
    Q_EMIT figuresShown();
}

void GradeStatisticsScreen::attach(AppLogic& shared) {
    Screen::attach(shared);
    if (m_statistics)
        askResults(*m_statistics);
}

// Results per question are read for a single test: with two tests or none the name is empty, which
// clears the results of the last test and reads nothing. Runs on each change of figures and again
// from attach.
void GradeStatisticsScreen::askResults(const GradeStatistics& statistics) {
    const QString testName =
        statistics.tests.size() == 1 ? statistics.tests.first().testName : QString();
    // Without appLogic the name is not noted, so the call from attach still reads. With the same
    // test as last time the results on show stay, so a filter that only narrows one test's rows
    // does not read again.
    if (!appLogic || testName == m_resultsAsked)
        return;
    m_resultsAsked = testName;
    delete m_results;
    m_results = nullptr;
    ++m_resultsRound; // a read still under way for other rows is not shown
    if (!testName.isEmpty())
        readResults(testName); // not awaited: it shows what it read, or why not
}

// testName is taken by value because the caller's string is gone by the time the read resumes.
QCoro::Task<> GradeStatisticsScreen::readResults(QString testName) {
    const QPointer<GradeStatisticsScreen> self(this);
    // Say this read starts at round 4 and the rows then change to another test: askResults makes
    // the round 5, and 4 no longer matches when the read ends, so its results and its failure are
    // both dropped.
    const quint64 round = m_resultsRound;
    // These three are copied before the first wait, while appLogic is known to be set: askResults
    // has checked it.
    const ServerAddress server = appLogic->server();
    const ExchangeAccess access = appLogic->access();
    const QList<Test> tests = appLogic->testList();
    std::optional<TestResults> results;
    QString failure;
    try {
        // Made before it is awaited: g++ 12 mishandles a task passed by value inside a co_await.
        QCoro::Task<TestResults> reading = appLogic->countedAmongOperations(
            readTestResults(server, access, tests, testName, m_resultsLimit));
        results = co_await std::move(reading);
    } catch (const std::exception& error) {
        qWarning("reading the results per question failed: %s", error.what());
        // current_exception is only set inside the handler, so the text is made here and shown
        // after the check below.
        failure = attemptsFailureText(server, std::current_exception());
    }
    if (!self || round != self->m_resultsRound)
        co_return;
    if (!failure.isEmpty())
        self->say(failure);
    // With no figures nothing is added, yet resultsRead is still emitted, as it is after a
    // failure.
    if (results && !results->figures.isEmpty()) {
        // The page is the parent, not m_figures, so that new figures for the same test leave these
        // results standing.
        self->m_results = new QuestionResults(std::move(*results), self->m_total->parentWidget());
        connect(self->m_results, &QuestionResults::pupilOpened, self,
                &GradeStatisticsScreen::openPupil);
        // Beneath the figures, above the report's status line.
        auto* column = static_cast<QVBoxLayout*>(self->m_total->parentWidget()->layout());
        // With the summary at 0 and the figures at 1 this gives 2, and the status line moves to 3.
        column->insertWidget(column->indexOf(self->m_figures) + 1, self->m_results);
    }
    Q_EMIT self->resultsRead();
}

void GradeStatisticsScreen::openPupil(qsizetype index) {
    const TestResults& results = m_results->results();
    if (index < 0 || index >= results.attempts.size() || !stack())
        return;
    auto* screen = new PupilAnswers(results.attempts.at(index), results.questions);
    QTableWidget* pupils = m_results->pupils();
    // pupils is also the connection's context: if the results are deleted while the pupil's screen
    // is open, the connection goes with them and the focus is left alone.
    connect(screen, &Screen::closed, pupils, [pupils] { pupils->setFocus(Qt::OtherFocusReason); });
    stack()->push(screen);
}

GradeStatisticsScreen::~GradeStatisticsScreen() = default;

void GradeStatisticsScreen::setFileChooser(FileChooser chooser) {
    m_choose = std::move(chooser);
}

void GradeStatisticsScreen::setPreview(PaperPreview preview) {
    m_preview = std::move(preview);
}

void GradeStatisticsScreen::setDate(QDate date) {
    m_date = date;
}

// The texts are copied into the painter, but the tables and the chart stay pointers to widgets on
// the screen. It has to run before showFigures deletes them, so make a new painter for each print
// or save rather than keeping one.
PaperPainter GradeStatisticsScreen::reportPainter() const {
    const GradeReport report{.caption = m_caption,
                             .date = m_date,
                             .summary = m_summary,
                             .counts = m_table,
                             .chart = m_chart,
                             // The chart is painted as it shows, its bars numbered or not.
                             .chartKey = m_chartKey && !m_chartKey->isHidden() ? m_chartKey->text()
                                                                               : QString(),
                             .figures = m_schoolTable,
                             .note = m_note,
                             .items = m_results ? m_results->items() : nullptr,
                             .itemsSummary = m_results ? m_results->summary() : QString(),
                             .itemsDetails = m_results ? m_results->details() : QString()};
    return [report](QPagedPaintDevice& device) { paintGradeReport(device, report); };
}

void GradeStatisticsScreen::say(const QString& text, NoteKind kind) {
    showNote(m_status, text, kind);
}

void GradeStatisticsScreen::printReport() {
    if (!figuresReady())
        return; // its action waits for them
    m_preview(this, u"Отчёт об оценках"_s, reportPainter());
}

void GradeStatisticsScreen::saveReport() {
    if (!figuresReady())
        return;
    const auto saved = savePaperPdfAs(this, m_choose, u"Отчёт в PDF"_s,
                                      u"отчёт_"_s + m_date.toString(u"yyyy-MM-dd"_s) + u".pdf"_s,
                                      u"Отчёт об оценках"_s, reportPainter());
    // An empty result gets no message; otherwise written decides between the confirmation and the
    // text of the failure.
    if (saved && saved->written)
        say(u"Отчёт сохранён в файл «%1»."_s.arg(saved->shownPath), NoteKind::Confirmation);
    else if (saved)
        say(unwrittenPdfText(*saved));
}
