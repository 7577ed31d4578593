// The grades screen's order and filter, worked out at once for a school's rows and on a worker
// thread for a district's.
#include "grade_view.h"

#include <QThreadPool>
#include <QtConcurrentRun>

GradeView nextGradeView(const QList<GradeRowTexts>& rows, GradeOrder order,
                        const QStringList& words, GradeView previous) {
    GradeView view = std::move(previous);
    if (view.orderedBy != order) {
        view.ordered = gradeRowOrder(rows, order);
        view.orderedBy = order;
    }
    if (words.isEmpty()) {
        view.shown = view.ordered;
        return view;
    }
    if (!view.index)
        view.index = std::make_shared<const GradeFilterIndex>(rows);
    view.shown = view.index->keep(view.ordered, words);
    return view;
}

void releaseGradeRows(QList<GradeRowTexts>&& rows) {
    if (rows.size() < GradeViews::offThreadRows) {
        rows = {};
        return;
    }
    QThreadPool::globalInstance()->start(
        [rows = std::move(rows)]() mutable { rows = QList<GradeRowTexts>(); });
}

GradeViews::GradeViews(QObject* parent)
    : QObject(parent) {
    connect(&m_job, &QFutureWatcher<GradeView>::finished, this, &GradeViews::finished);
}

GradeViews::~GradeViews() {
    // The job holds its own copy of the rows and hands its view to nobody: it may end alone.
    m_job.disconnect(this);
}

void GradeViews::setRows(QList<GradeRowTexts> rows) {
    releaseGradeRows(std::exchange(m_rows, std::move(rows)));
    ++m_rowsGeneration;
    m_reusable = {};
}

bool GradeViews::request(GradeOrder order, QStringList words) {
    m_order = order;
    m_words = std::move(words);
    ++m_asked;
    if (m_running)
        return false; // its end starts the latest
    if (m_rows.size() >= offThreadRows) {
        start();
        return false;
    }
    m_reusable = nextGradeView(m_rows, m_order, m_words, std::move(m_reusable));
    m_view = m_reusable;
    releaseGradeRows(std::exchange(m_viewRows, m_rows));
    return true;
}

void GradeViews::start() {
    m_running = true;
    m_jobAsked = m_asked;
    m_jobRowsGeneration = m_rowsGeneration;
    m_jobRows = m_rows;
    m_job.setFuture(QtConcurrent::run(
        [](QList<GradeRowTexts> rows, GradeOrder order, QStringList words, GradeView previous) {
            return nextGradeView(rows, order, words, std::move(previous));
        },
        m_rows, m_order, m_words, m_reusable));
}

void GradeViews::finished() {
    if (!m_running)
        return;
    m_running = false;
    // Taken rather than copied: the future would otherwise hold the view until the next one.
    GradeView view = m_job.future().takeResult();
    QList<GradeRowTexts> rows = std::exchange(m_jobRows, {});
    const bool sameRows = m_jobRowsGeneration == m_rowsGeneration;
    if (sameRows)
        m_reusable = view;
    if (!sameRows || m_jobAsked != m_asked) {
        releaseGradeRows(std::move(rows));
        // The latest request, which may be of fewer rows than go to a worker.
        if (m_rows.size() >= offThreadRows)
            start();
        else if (request(m_order, m_words))
            Q_EMIT viewReady();
        return;
    }
    m_view = std::move(view);
    releaseGradeRows(std::exchange(m_viewRows, std::move(rows)));
    Q_EMIT viewReady();
}
