/*
 * Turns a run of single moves into as few saves as it can. move() swaps two questions in the
 * caller's list at once and restarts a 700 ms timer; when that runs out, save() plans the way from
 * m_saved to m_wanted and starts it as a job. The job's end calls save() again, which picks up
 * moves made meanwhile or finds nothing to do.
 */
#include "screens/question_order.h"

#include "bloc.h"
#include "sequence_job.h"
#include "undo_bar.h"

using namespace Qt::StringLiterals;

namespace {
// Long enough for a few presses of Ctrl+↓ in a row to make one plan.
constexpr int gatherMs = 700;
} // namespace

QuestionOrder::QuestionOrder(UndoBar* bar, QObject* parent)
    : QObject(parent)
    , m_bar(bar) {
    m_soon.setSingleShot(true);
    m_soon.setInterval(gatherMs);
    connect(&m_soon, &QTimer::timeout, this, &QuestionOrder::save);
}

QuestionOrder::~QuestionOrder() = default;

qsizetype QuestionOrder::move(AppLogic& logic, const QString& tableName, QList<Question>& shown,
                              qsizetype row, int delta) {
    const qsizetype target = row + delta;
    if (row < 0 || row >= shown.size() || target < 0 || target >= shown.size())
        return row;
    // Only the first move of a run takes the starting order: A B C moved to B A C and then B C A
    // keeps A B C in m_saved, so one plan covers both steps.
    if (!pending()) {
        m_saved = shown;
        m_logic = &logic;
        m_table = tableName;
    }
    shown.swapItemsAt(row, target);
    m_wanted = shown;
    m_soon.start();
    return target;
}

bool QuestionOrder::pending() const {
    return m_soon.isActive() || m_job || m_saved != m_wanted;
}

void QuestionOrder::save() {
    if (m_job && m_job->state() == SequenceJob::State::Running)
        return; // it saves again when this one is done
    if (m_saved == m_wanted)
        return;
    SequencePlan plan = planQuestionOrder(m_table, m_saved, m_wanted);
    plan.focusKey = QString();
    // Set as the job starts, so that the next plan begins from the order this one leads to.
    m_saved = m_wanted;
    m_job = m_logic->startJob(std::move(plan));
    m_bar->follow(m_job, u"Сохраняется"_s);
    connect(m_job, &SequenceJob::finished, this, &QuestionOrder::save, Qt::QueuedConnection);
}
