#pragma once

#include "answer_records.h"
#include "data.h"
#include "form_body.h"
#include "http_exchange.h"
#include "recovery.h"
#include "sequence_plan.h"
#include "server_address.h"
#include "task_count.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class JobJournal;

// What became of a verified post: its status, or, when none came, why in a few Russian words
// («сервер не ответил», «нет связи с сервером 10.0.0.5:8080: соединение отклонено»).
struct PostOutcome {
    std::optional<int> status;
    QString unanswered;
    // Of a refusal: the server's own reason, when it is one a teacher can read (refusal_text).
    QString reason;
};
class QTimer;
class QJsonValue;
class SequenceJob;

// The one object between the screens and the server: it holds the test list,
// the question list of the current test and that test, turns each action into
// one request, and after a change fetches the affected list and broadcasts it.
//
// The two streams are signals; listeners connect with Qt::QueuedConnection so
// they run on a later turn of the event loop and receive their own copy of the
// list as it was when it was announced.
class AppLogic final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLogic)

public:
    explicit AppLogic(ServerAddress server, QObject* parent = nullptr);
    ~AppLogic() override;

    // The grade rows that get a card, in the answer's order.
    QCoro::Task<QList<GradeRowTexts>> getGrade();
    QCoro::Task<> getTopTestData();
    QCoro::Task<> setTestList(TestList decoded);
    QCoro::Task<> getFullTestData(QString tableName);
    QCoro::Task<> setQuestionList(QuestionList decoded);
    void setCurrentTestData(Test test);
    QCoro::Task<> postTest(Test test);
    QCoro::Task<> removeTest(QString tableName);
    QCoro::Task<> postQuestion(NewQuestion question);
    QCoro::Task<> removeQuestion(QString question);

    // A test's questions fetched aside (bloc_recovery.cpp), leaving the held lists, currentTest
    // and the streams alone. Deleting, undoing and editing are plans for the sequence engine
    // below.
    QCoro::Task<QList<Question>> getTestQuestions(QString tableName);

    // The sequence engine (bloc_jobs.cpp): changes of several requests, each a plan carried out
    // by a job this object owns. Jobs not finished are kept in the journal at `path` (none
    // unless set), and those of this server found there wait to be started again.
    void keepJournalAt(const QString& path);
    SequenceJob* startJob(SequencePlan plan);
    // Drops a job that is not running, and its plan from the journal: the teacher gave it up.
    void discardJob(SequenceJob* job);
    // The changes not yet done, in the order they began (reads, which change nothing, aside).
    QList<SequenceJob*> unfinishedJobs() const;
    // Each request of a job fails when its answer has not come in this time.
    void setJobRequestLimit(std::chrono::milliseconds limit) { m_jobRequestLimit = limit; }
    // Requests for the jobs. A verified post gives its status, or why no answer came; the reads
    // give whole lists only, and none when the server gave no whole list.
    QCoro::Task<PostOutcome> postChecked(QString endpoint, FormFields form);
    // `unanswered`, when given, is told why there is no list, as PostOutcome says it.
    QCoro::Task<std::optional<QList<Test>>> readTestsAside(QString* unanswered = nullptr);
    QCoro::Task<std::optional<QList<Question>>> readQuestionsAside(QString tableName,
                                                                   QString* unanswered = nullptr);
    // Whether the newest fetch of the test list gave the whole list; an operation that needs
    // every test refuses while it did not.
    bool testListWhole() const { return m_testListWhole; }

    // The held lists, rebuilt in place; what the streams last announced may differ.
    const QList<Test>& testList() const { return m_tests; }
    const QList<Question>& questionList() const { return m_questions; }
    const std::optional<Test>& currentTest() const { return m_currentTest; }
    const ServerAddress& server() const { return m_server; }
    // The server later requests go to, with the login and the certificate they carry.
    void setServer(ServerAddress server, ExchangeAccess access = {});
    const ExchangeAccess& access() const { return m_access; }
    // The operations above started and not yet ended, the follow-up fetches, the pause before
    // a broadcast and the running jobs included: at none, nothing started here will write to the
    // log any more.
    int operationsUnderWay() const;
    // A read that a screen runs beside the operations above, counted among them while it runs,
    // so that whoever waits for the client's operations to end waits for it too.
    template <typename T> QCoro::Task<T> countedAmongOperations(QCoro::Task<T> task) {
        return counted(m_underWay, std::move(task));
    }
    // The pauses before broadcasts still to end, of every AppLogic, those gone included: they
    // hold their coroutines until they end, so a program that ends first leaves them behind.
    static int pausesPending();

Q_SIGNALS:
    void testListStream(const QList<Test>& tests);
    void questionListStream(const QList<Question>& questions);
    // A job began, or was found unfinished in the journal (then not yet started).
    void jobAdded(SequenceJob* job);

private:
    // The steps of each operation; the public ones above log their failure.
    QCoro::Task<QList<GradeRowTexts>> gradeSteps();
    QCoro::Task<> topTestDataSteps();
    QCoro::Task<> testListSteps(TestList decoded);
    QCoro::Task<> fullTestDataSteps(QString tableName);
    QCoro::Task<> questionListSteps(QuestionList decoded);
    QCoro::Task<> postTestSteps(Test test);
    QCoro::Task<> removeTestSteps(QString tableName);
    QCoro::Task<> postQuestionSteps(NewQuestion question);
    QCoro::Task<> removeQuestionSteps(QString question);
    QCoro::Task<QList<Question>> testQuestionsSteps(QString tableName);

    // Rebuilds one held list from an answer, then broadcasts it on its stream after the pause.
    template <typename Record>
    QCoro::Task<> listSteps(QList<Record>& list, qsizetype& heldBytes, RecordList<Record> decoded,
                            void (AppLogic::*stream)(const QList<Record>&));

    // The answer's bytes, and what they decode to; the decoding runs on a worker thread.
    QCoro::Task<HttpAnswer> fetchAnswer(QString endpoint, std::optional<FormFields> form);
    QCoro::Task<QJsonValue> fetchJson(QString endpoint, std::optional<FormFields> form);
    // Once the listeners have let go of a list from a large answer, its memory goes back.
    void trimAfterReplacing(qsizetype& previousBytes, qsizetype bytes);
    void trimSoon();
    QCoro::Task<> postForm(QString endpoint, FormFields form);
    const Test& requireCurrentTest() const;

    // Why a job's request got no answer, in the words of PostOutcome.
    QString unansweredReason(std::exception_ptr failure) const;
    void writeJournal();
    void jobFinished(SequenceJob* job);
    SequenceJob* adoptJob(SequencePlan plan);

    ServerAddress m_server;
    ExchangeAccess m_access;
    std::optional<Test> m_currentTest;
    bool m_testListWhole = true;
    QList<SequenceJob*> m_jobs;
    QList<SequencePlan> m_foreignPlans; // of other servers, kept in the journal as found
    std::unique_ptr<JobJournal> m_journal;
    QTimer* m_journalSoon = nullptr; // progress alone is written a moment later, several in one
    std::chrono::milliseconds m_jobRequestLimit{30000};
    QList<Question> m_questions;
    QList<Test> m_tests;
    // The sizes of the answers that the lists on show came from.
    std::shared_ptr<int> m_underWay = std::make_shared<int>(0);
    qsizetype m_gradeBytes = 0;
    qsizetype m_testBytes = 0;
    qsizetype m_questionBytes = 0;
};
