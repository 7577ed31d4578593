// The statistics screen over the grade rows the grades screen shows.
#include "screens/statistics.h"

#include "grade_statistics.h"
#include "russian_plural.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

struct GradeColumn {
    qsizetype GradeFigures::*count;
    QString title;
    QColor colour;
};

// One table for the four grades: the table's columns, the chart's bar sets and their colours.
const QList<GradeColumn>& gradeColumns() {
    static const QList<GradeColumn> columns = {
        {&GradeFigures::fives, u"Пятёрки"_s, QColor(0x2e, 0x7d, 0x32)},
        {&GradeFigures::fours, u"Четвёрки"_s, QColor(0x15, 0x65, 0xc0)},
        {&GradeFigures::threes, u"Тройки"_s, QColor(0xef, 0x6c, 0x00)},
        {&GradeFigures::twos, u"Двойки"_s, QColor(0xc6, 0x28, 0x28)},
    };
    return columns;
}

const QLocale russian(QLocale::Russian, QLocale::Russia);

QString countAndShare(const GradeFigures& figures, qsizetype count) {
    return u"%1 (%2\u00a0%)"_s.arg(count).arg(russian.toString(100 * figures.share(count), 'f', 0));
}

QString meanText(const GradeFigures& figures) {
    return figures.mean ? russian.toString(*figures.mean, 'f', 2) : u"—"_s;
}

QString summary(const GradeFigures& all, qsizetype tests) {
    if (!all.total())
        return u"Нет оценок."_s;
    QString text = russianCount(all.total(), u"оценка"_s, u"оценки"_s, u"оценок"_s) + u", "_s +
                   russianCount(all.pupils, u"ученик"_s, u"ученика"_s, u"учеников"_s) + u", "_s +
                   russianCount(tests, u"тест"_s, u"теста"_s, u"тестов"_s);
    if (all.mean)
        text += u", средний балл "_s + meanText(all);
    return text + u'.';
}

void fillRow(QTableWidget* table, int line, const QString& name, const GradeFigures& figures) {
    QStringList cells{name};
    for (const GradeColumn& column : gradeColumns())
        cells.append(countAndShare(figures, figures.*column.count));
    cells.append(countAndShare(figures, figures.others));
    cells.append(meanText(figures));
    cells.append(QString::number(figures.pupils));
    for (int i = 0; i < cells.size(); ++i) {
        auto* item = new QTableWidgetItem(cells.at(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (i > 0)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(line, i, item);
    }
}

QTableWidget* figuresTable(const GradeStatistics& statistics, QWidget* parent) {
    QStringList titles{u"Тест"_s};
    for (const GradeColumn& column : gradeColumns())
        titles.append(column.title);
    titles << u"Другие"_s << u"Средний балл"_s << u"Учеников"_s;

    auto* table = new QTableWidget(int(statistics.tests.size()) + 1, int(titles.size()), parent);
    table->setObjectName(u"statisticsTable"_s);
    table->setAccessibleName(u"Оценки по тестам"_s);
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setTabKeyNavigation(false);
    int line = 0;
    for (const TestFigures& test : statistics.tests)
        fillRow(table, line++, test.testName, test.figures);
    fillRow(table, line, u"Все тесты"_s, statistics.all);
    QFont bold = table->font();
    bold.setBold(true);
    for (int column = 0; column < table->columnCount(); ++column)
        table->item(line, column)->setFont(bold);
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // The table shows every row at its own height; the page scrolls instead of the table.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    table->setFixedHeight(height);
    return table;
}

QChartView* gradesChart(const GradeStatistics& statistics, QWidget* parent) {
    auto* series = new QBarSeries;
    qsizetype highest = 0;
    for (const GradeColumn& column : gradeColumns()) {
        auto* set = new QBarSet(column.title);
        set->setColor(column.colour);
        set->setBorderColor(column.colour);
        for (const TestFigures& test : statistics.tests) {
            const qsizetype count = test.figures.*column.count;
            set->append(double(count));
            highest = std::max(highest, count);
        }
        series->append(set);
    }

    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));

    auto* tests = new QBarCategoryAxis;
    for (const TestFigures& test : statistics.tests)
        tests->append(test.testName);
    chart->addAxis(tests, Qt::AlignBottom);
    series->attachAxis(tests);

    auto* counts = new QValueAxis;
    counts->setLabelFormat(u"%d"_s);
    // A little room above the highest bar, so that it does not touch the frame.
    counts->setRange(0, double(highest + std::max<qsizetype>(1, highest / 10)));
    counts->setTickType(QValueAxis::TicksDynamic);
    counts->setTickAnchor(0);
    counts->setTickInterval(double(std::max<qsizetype>(1, (highest + 4) / 5)));
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);

    auto* view = new QChartView(chart, parent);
    view->setObjectName(u"statisticsChart"_s);
    view->setRenderHint(QPainter::Antialiasing);
    view->setAccessibleName(u"Диаграмма оценок по тестам"_s);
    view->setAccessibleDescription(
        u"Столбцы пятёрок, четвёрок, троек и двоек каждого теста; те же числа в таблице."_s);
    view->setFocusPolicy(Qt::NoFocus);
    view->setMinimumHeight(320);
    return view;
}

} // namespace

GradeStatisticsScreen::GradeStatisticsScreen(const QList<GradeRowTexts>& rows, QWidget* parent)
    : Screen(u"Статистика"_s, parent) {
    setBackButton();
    const GradeStatistics statistics = gradeStatistics(rows);

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto* total = new QLabel(summary(statistics.all, statistics.tests.size()), page);
    total->setObjectName(u"statisticsSummary"_s);
    total->setWordWrap(true);
    column->addWidget(total);

    m_table = figuresTable(statistics, page);
    column->addWidget(m_table);
    if (!statistics.tests.isEmpty())
        column->addWidget(gradesChart(statistics, page));
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    setBody(scroll);
}

GradeStatisticsScreen::~GradeStatisticsScreen() = default;
