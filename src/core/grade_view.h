#pragma once

#include "data.h"
#include "grade_filter.h"
#include "grade_order.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

// What the grades screen shows of its rows: all of them in the chosen order, and those of them
// the filter's words keep, with what it took to get there, for the next request to reuse.
struct GradeView {
    std::optional<GradeOrder> orderedBy; // none: not ordered yet
    QList<qsizetype> ordered;
    std::shared_ptr<const GradeFilterIndex> index; // built at the first filtering
    QList<qsizetype> shown;
};

// The view of `rows` for an order and words, from the previous view of the same rows: the sort
// is done again only for another order, the filter's index built only once.
GradeView nextGradeView(const QList<GradeRowTexts>& rows, GradeOrder order,
                        const QStringList& words, GradeView previous);

// Lets rows go on a worker thread when freeing them would keep the caller's thread long (a
// district's million rows take tens of milliseconds); rows still shared elsewhere stay.
void releaseGradeRows(QList<GradeRowTexts>&& rows);

// The grades screen's view, worked out on a worker thread once the rows are many, so that a
// keystroke or a sort never stands the window still; below that, at once. Requests that come
// while one is worked out are not queued: once it is done the latest alone is worked out, and
// only a view that answers the latest request is handed out.
class GradeViews final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradeViews)

public:
    // A sort of 100 000 rows takes a few milliseconds, a keystroke some; of a million, ten times
    // as long, more than a frame.
    static constexpr qsizetype offThreadRows = 100'000;

    explicit GradeViews(QObject* parent = nullptr);
    ~GradeViews() override;

    // New rows: views of the old ones still being worked out are never handed out.
    void setRows(QList<GradeRowTexts> rows);
    // True when the view is ready at once; else viewReady comes on a later turn.
    bool request(GradeOrder order, QStringList words);

    // The latest view handed out and the rows it is of, which may be older than setRows' until
    // the view of those is ready.
    const GradeView& view() const { return m_view; }
    const QList<GradeRowTexts>& viewRows() const { return m_viewRows; }

Q_SIGNALS:
    void viewReady();

private:
    void start();
    void finished();

    QList<GradeRowTexts> m_rows;
    quint64 m_rowsGeneration = 0;
    GradeOrder m_order = GradeOrder::Received;
    QStringList m_words;
    quint64 m_asked = 0; // requests made

    GradeView m_reusable; // of m_rows: the last view worked out, handed out or not
    GradeView m_view;
    QList<GradeRowTexts> m_viewRows;

    // The one view being worked out, and what it answers.
    QFutureWatcher<GradeView> m_job;
    bool m_running = false;
    quint64 m_jobAsked = 0;
    quint64 m_jobRowsGeneration = 0;
    QList<GradeRowTexts> m_jobRows;
};
