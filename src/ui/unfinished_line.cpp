/*
 * Takes unfinished jobs one at a time: offerNext picks the first that offered accepts, connects to
 * its signals and shows the line, or hides the line when none fits. showJob redraws the text and
 * buttons from the state of the job in m_job, goOn starts that job, and giveUp or the job's end
 * leads back to offerNext. attach has to come first, since offerNext reads the jobs through
 * m_logic.
 */
#include "unfinished_line.h"

#include "bloc.h"
#include "sequence_job.h"
#include "undo_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// "из 1 вопроса", "из 21 вопроса", "из 5 вопросов": the genitive after «из».
QString ofQuestions(qsizetype count) {
    // 21 leaves 1 by ten and 21 by a hundred, so it takes the singular; 111 also leaves 1 by ten,
    // but 11 by a hundred, so it takes the plural.
    const bool singular = count % 10 == 1 && count % 100 != 11;
    return u"из %1 %2"_s.arg(count).arg(singular ? u"вопроса"_s : u"вопросов"_s);
}

void setButtonText(QToolButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text);
}

QToolButton* lineButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    setButtonText(button, text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

UnfinishedLine::UnfinishedLine(QWidget* parent)
    : QFrame(parent) {
    setObjectName(u"unfinishedLine"_s);
    // The selector names this frame, which keeps the background and the rounding off the label and
    // buttons inside it.
    setStyleSheet(u"QFrame#unfinishedLine { background: #fff3e0; border-radius: 8px; }"_s);
    m_text = new QLabel(this);
    m_text->setObjectName(u"unfinishedText"_s);
    m_text->setWordWrap(true);
    // Titles and failure messages appear letter for letter, even when they hold something that
    // looks like markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFocusPolicy(Qt::TabFocus);
    m_continue = lineButton(u"Продолжить"_s, u"unfinishedContinue"_s, this);
    m_giveUp = lineButton(u"Отказаться"_s, u"unfinishedGiveUp"_s, this);
    connect(m_continue, &QToolButton::clicked, this, &UnfinishedLine::goOn);
    connect(m_giveUp, &QToolButton::clicked, this, &UnfinishedLine::giveUp);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 6, 6);
    row->addWidget(m_text, 1);
    row->addWidget(m_continue);
    row->addWidget(m_giveUp);
    hide();
}

UnfinishedLine::~UnfinishedLine() = default;

void UnfinishedLine::attach(AppLogic& logic) {
    m_logic = &logic;
    offerNext();
}

QString UnfinishedLine::text() const {
    return isVisible() ? m_text->text() : QString();
}

// The table name must be set before the other attach runs: that one calls offerNext at once, and
// offered chooses its rule by m_tableName.
void UnfinishedLine::attach(AppLogic& logic, const QString& tableName) {
    m_tableName = tableName;
    connect(&logic, &AppLogic::jobAdded, this, [this](SequenceJob* job) {
        connect(job, &SequenceJob::failed, this, [this] {
            // A job that fails while another is on the line does not displace it.
            if (!m_job)
                offerNext();
        });
    });
    attach(logic);
}

// The jobs found in the journal wait; those a screen started are that screen's to show, until
// they stop on the screen of the test they change.
bool UnfinishedLine::offered(const SequenceJob* job) const {
    if (m_tableName.isEmpty())
        return job->state() == SequenceJob::State::Waiting;
    const SequencePlan& plan = job->plan();
    const bool ofThisTest =
        plan.refresh == SequencePlan::Refresh::Questions && plan.refreshTable == m_tableName;
    return ofThisTest && (job->state() == SequenceJob::State::Waiting ||
                          job->state() == SequenceJob::State::Failed);
}

void UnfinishedLine::offerNext() {
    m_job = nullptr;
    for (SequenceJob* job : m_logic->unfinishedJobs()) {
        if (offered(job)) {
            m_job = job;
            break;
        }
    }
    if (!m_job) {
        hide();
        return;
    }
    connect(m_job, &SequenceJob::progressed, this, &UnfinishedLine::showJob);
    // Queued, so the next job is looked for after the finished one has returned from its signal,
    // not in the middle of it.
    connect(m_job, &SequenceJob::finished, this, &UnfinishedLine::offerNext, Qt::QueuedConnection);
    showJob();
    show();
    announce(m_text);
}

void UnfinishedLine::showJob() {
    // The pointer clears itself when the job is deleted.
    if (!m_job)
        return;
    const SequenceProgress progress = m_job->progress();
    // With 3 done of 12 this gives ", 3 из 12 вопросов"; a job with no questions to count gets no
    // tail at all.
    const QString count =
        progress.questionsTotal > 0
            ? u", %1 %2"_s.arg(progress.questionsDone).arg(ofQuestions(progress.questionsTotal))
            : QString();
    QString text;
    switch (m_job->state()) {
    case SequenceJob::State::Waiting:
        // Both values go into one arg call, so a "%2" inside a title stays as typed instead of
        // being replaced by the count.
        text = u"Не завершено: %1%2. Продолжить?"_s.arg(m_job->plan().title, count);
        break;
    case SequenceJob::State::Running:
        text = u"Сохраняется: %1%2"_s.arg(m_job->plan().title, count);
        break;
    case SequenceJob::State::Failed:
        text = m_job->failure();
        break;
    case SequenceJob::State::Done:
        text = u"Сохранено: %1"_s.arg(m_job->plan().title);
        break;
    }
    m_text->setText(text);
    m_text->setAccessibleName(text);
    const bool stopped = m_job->state() == SequenceJob::State::Waiting ||
                         m_job->state() == SequenceJob::State::Failed;
    // While the job runs neither button shows, so it can be neither started a second time nor
    // given up from here.
    m_continue->setVisible(stopped);
    m_giveUp->setVisible(stopped);
    // Stopped by another teacher's change, the change is made again on top of theirs.
    const bool theirs = m_job->changedMeanwhile();
    setButtonText(m_continue, theirs ? u"Обновить и повторить"_s : u"Продолжить"_s);
    setButtonText(m_giveUp, theirs ? u"Отменить"_s : u"Отказаться"_s);
    // The line has no name of its own: its text is what a screen reader hears, at a stop and
    // at the end.
    if (m_job->state() == SequenceJob::State::Failed || m_job->state() == SequenceJob::State::Done)
        announce(m_text);
}

// Nothing is redrawn here: the line changes when the job reports progress.
void UnfinishedLine::goOn() {
    if (m_job)
        m_job->start();
}

// Goes on to offerNext even when the job is already gone, so the line does not stay up with
// nothing behind it.
void UnfinishedLine::giveUp() {
    if (m_job)
        m_logic->discardJob(m_job);
    offerNext();
}
