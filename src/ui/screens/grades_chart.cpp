// The statistics chart, a module of its own that the statistics screen opens when it first
// shows a chart, so that the client does not load Qt Charts at every start.
#include "screens/grade_columns.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QPointer>
#include <QValueAxis>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Room of the plot beside its bars: the counts' axis on the left and the margins.
constexpr int besideBars = 80;

// The tests under their bars by name while every name fits under its bar, and else by number,
// with the key of the numbers (the screen's label) shown beneath, rather than names cut short.
class GradesChartView final : public QChartView {
public:
    GradesChartView(QChart* chart, QBarCategoryAxis* axis, QStringList names, QWidget* key,
                    QWidget* parent)
        : QChartView(chart, parent)
        , m_axis(axis)
        , m_names(std::move(names))
        , m_key(key) {
        if (m_key)
            m_key->hide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QChartView::resizeEvent(event);
        const qsizetype count = std::max<qsizetype>(1, m_names.size());
        const int room = int((width() - besideBars) / count);
        const QFontMetrics metrics(m_axis->labelsFont());
        const bool numbered = std::any_of(m_names.begin(), m_names.end(), [&](const QString& name) {
            return metrics.horizontalAdvance(name) + 8 > room;
        });
        if (numbered == m_numbered && !m_axis->categories().isEmpty())
            return;
        m_numbered = numbered;
        QStringList labels = m_names;
        if (numbered)
            for (qsizetype i = 0; i < labels.size(); ++i)
                labels[i] = QString::number(i + 1);
        m_axis->setCategories(labels);
        if (m_key)
            m_key->setVisible(numbered);
    }

private:
    QBarCategoryAxis* m_axis;
    QStringList m_names;
    QPointer<QWidget> m_key;
    bool m_numbered = false;
};

QChartView* gradesChart(const GradeStatistics& statistics, QWidget* key, QWidget* parent) {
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
    QStringList names;
    for (const TestFigures& test : statistics.tests)
        names.append(test.testName);
    tests->append(names);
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

    auto* view = new GradesChartView(chart, tests, names, key, parent);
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

// A bar chart of the counts of each grade in each test, as a QChartView; `key`, which says
// which test each number stands for, is shown while the bars are numbered.
extern "C" Q_DECL_EXPORT QWidget* zachetGradesChart(const GradeStatistics* statistics, QWidget* key,
                                                    QWidget* parent) {
    return gradesChart(*statistics, key, parent);
}
