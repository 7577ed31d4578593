// The sequence engine against a server of the seven endpoints kept in memory, which fails a
// chosen request as a school's network does: every kind of step failing every way, then taken up
// again, must leave each question on the server exactly once; a server that keeps a removed
// test's questions gets no second copy; a job killed half-way is finished by the next run.
#include "bloc.h"
#include "case_end.h"
#include "engine_samples.h"
#include "event_wait.h"
#include "job_journal.h"
#include "memory_server.h"
#include "recovery.h"
#include "sequence_job.h"
#include "sequence_plan.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Fault = MemoryServer::Fault;
// How long a job waits for an answer the server keeps back: what it waits for answers that come
// is far longer, so that a slow answer on a busy machine is never taken for silence.
constexpr std::chrono::milliseconds silenceMs{2000};

// What a test holds, as texts, for comparing whole.
QStringList texts(const QList<QJsonObject>& questions) {
    QStringList result;
    for (const QJsonObject& q : questions)
        result.append(q.value(u"question"_s).toString() + u'|' + q.value(u"score"_s).toString() +
                      u'|' + q.value(u"type"_s).toString());
    return result;
}

QStringList texts(const QList<NewQuestion>& questions) {
    QList<QJsonObject> objects;
    for (const NewQuestion& q : questions)
        objects.append(questionObject(q));
    return texts(objects);
}

const QList<NewQuestion> three = sampleQuestions(3);

enum class Change {
    RestoreTest,
    CopyTest,
    ImportQuestions,
    EditNewText,
    EditSameText,
    AddQuestion,
    AddQuestionAgain, // one the test holds a copy of already
    RestoreMiddle,
    DeleteQuestion, // every question of its text goes
    DeleteTest,
};

// The changes a teacher makes to a list of questions on show.
enum class ListChange { Delete, Edit, Order };

} // namespace

class SequenceEngineTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<MemoryServer> server;
    std::unique_ptr<AppLogic> logic;
    QTemporaryDir dir;

    AppLogic& freshLogic() {
        logic = std::make_unique<AppLogic>(
            ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        return *logic;
    }
    QString journalPath() const { return dir.filePath(u"unfinished.json"_s); }

    // Runs the job until it stops; true when it finished.
    static bool runToStop(SequenceJob* job) {
        const QPointer<SequenceJob> watched(job);
        if (watched->state() != SequenceJob::State::Running)
            watched->start();
        return QTest::qWaitFor(
                   [&] {
                       return !watched || watched->state() == SequenceJob::State::Failed ||
                              watched->state() == SequenceJob::State::Done;
                   },
                   eventWaitMs) &&
               (!watched || watched->state() == SequenceJob::State::Done);
    }

    // Test `a` on the server holding questions 1 and 2 and a namesake of 1 after them.
    NewQuestion holdWithNamesake(const Test& a) {
        server->addTest(testObject(a));
        NewQuestion namesake = sampleQuestion(1);
        namesake.type = u"wr"_s;
        for (const NewQuestion& q : {sampleQuestion(1), sampleQuestion(2), namesake})
            server->addQuestion(a.tableName, questionObject(q));
        return namesake;
    }

    // The server as the change finds it, the plan, and what the test must hold afterwards.
    SequencePlan prepare(Change change, QString* table, QStringList* expected) {
        const Test a = sampleTest(u"t_a"_s);
        switch (change) {
        case Change::RestoreTest:
            *table = a.tableName;
            *expected = texts(three);
            return planTestRestore(
                a, QList<Question>{received(three[0]), received(three[1]), received(three[2])});
        case Change::CopyTest: {
            server->addTest(testObject(a));
            for (const NewQuestion& q : three)
                server->addQuestion(a.tableName, questionObject(q));
            const Test copy = sampleTest(u"t_a_2"_s);
            *table = copy.tableName;
            *expected = texts(three);
            return planTestCopy(a, copy);
        }
        case Change::ImportQuestions:
            server->addTest(testObject(a));
            server->addQuestion(a.tableName, questionObject(sampleQuestion(9)));
            *table = a.tableName;
            *expected = texts(QList<NewQuestion>{sampleQuestion(9)} + three);
            return planQuestionsImport(a.tableName, three);
        case Change::EditNewText:
        case Change::EditSameText: {
            const NewQuestion namesake = holdWithNamesake(a);
            NewQuestion edited = sampleQuestion(1);
            edited.score = u"5"_s;
            if (change == Change::EditNewText)
                edited.question = u"Вопрос новый?"_s;
            *table = a.tableName;
            // The edit stays where the question stood, the namesake its removal takes too below.
            *expected = texts(QList<NewQuestion>{edited, sampleQuestion(2), namesake});
            const QList<Question> shown{received(sampleQuestion(1)), received(sampleQuestion(2)),
                                        received(namesake)};
            return planQuestionEdit(a.tableName, shown, 0, edited);
        }
        case Change::AddQuestion:
        case Change::AddQuestionAgain: {
            server->addTest(testObject(a));
            const NewQuestion added = change == Change::AddQuestion ? three[1] : three[0];
            server->addQuestion(a.tableName, questionObject(three[0]));
            *table = a.tableName;
            *expected = texts(QList<NewQuestion>{three[0], added});
            return planQuestionAdd(a.tableName, added, {received(three[0])});
        }
        case Change::DeleteQuestion: {
            holdWithNamesake(a);
            *table = a.tableName;
            *expected = texts(QList<NewQuestion>{sampleQuestion(2)});
            return planQuestionDelete(a.tableName, received(sampleQuestion(1)));
        }
        case Change::DeleteTest:
            server->addTest(testObject(a));
            for (const NewQuestion& q : three)
                server->addQuestion(a.tableName, questionObject(q));
            *table = a.tableName;
            *expected = {};
            return planTestDelete(a, true);
        case Change::RestoreMiddle: {
            server->addTest(testObject(a));
            for (const NewQuestion& q : {three[0], three[2]})
                server->addQuestion(a.tableName, questionObject(q));
            *table = a.tableName;
            *expected = texts(three);
            return planQuestionsRestore(
                a.tableName, {received(three[0]), received(three[1]), received(three[2])},
                {received(three[1])});
        }
        }
        return {};
    }

private Q_SLOTS:
    void init() {
        QVERIFY(dir.isValid());
        QFile::remove(journalPath());
        server = std::make_unique<MemoryServer>();
    }
    void cleanup() {
        VERIFY_CASE_ENDED(logic.get(), server.get());
        logic.reset();
        server.reset();
    }

    void eachStepFailingEachWayIsTakenUpAgain_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("nth");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const struct {
            const char* name;
            Fault fault;
            int status;
            const char* message;
        } faults[] = {
            {"no answer", Fault::Closed, 0, "сервер не ответил"},
            {"closed once stored", Fault::ClosedStored, 0, "сервер не ответил"},
            {"silence", Fault::Silent, 0, "сервер не ответил"},
            {"silence once stored", Fault::SilentStored, 0, "сервер не ответил"},
            // Another teacher's test, or a viewer's change: the server's reason is shown.
            {"403 with its reason", Fault::Refused, 403,
             "Сервер отказал (403): Тест другого учителя: petrova"},
            {"409", Fault::Status, 409, "Сервер отказал (409)"},
            {"413", Fault::Status, 413, "Сервер отказал (413): запрос слишком большой"},
            {"500", Fault::Status, 500, "Сервер отказал (500): ошибка на сервере"},
        };
        const struct {
            const char* name;
            Change change;
            QByteArray path;
            int nth;
        } steps[] = {
            {"restore, the test", Change::RestoreTest, "/postTest.php", 1},
            {"restore, question 2", Change::RestoreTest, "/postQuestion.php", 2},
            {"copy, the test", Change::CopyTest, "/postTest.php", 1},
            {"copy, question 3", Change::CopyTest, "/postQuestion.php", 3},
            {"import, question 1", Change::ImportQuestions, "/postQuestion.php", 1},
            {"edit, new text posted", Change::EditNewText, "/postQuestion.php", 1},
            {"edit, old text removed", Change::EditNewText, "/removeQuestion.php", 1},
            {"edit of same text, removed", Change::EditSameText, "/removeQuestion.php", 1},
            {"edit of same text, namesake back", Change::EditSameText, "/postQuestion.php", 3},
            {"edit of same text, edit posted", Change::EditSameText, "/postQuestion.php", 1},
            {"edit, the question below posted", Change::EditNewText, "/postQuestion.php", 2},
            {"edit, the text below removed", Change::EditNewText, "/removeQuestion.php", 2},
            {"add a question", Change::AddQuestion, "/postQuestion.php", 1},
            {"add a second copy", Change::AddQuestionAgain, "/postQuestion.php", 1},
            {"undo in the middle, the one below removed", Change::RestoreMiddle,
             "/removeQuestion.php", 1},
            {"undo in the middle, itself posted", Change::RestoreMiddle, "/postQuestion.php", 1},
            {"undo in the middle, the one below posted", Change::RestoreMiddle, "/postQuestion.php",
             2},
            {"delete a question", Change::DeleteQuestion, "/removeQuestion.php", 1},
            {"delete a test", Change::DeleteTest, "/removeTest.php", 1},
        };
        for (const auto& step : steps) {
            for (const auto& fault : faults) {
                QTest::addRow("%s, %s", step.name, fault.name)
                    << step.change << step.path << step.nth << fault.fault << fault.status
                    << QString::fromUtf8(fault.message);
            }
        }
    }
    // The job stops at the failing step and says why; nothing is reported done; started again,
    // it settles the unanswered step by reading and ends with each question there once.
    void eachStepFailingEachWayIsTakenUpAgain() {
        QFETCH(Change, change);
        QFETCH(QByteArray, path);
        QFETCH(int, nth);
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(QString, message);
        QString table;
        QStringList expected;
        SequencePlan plan = prepare(change, &table, &expected);
        server->fail(path, fault, nth, status);
        // Silence is waited out; the answers that come have all the time a busy machine needs.
        if (fault == Fault::Silent || fault == Fault::SilentStored)
            freshLogic().setJobRequestLimit(silenceMs);
        else
            freshLogic();
        SequenceJob* job = logic->startJob(std::move(plan));
        QSignalSpy finished(job, &SequenceJob::finished);

        QVERIFY(!runToStop(job));
        QCOMPARE(job->state(), SequenceJob::State::Failed);
        QVERIFY2(job->failure().contains(message), qPrintable(job->failure()));
        QCOMPARE(finished.size(), 0);
        QCOMPARE(logic->unfinishedJobs(), QList<SequenceJob*>{job});

        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        QVERIFY(runToStop(job));
        QCOMPARE(texts(server->questions(table)), expected);
        QVERIFY(logic->unfinishedJobs().isEmpty());
    }

    // One table per test, only the test's row dropped on removal: what it kept is not posted
    // again by an undo, a copy or an import into that id.
    void aServerThatKeepsRemovedQuestionsGetsEachOnce_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("undo of a deletion") << Change::RestoreTest;
        QTest::newRow("copy into a reused id") << Change::CopyTest;
        QTest::newRow("import into a reused id") << Change::ImportQuestions;
    }
    void aServerThatKeepsRemovedQuestionsGetsEachOnce() {
        QFETCH(Change, change);
        server->setKeepsRemovedQuestions(true);
        QString table;
        QStringList expected;
        SequencePlan plan;
        if (change == Change::ImportQuestions) {
            const Test b = sampleTest(u"t_b"_s);
            for (const NewQuestion& q : three)
                server->addQuestion(b.tableName, questionObject(q));
            plan = planTestsImport({ImportedTest{b, three}});
            table = b.tableName;
            expected = texts(three);
        } else {
            plan = prepare(change, &table, &expected);
            for (const NewQuestion& q : three)
                server->addQuestion(table, questionObject(q)); // left by a removed test
        }
        QVERIFY(runToStop(freshLogic().startJob(std::move(plan))));
        QCOMPARE(texts(server->questions(table)), expected);
        QCOMPARE(server->count("/postQuestion.php"), 0);
    }

    // The namesakes an edit puts back are read just before the removal, so one that another
    // teacher added after the screen showed its list is not lost: the edit stops at it first,
    // and made again on top of it keeps it.
    void aNamesakeAddedMeanwhileSurvivesAnEdit() {
        QString table;
        QStringList expected;
        SequencePlan plan = prepare(Change::EditNewText, &table, &expected);
        NewQuestion theirs = sampleQuestion(1);
        theirs.score = u"8"_s;
        server->addQuestion(table, questionObject(theirs));
        SequenceJob* job = freshLogic().startJob(std::move(plan));
        QVERIFY(!runToStop(job));
        QVERIFY(job->changedMeanwhile());
        QVERIFY(runToStop(job));
        QCOMPARE(texts(server->questions(table)), expected + texts(QList<NewQuestion>{theirs}));
    }

    // A deletion keeps what the test held just before its removal, for the undo: read from the
    // server, so a question another teacher added meanwhile is among it. When that read fails
    // the deletion goes on all the same and keeps nothing.
    void aDeletionKeepsWhatTheTestHeld_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("readFails");
        QTest::newRow("a question") << Change::DeleteQuestion << false;
        QTest::newRow("a question, the read failing") << Change::DeleteQuestion << true;
        QTest::newRow("a test") << Change::DeleteTest << false;
        QTest::newRow("a test, the read failing") << Change::DeleteTest << true;
    }
    void aDeletionKeepsWhatTheTestHeld() {
        QFETCH(Change, change);
        QFETCH(bool, readFails);
        QString table;
        QStringList expected;
        SequencePlan plan = prepare(change, &table, &expected);
        const NewQuestion theirs = sampleQuestion(7);
        server->addQuestion(table, questionObject(theirs));
        if (change == Change::DeleteQuestion)
            expected.append(texts(QList<NewQuestion>{theirs}));
        const QList<QJsonObject> held = server->questions(table);
        if (readFails)
            server->fail("/getFullTestData.php", Fault::Status, 1, 500);
        if (readFails)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"^reading the questions of t_a failed"_s));
        freshLogic().keepJournalAt(journalPath());
        SequenceJob* job = logic->startJob(std::move(plan));
        QSignalSpy finished(job, &SequenceJob::finished);
        std::optional<QList<Question>> before;
        connect(job, &SequenceJob::finished, this,
                [&] { before = job->plan().steps.front().before; });
        QVERIFY(runToStop(job));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(texts(server->questions(table)), expected);
        if (readFails) {
            QCOMPARE(before, std::nullopt);
            return;
        }
        QVERIFY(before);
        QList<NewQuestion> beforeTexts;
        for (const Question& question : *before)
            beforeTexts.append(resent(question));
        QCOMPARE(texts(beforeTexts), texts(held));
    }

    // An export's read takes each test's questions as the server holds them, a test at a time;
    // it changes nothing, so neither the journal nor the unfinished changes ever hold it, and one
    // that stopped is let go, saying at which test.
    void aReadOfEveryTestChangesNothingAndIsLetGoWhenItStops_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::newRow("read whole") << Fault::Status << 0;
        QTest::newRow("the second refused") << Fault::Status << 500;
        QTest::newRow("the second unanswered") << Fault::Closed << 0;
    }
    void aReadOfEveryTestChangesNothingAndIsLetGoWhenItStops() {
        QFETCH(Fault, fault);
        QFETCH(int, status);
        const bool stops = status != 0 || fault != Fault::Status;
        const QList<Test> tests{sampleTest(u"t_a"_s), sampleTest(u"t_b"_s), sampleTest(u"t_c"_s)};
        for (qsizetype i = 0; i < tests.size(); ++i) {
            server->addTest(testObject(tests.at(i)));
            for (const NewQuestion& q : sampleQuestions(int(i) + 1))
                server->addQuestion(tests.at(i).tableName, questionObject(q));
        }
        if (stops) {
            server->fail("/getFullTestData.php", fault, 2, status);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"^reading the questions of t_b failed"_s));
        }
        freshLogic().keepJournalAt(journalPath());
        const QPointer<SequenceJob> job = logic->startJob(planTestsRead(tests));
        QVERIFY(logic->unfinishedJobs().isEmpty());
        QList<QStringList> read;
        connect(job, &SequenceJob::finished, this, [&] {
            for (const SequenceStep& step : job->plan().steps)
                read.append(texts(step.questions.value_or(QList<NewQuestion>{})));
        });
        QSignalSpy failed(job, &SequenceJob::failed);
        qsizetype stoppedAt = -1;
        connect(job, &SequenceJob::failed, this, [&] { stoppedAt = job->plan().current; });
        // A read that stops is let go at once: its end is waited for by its signals.
        QVERIFY(QTest::qWaitFor([&] { return !failed.isEmpty() || !read.isEmpty(); }, eventWaitMs));
        QVERIFY(!QFile::exists(journalPath()) || JobJournal(journalPath()).read().isEmpty());
        QCOMPARE(server->count("/postQuestion.php") + server->count("/removeQuestion.php") +
                     server->count("/removeTest.php") + server->count("/postTest.php"),
                 0);
        if (!stops) {
            QCOMPARE(read.size(), tests.size());
            for (qsizetype i = 0; i < tests.size(); ++i)
                QCOMPARE(read.at(i), texts(server->questions(tests.at(i).tableName)));
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(stoppedAt, 1);
        QVERIFY2(
            failed.first().first().toString().startsWith(u"Не удалось получить вопросы теста: "_s),
            qPrintable(failed.first().first().toString()));
        QVERIFY(QTest::qWaitFor([&] { return job.isNull(); }, eventWaitMs));
        QVERIFY(logic->unfinishedJobs().isEmpty());
    }

    // Another teacher changes the test between this one's opening it and changing it: the
    // change stops before it removes or posts anything and says what differs; started again
    // (pressed twice), it is made on top of theirs, compared with the test in turn, and ends with
    // each question once. The read it compares with refused or unanswered stops it as well.
    void aColleaguesChangeStopsAChangeBeforeItRemovesAnything_data() {
        QTest::addColumn<ListChange>("change");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("secondMeanwhile");
        const struct {
            const char* name;
            ListChange change;
        } changes[] = {{"deletion", ListChange::Delete},
                       {"edit", ListChange::Edit},
                       {"new order", ListChange::Order}};
        for (const auto& change : changes) {
            QTest::addRow("%s", change.name) << change.change << Fault::Status << 0 << false;
            QTest::addRow("%s, its read refused", change.name)
                << change.change << Fault::Status << 500 << false;
            QTest::addRow("%s, its read unanswered", change.name)
                << change.change << Fault::Closed << 0 << false;
            QTest::addRow("%s, changed again meanwhile", change.name)
                << change.change << Fault::Status << 0 << true;
        }
    }
    void aColleaguesChangeStopsAChangeBeforeItRemovesAnything() {
        QFETCH(ListChange, change);
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(bool, secondMeanwhile);
        const Test a = sampleTest(u"t_a"_s);
        server->addTest(testObject(a));
        QList<Question> shown;
        for (const NewQuestion& q : three) {
            server->addQuestion(a.tableName, questionObject(q));
            shown.append(received(q));
        }
        NewQuestion edited = three[1];
        edited.question = u"Вопрос новый?"_s;
        SequencePlan plan;
        QList<NewQuestion> wanted;
        switch (change) {
        case ListChange::Delete:
            plan = planQuestionDelete(a.tableName, shown[1], shown);
            wanted = {three[0], three[2]};
            break;
        case ListChange::Edit:
            plan = planQuestionEdit(a.tableName, shown, 1, edited);
            wanted = {three[0], edited, three[2]};
            break;
        case ListChange::Order:
            plan = planQuestionOrder(a.tableName, shown, {shown[2], shown[0], shown[1]});
            wanted = {three[2], three[0], three[1]};
            break;
        }
        const NewQuestion theirs = sampleQuestion(7);
        server->addQuestion(a.tableName, questionObject(theirs));
        const bool readFails = status != 0 || fault != Fault::Status;
        if (readFails) {
            server->fail("/getFullTestData.php", fault, 1, status);
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"^reading the questions of t_a failed"_s));
        }
        const QStringList before = texts(server->questions(a.tableName));
        freshLogic().keepJournalAt(journalPath());
        SequenceJob* job = logic->startJob(std::move(plan));
        const auto untouched = [&] {
            return texts(server->questions(a.tableName)) == before &&
                   server->count("/removeQuestion.php") == 0 &&
                   server->count("/postQuestion.php") == 0;
        };
        QVERIFY(!runToStop(job));
        QVERIFY(untouched());
        if (readFails) {
            QVERIFY2(!job->changedMeanwhile() && job->failure().contains(u"не удалён"_s),
                     qPrintable(job->failure()));
            QVERIFY(!runToStop(job));
        }
        QCOMPARE(job->failure(),
                 u"Тест изменён на сервере: добавлен вопрос «%1»"_s.arg(theirs.question));
        QVERIFY(job->changedMeanwhile());
        QVERIFY(untouched());
        QCOMPARE(logic->unfinishedJobs(), QList<SequenceJob*>{job});
        QList<NewQuestion> expected = wanted + QList<NewQuestion>{theirs};
        if (secondMeanwhile) {
            const NewQuestion later = sampleQuestion(8);
            server->addQuestion(a.tableName, questionObject(later));
            expected.append(later);
            QVERIFY(!runToStop(job));
            QCOMPARE(job->failure(),
                     u"Тест изменён на сервере: добавлен вопрос «%1»"_s.arg(later.question));
            QCOMPARE(server->count("/removeQuestion.php"), 0);
        }
        // «Обновить и повторить» pressed twice: the second press finds it running.
        job->start();
        job->start();
        QVERIFY(runToStop(job));
        QCOMPARE(texts(server->questions(a.tableName)), texts(expected));
        QVERIFY(logic->unfinishedJobs().isEmpty());
    }

    // A job's plan is in the journal while it is unfinished and gone when it is done; a job
    // cut off by SIGKILL in the middle of a post that the server stored is finished by the
    // next run with nothing lost and nothing doubled.
    void aJobKilledHalfWayIsFinishedByTheNextRun() {
        const QList<NewQuestion> five = sampleQuestions(5);
        server->addTest(testObject(sampleTest(u"t_a"_s)));
        server->fail("/postQuestion.php", Fault::SilentStored, 3);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(JOURNAL_CHILD_PATH),
                    {QString::number(server->port()), journalPath()});
        QVERIFY(child.waitForStarted(eventWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(server->count("/postQuestion.php"), 3, eventWaitMs);
        child.kill(); // SIGKILL: no handler runs, nothing is written on the way out
        QVERIFY(child.waitForFinished(eventWaitMs));
        QCOMPARE(server->questions(u"t_a"_s).size(), 3);

        QVERIFY(QFile::exists(journalPath()));
        QCOMPARE(QFile(journalPath()).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        AppLogic& next = freshLogic();
        QSignalSpy added(&next, &AppLogic::jobAdded);
        next.keepJournalAt(journalPath());
        QCOMPARE(added.size(), 1);
        SequenceJob* job = next.unfinishedJobs().value(0);
        QVERIFY(job);
        QCOMPARE(job->state(), SequenceJob::State::Waiting);
        QCOMPARE(job->plan().title, u"импорт вопросов"_s);
        QCOMPARE(job->progress().questionsTotal, 5);
        QVERIFY(runToStop(job));
        QCOMPARE(texts(server->questions(u"t_a"_s)), texts(five));
        QVERIFY(!QFile::exists(journalPath()));
    }

    // The test's post is marked sent in the journal before it goes: a run killed while the
    // server stores it (the kill comes as the request arrives, before any later write could)
    // leaves a next run that reads the list first and takes the test as its own, not a 409.
    void aTestPostCutOffIsSettledByTheNextRun() {
        server->fail("/postTest.php", Fault::SilentStored);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->setOnRequest([&child](const MemoryServer::Request& request) {
            if (request.path == "/postTest.php")
                child.kill();
        });
        child.start(QStringLiteral(JOURNAL_CHILD_PATH),
                    {QString::number(server->port()), journalPath(), u"restore"_s});
        QVERIFY(child.waitForStarted(10000));
        // The server answers on this thread: the wait turns the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 20000);
        server->setOnRequest({});
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(server->tests().size(), 1);

        AppLogic& next = freshLogic();
        next.keepJournalAt(journalPath());
        SequenceJob* job = next.unfinishedJobs().value(0);
        QVERIFY(job);
        // A finished job is gone, so its failure is read only while it is still there.
        const QPointer<SequenceJob> watched(job);
        const bool done = runToStop(job);
        QVERIFY2(done, qPrintable(watched ? watched->failure() : QString()));
        QCOMPARE(server->count("/postTest.php"), 1);
        QCOMPARE(texts(server->questions(u"t_a"_s)), texts(three));
    }

    // A post left unanswered, and meanwhile another test under its id: the resumed job does not
    // take that one for its own, and posts none of its questions into it.
    void aResumedTestPostStopsAtAnotherTestUnderItsId() {
        const Test a = sampleTest(u"t_a"_s);
        server->fail("/postTest.php", Fault::Closed);
        SequenceJob* job = freshLogic().startJob(
            planTestRestore(a, QList<Question>{received(three[0]), received(three[1])}));
        QVERIFY(!runToStop(job));
        Test theirs = a;
        theirs.testName = u"Чужие дроби"_s;
        server->addTest(testObject(theirs));
        QVERIFY(!runToStop(job));
        QVERIFY2(job->failure().contains(u"тест с таким id уже есть"_s),
                 qPrintable(job->failure()));
        QCOMPARE(server->count("/postTest.php"), 1);
        QCOMPARE(server->count("/postQuestion.php"), 0);
    }

    // A plan for another server stays in the journal untouched; a damaged file is left alone.
    void theJournalKeepsOtherServersPlans() {
        SequencePlan other = planQuestionsImport(u"t_x"_s, three);
        other.server = u"school.example:80"_s;
        QVERIFY(JobJournal(journalPath()).write({other}));
        AppLogic& here = freshLogic();
        here.keepJournalAt(journalPath());
        QVERIFY(here.unfinishedJobs().isEmpty());
        server->addTest(testObject(sampleTest(u"t_a"_s)));
        SequenceJob* job = here.startJob(planQuestionsImport(u"t_a"_s, three));
        QCOMPARE(JobJournal(journalPath()).read().size(), 2);
        QVERIFY(runToStop(job));
        QCOMPARE(JobJournal(journalPath()).read(), QList<SequencePlan>{other});
    }

    // A test's fields changed keep its questions in their order: under its id they are read
    // before it goes; under a new id the old test goes last. A failure at any step is taken up
    // again with nothing lost or doubled.
    void anEditedTestKeepsItsQuestions_data() {
        QTest::addColumn<bool>("newId");
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<QList<QByteArray>>("paths");
        const QList<QByteArray> sameId{
            "/getFullTestData.php", "/removeTest.php",   "/postTest.php",    "/getFullTestData.php",
            "/postQuestion.php",    "/postQuestion.php", "/postQuestion.php"};
        const QList<QByteArray> otherId{"/postTest.php",        "/getFullTestData.php",
                                        "/getFullTestData.php", "/postQuestion.php",
                                        "/postQuestion.php",    "/postQuestion.php",
                                        "/removeTest.php"};
        for (const QByteArray& path :
             {QByteArray(), QByteArray("/getFullTestData.php"), QByteArray("/removeTest.php"),
              QByteArray("/postTest.php"), QByteArray("/postQuestion.php")}) {
            QTest::addRow("same id, %s", path.isEmpty() ? "no failure" : path.constData())
                << false << path << sameId;
            QTest::addRow("new id, %s", path.isEmpty() ? "no failure" : path.constData())
                << true << path << otherId;
        }
    }
    void anEditedTestKeepsItsQuestions() {
        QFETCH(bool, newId);
        QFETCH(QByteArray, failing);
        QFETCH(QList<QByteArray>, paths);
        const Test old = sampleTest(u"t_a"_s);
        server->addTest(testObject(old));
        for (const NewQuestion& q : three)
            server->addQuestion(old.tableName, questionObject(q));
        Test edited = old;
        edited.score5 = u"10"_s;
        if (newId)
            edited.tableName = u"t_new"_s;
        if (!failing.isEmpty())
            server->fail(failing, Fault::ClosedStored);
        SequenceJob* job = freshLogic().startJob(planTestEdit(old, edited));
        if (failing.isEmpty()) {
            QVERIFY(runToStop(job));
            QCOMPARE(server->paths(), paths);
        } else {
            QVERIFY(!runToStop(job));
            QVERIFY(runToStop(job));
        }
        QCOMPARE(server->tests(), QList<QJsonObject>{testObject(edited)});
        QCOMPARE(texts(server->questions(edited.tableName)), texts(three));
        if (newId)
            QVERIFY(server->questions(old.tableName).isEmpty());
    }

    // A new order goes from the first question that moves on; a question of the same text
    // higher up moves down with them, as the removal by text takes it too.
    void aNewOrderIsPostedFromTheFirstMove_data() {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("namesakeOf"); // the question a fifth one copies the text of
        QTest::addColumn<int>("removals");
        QTest::newRow("two swapped in the middle") << QList<int>{0, 2, 1, 3} << -1 << 3;
        QTest::newRow("the last one up") << QList<int>{0, 1, 3, 2} << -1 << 2;
        QTest::newRow("a namesake above the move") << QList<int>{0, 1, 4, 3, 2} << 1 << 3;
        // A, B, C, D, A′ to A, B, C, A′, D: the removal of A′ by its text takes A at the top,
        // so everything from A on is sent again.
        QTest::newRow("a namesake at the top") << QList<int>{0, 1, 2, 4, 3} << 0 << 4;
    }
    void aNewOrderIsPostedFromTheFirstMove() {
        QFETCH(QList<int>, order);
        QFETCH(int, namesakeOf);
        QFETCH(int, removals);
        QList<NewQuestion> held = sampleQuestions(4);
        if (namesakeOf >= 0) {
            NewQuestion namesake = held[namesakeOf];
            namesake.type = u"wr"_s;
            held.append(namesake);
        }
        server->addTest(testObject(sampleTest(u"t_a"_s)));
        QList<Question> shown;
        for (const NewQuestion& q : held) {
            server->addQuestion(u"t_a"_s, questionObject(q));
            shown.append(received(q));
        }
        QList<Question> ordered;
        QList<NewQuestion> expected;
        for (const int i : order) {
            ordered.append(shown.at(i));
            expected.append(held.at(i));
        }
        server->fail("/postQuestion.php", Fault::ClosedStored, 2);
        SequenceJob* job = freshLogic().startJob(planQuestionOrder(u"t_a"_s, shown, ordered));
        QVERIFY(!runToStop(job));
        QVERIFY(runToStop(job));
        QCOMPARE(texts(server->questions(u"t_a"_s)), texts(expected));
        QCOMPARE(server->count("/removeQuestion.php"), removals);
    }

    // A form's new test: refused or unanswered, it stays unfinished; taken up again it reads the
    // list first and the server holds the test once.
    void anAddedTestIsStoredOnce_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << Fault::Status << 500 << u"Сервер отказал (500)"_s;
        QTest::newRow("closed unanswered") << Fault::Closed << 0 << u"сервер не ответил"_s;
        QTest::newRow("closed once stored") << Fault::ClosedStored << 0 << u"сервер не ответил"_s;
        QTest::newRow("silent once stored") << Fault::SilentStored << 0 << u"сервер не ответил"_s;
    }
    void anAddedTestIsStoredOnce() {
        QFETCH(Fault, fault);
        QFETCH(int, status);
        QFETCH(QString, message);
        server->fail("/postTest.php", fault, 1, status);
        // Silence is waited out; the answers that come have all the time a busy machine needs.
        if (fault == Fault::SilentStored)
            freshLogic().setJobRequestLimit(silenceMs);
        else
            freshLogic();
        SequenceJob* job = logic->startJob(planTestAdd(sampleTest(u"t_a"_s)));
        QVERIFY(!runToStop(job));
        QVERIFY2(job->failure().contains(message), qPrintable(job->failure()));
        QCOMPARE(job->refusedStatus(), status);
        logic->setJobRequestLimit(std::chrono::milliseconds(eventWaitMs));
        QVERIFY(runToStop(job));
        QCOMPARE(server->tests(), QList<QJsonObject>{testObject(sampleTest(u"t_a"_s))});
    }

    // An id taken by another test is said as the server's 409, also when only the settling
    // read finds it.
    void anAddedTestWhoseIdIsTakenIsRefused() {
        Test theirs = sampleTest(u"t_a"_s);
        theirs.author = u"другой"_s;
        server->fail("/postTest.php", Fault::Closed);
        SequenceJob* job = freshLogic().startJob(planTestAdd(sampleTest(u"t_a"_s)));
        QVERIFY(!runToStop(job));
        server->addTest(testObject(theirs));
        QVERIFY(!runToStop(job));
        QVERIFY2(job->failure().contains(u"Сервер отказал (409): тест с таким id уже есть"_s),
                 qPrintable(job->failure()));
        QCOMPARE(job->refusedStatus(), 409);
    }

    // A server that is down is told from one that is silent.
    void aServerDownIsSaidAsSuch() {
        const quint16 port = server->port();
        server.reset(); // nothing listens there now
        logic = std::make_unique<AppLogic>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        SequenceJob* job = logic->startJob(planTestAdd(sampleTest(u"t_a"_s)));
        QVERIFY(!runToStop(job));
        QVERIFY2(job->failure().contains(
                     u"нет связи с сервером 127.0.0.1:%1: соединение отклонено"_s.arg(port)),
                 qPrintable(job->failure()));
        QCOMPARE(job->refusedStatus(), 0);
    }

    // A change inside the list counts the requests it makes: the questions above it stay and
    // take none.
    void aChangeInsideTheListCountsItsRequests() {
        QList<Question> shown;
        for (const NewQuestion& q : sampleQuestions(4))
            shown.append(received(q));
        // Two removals (rows 2 and 3) and two posts.
        QCOMPARE(progressOf(planQuestionEdit(u"t_a"_s, shown, 2, sampleQuestion(9))).total, 4);
        // One removal below, then the restored and the one below posted.
        QCOMPARE(progressOf(planQuestionsRestore(u"t_a"_s, shown.mid(0, 3), {shown.at(1)})).total,
                 3);
        // Put back at the end: one post.
        QCOMPARE(progressOf(planQuestionsRestore(u"t_a"_s, shown, {shown.at(3)})).total, 1);
        QCOMPARE(progressOf(planQuestionAdd(u"t_a"_s, sampleQuestion(9), shown)).total, 1);
    }

    void missingQuestionsMatchEachHeldQuestionOnce() {
        const NewQuestion a = sampleQuestion(1), b = sampleQuestion(2);
        NewQuestion aUpper = a;
        aUpper.correctAnswer = u"РИМ"_s;
        QCOMPARE(missingQuestions({a, a, b}, {received(a)}), (QList<qsizetype>{1, 2}));
        QCOMPARE(missingQuestions({a, b}, {received(b), received(a)}), QList<qsizetype>{});
        QCOMPARE(missingQuestions({aUpper}, {received(a)}), QList<qsizetype>{0});
    }

    // Every field of the plan and of its steps off its default, so that one the journal drops
    // or mixes up with another shows.
    void aPlanReadsBackFromTheJournalAsWritten() {
        SequencePlan plan =
            planQuestionEdit(u"t_a"_s, {received(sampleQuestion(1))}, 0, sampleQuestion(2));
        plan.server = u"127.0.0.1:8080"_s;
        plan.current = 1;
        for (SequenceStep& step : plan.steps) {
            step.test = sampleTest(u"t_a"_s);
            step.sourceTable = u"t_source"_s;
            step.thenPost = {sampleQuestion(4)};
            step.sent = true;
            step.present = 2;
        }
        plan.steps.at(0).questions = QList<NewQuestion>{};
        plan.steps.at(0).keepsBefore = true;
        plan.steps.at(0).before = QList<Question>{received(sampleQuestion(5))};
        plan.steps.at(1).questions = three;
        plan.steps.at(1).removalDone = true;
        QCOMPARE(planFromJson(planToJson(plan)), std::optional<SequencePlan>(plan));
        plan.steps.at(0).removalDone = true;
        plan.steps.at(1).removalDone = false;
        plan.steps.at(1).sent = false;
        plan.refresh = SequencePlan::Refresh::Tests;
        plan.steps.push_back(planQuestionAdd(u"t_a"_s, sampleQuestion(3), {}).steps.front());
        plan.steps.back().present = 2;
        QCOMPARE(planFromJson(planToJson(plan)), std::optional<SequencePlan>(plan));
        QJsonObject broken = planToJson(plan);
        broken.insert(u"current"_s, 7);
        QCOMPARE(planFromJson(broken), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SequenceEngineTest)
#include "test_sequence_engine.moc"
