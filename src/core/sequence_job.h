#pragma once

#include "form_body.h"
#include "sequence_plan.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class AppLogic;

// One plan being carried out: its steps in order, each verified by its answer (a 2xx status; a
// refusal or a missing answer fails the job with a message for the teacher). A failed job keeps
// its remaining steps and goes on from there when started again; a step whose answer never came
// is settled by reading the server first, and posts only what the server does not hold.
// Owned by AppLogic, so it outlives the screen that started it.
class SequenceJob final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SequenceJob)

public:
    enum class State { Waiting, Running, Failed, Done };

    SequenceJob(AppLogic& logic, SequencePlan plan, QObject* parent = nullptr);
    ~SequenceJob() override;

    const SequencePlan& plan() const { return m_plan; }
    State state() const { return m_state; }
    bool unfinished() const { return m_state != State::Done; }
    // Why the job stopped, in Russian, while it is Failed.
    const QString& failure() const { return m_failure; }
    // While Failed: another teacher changed the test since the teacher opened it (failure()
    // says what), and nothing was removed or posted. start() then makes the change again on
    // top of theirs: «Обновить и повторить».
    bool changedMeanwhile() const { return m_changedMeanwhile; }
    // The status the server refused the last request with, while Failed; 0 when no answer came.
    int refusedStatus() const { return m_refusedStatus; }
    SequenceProgress progress() const { return progressOf(m_plan); }

    // Runs from the first step not done; nothing while it runs or once it is done. Stopped by
    // a colleague's change, it runs the change made again on the test as they left it.
    void start();

Q_SIGNALS:
    // The plan changed (a step done, a fact learned): what the journal keeps. `urgent` when a
    // request is about to go out on the strength of it.
    void changed(bool urgent);
    void progressed();
    void failed(const QString& message);
    void finished();

private:
    QCoro::Task<> run();
    // Each ends with an empty text when the step is done, or why it is not.
    QCoro::Task<QString> runStep(std::size_t index);
    QCoro::Task<QString> readQuestions(SequenceStep& step, SequenceStep& into);
    QCoro::Task<std::optional<QList<Question>>> readHeld(QString tableName, QString* failure);
    QCoro::Task<QString> postTest(SequenceStep& step);
    QCoro::Task<QString> removeTest(SequenceStep& step);
    QCoro::Task<QString> postQuestion(SequenceStep& step);
    QCoro::Task<QString> postQuestions(SequenceStep& step);
    QCoro::Task<QString> removeQuestion(SequenceStep& step, std::size_t index);
    void settleRemoval(SequenceStep& step, std::size_t index, const QList<Question>& held);
    QList<NewQuestion> namesakesAfter(std::size_t index, const QList<NewQuestion>& known,
                                      const QList<Question>& held);
    QCoro::Task<QString> send(SequenceStep& step, QString endpoint, FormFields form, QString what,
                              bool urgent);
    QCoro::Task<QString> ensureQuestions(SequenceStep& step, const QList<NewQuestion>& wanted);
    void note(bool urgent);

    AppLogic& m_logic;
    SequencePlan m_plan;
    State m_state = State::Waiting;
    QString m_failure;
    int m_refusedStatus = 0;
    bool m_changedMeanwhile = false;
    std::optional<SequencePlan> m_onto; // the change made again, once a colleague's stopped it
};
