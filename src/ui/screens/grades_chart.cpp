// The statistics chart, a module of its own that the statistics screen opens when it first
// shows a chart, so that the client does not load Qt Charts at every start.
#include "screens/grade_columns.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QValueAxis>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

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

// A bar chart of the counts of each grade in each test, as a QChartView.
extern "C" Q_DECL_EXPORT QWidget* zachetGradesChart(const GradeStatistics* statistics,
                                                    QWidget* parent) {
    return gradesChart(*statistics, parent);
}
