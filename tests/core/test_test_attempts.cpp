// A test's attempts read with their answers: from zachet-server after a class sat the test
// through the pupils' endpoints, giving the figures of each question; from a server without
// /zachet/v1/ nothing beyond one look; a refusal and an answer that never comes said in words.
#include "class_sitting.h"
#include "event_wait.h"
#include "reference_server.h"
#include "scripted_server.h"
#include "settle.h"
#include "storage.h"
#include "test_attempts.h"
#include "test_results.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The numeric address needs no name lookup. It also appears, with the port, in the words for a
// refused login that failuresAreSaidInWords expects.
ServerAddress local(quint16 port) {
    return ServerAddress{.host = u"127.0.0.1"_s, .port = port};
}

// The questions of «Проверка ключа» as the seven endpoints give them.
QList<Question> keyCheckQuestions() {
    // The order is that of the figures checked below, index 0 to 3. The texts matter as well:
    // answersToQuestions finds a question by its text, so a wording changed here alone would leave
    // its answers without a question.
    return {
        {u"wr"_s, u"2 + 2"_s, u"1"_s, {}, {u"4"_s}, {}, {}},
        {u"ch"_s,
         u"Столица Италии"_s,
         u"1"_s,
         {u"Милан"_s, u"Рим"_s, u"Турин"_s},
         {u"Рим"_s},
         {},
         {}},
        {u"co"_s,
         u"Страна и столица"_s,
         u"1"_s,
         {},
         {u"Берлин"_s, u"Мадрид"_s},
         {u"Германия"_s, u"Испания"_s},
         {u"Берлин"_s, u"Мадрид"_s}},
        {u"wr"_s, u"Ключ с ошибкой"_s, u"1"_s, {}, {u"да"_s}, {}, {}},
    };
}

// What the read ended with: its attempts, or the words of its failure.
struct ReadOutcome {
    // Empty when the read failed; the words are then in failure. A server that does not offer
    // attempts is no failure: found is set, with offered false.
    std::optional<TestAttempts> found;
    QString failure;
};

// Turns an exception of the read into a value, so the tests compare words and need no handlers of
// their own. The server is taken by value: the coroutine's frame keeps the copy while it is
// suspended, where a reference could outlive what it names.
QCoro::Task<ReadOutcome> outcomeOf(QCoro::Task<TestAttempts> read, ServerAddress server) {
    ReadOutcome outcome;
    try {
        // One co_await a statement, alone: g++ 12 mishandles one inside an aggregate's braces.
        TestAttempts found = co_await std::move(read);
        outcome.found = std::move(found);
        co_return outcome;
    } catch (...) {
        // The exception is asked for inside the handler, as current_exception gives a null pointer
        // once it is left. A handler may hold co_return, though not co_await.
        co_return ReadOutcome{.failure = attemptsFailureText(server, std::current_exception())};
    }
}

// The limit goes to the read itself, which has to end in time and say so. settle gets none, so
// running out of time shows up as the read's own failure text.
ReadOutcome readWithin(quint16 port, std::chrono::milliseconds limit) {
    const ServerAddress server = local(port);
    Settled<ReadOutcome> settled =
        settle(outcomeOf(readTestAttempts(server, {}, u"key_check"_s, limit), server));
    // These words match none of the expected failures, so a task that never settles is told apart
    // from a read that reported its timeout.
    return settled.value.value_or(ReadOutcome{.failure = u"did not end"_s});
}

// Says that sittings are offered and names the attempts endpoint, which is enough for the read to
// go on to its second request. The JSON row of serverOfAnotherMakeIsAskedNothingMore lacks both
// and ends after the first.
const QByteArray capabilities = ScriptedServer::json(
    R"({"version":1,"sittings":true,"endpoints":["/zachet/v1/sittings/attempts"]})");

} // namespace

class TestAttemptsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The order of the steps counts: the test has to be in the storage before a sitting of it
    // opens, and the pupils need the code which that opening returns.
    void classGivesTheFiguresOfEachQuestion() {
        ReferenceServer server;
        QVERIFY(addKeyCheckTest(server.storage()));
        const QString code = openTestSitting(server.storage(), u"key_check"_s);
        QVERIFY(!code.isEmpty());
        for (const SittingPupil& pupil : keyCheckClass())
            QVERIFY(sitTest(server.port(), code, pupil));

        const ReadOutcome read = readWithin(server.port(), 30s);
        QVERIFY2(read.found, qPrintable(read.failure));
        QVERIFY(read.found->offered);
        const QList<SittingAttempt>& attempts = read.found->attempts;
        // One attempt for each pupil, including the one at index 3, who gave a single answer and
        // did not finish. It is read all the same; leaving it out is up to finishedAnswers.
        QCOMPARE(attempts.size(), 4);
        QCOMPARE(attempts.at(0).pupil, u"Аверин Пётр"_s);
        QCOMPARE(attempts.at(0).grade, u"4"_s);
        QVERIFY(!attempts.at(3).finished());
        QCOMPARE(attempts.at(3).answers.size(), 1);

        // Four attempts go in, but the figures below count 3 pupils, those who finished.
        const QList<Question> questions = keyCheckQuestions();
        const QList<ItemFigures> figures =
            itemAnalysis(questions, finishedAnswers(attempts, questions));
        QCOMPARE(figures.size(), 4);
        // Totals 3, 2, 1: the upper group is Аверин, the lower Волков, who with Белова alone
        // gives the last question's wrong key.
        const QList<qsizetype> right{2, 1, 1, 2};
        // Here the upper group's share of right answers less the lower's. Аверин is right on the
        // first three questions and wrong on the last, Волков the other way round: 1 - 0 = 1 three
        // times, then 0 - 1 = -1. The right answers add up to the totals: 2 + 1 + 1 + 2 = 3 + 2 +
        // 1.
        const QList<double> discrimination{1, 1, 1, -1};
        for (qsizetype i = 0; i < figures.size(); ++i) {
            QCOMPARE(figures.at(i).pupils, 3);
            QCOMPARE(figures.at(i).right, right.at(i));
            QCOMPARE(figures.at(i).discrimination, discrimination.at(i));
        }
        // The counts add up to the 3 pupils, and an option nobody chose stays in the list with 0.
        QCOMPARE(figures.at(1).options,
                 (QList<ItemPart>{{u"Милан"_s, 2}, {u"Рим"_s, 1}, {u"Турин"_s, 0}}));
        // Pairs are counted one by one: the pupil who matched only Берлин counts here, though not
        // among the right answers of the whole question, of which there is 1.
        QCOMPARE(figures.at(2).pairs,
                 (QList<ItemPart>{{u"Германия — Берлин"_s, 2}, {u"Испания — Мадрид"_s, 1}}));
        // The discrimination of -1 is what gives this concern: the weakest pupil agrees with the
        // key and the strongest does not.
        QCOMPARE(figures.at(3).concerns, QList{ItemConcern::Reversed});
    }

    // Namesakes take the answers in their order; an answer to a question gone is left out.
    void answersFindTheirQuestionsByText() {
        // Now "2 + 2" stands at 0 and 1, and the other three questions move to 2, 3 and 4.
        QList<Question> questions = keyCheckQuestions();
        questions.insert(1, questions.at(0));
        const SittingAttempt attempt{.answers = {{u"2 + 2"_s, {.typed = u"4"_s}},
                                                 {u"Удалённый"_s, {.typed = u"x"_s}},
                                                 {u"2 + 2"_s, {.typed = u"5"_s}}}};
        const AttemptAnswers put = answersToQuestions(attempt, questions);
        // One place for each question, not for each of the three answers. The typed 4 goes to the
        // first namesake and 5 to the second; the answer between them matches no question and
        // shifts nothing, and questions without an answer keep an empty place.
        QCOMPARE(put.answers.size(), 5);
        QCOMPARE(put.answers.at(0)->typed, u"4"_s);
        QCOMPARE(put.answers.at(1)->typed, u"5"_s);
        QVERIFY(!put.answers.at(2) && !put.answers.at(3) && !put.answers.at(4));
    }

    // Three ways to lack sittings: an error status, a success that is not JSON, and JSON without
    // the key.
    void serverOfAnotherMakeIsAskedNothingMore_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no such page")
            << ScriptedServer::response(404, "text/html", "<html>Not Found</html>");
        QTest::newRow("a page of its own")
            << ScriptedServer::response(200, "text/html", "<html>Школа</html>");
        QTest::newRow("JSON without sittings") << ScriptedServer::json(R"({"version":1})");
    }
    void serverOfAnotherMakeIsAskedNothingMore() {
        QFETCH(QByteArray, answer);
        ScriptedServer server;
        server.answer("/zachet/v1/capabilities", answer);
        const ReadOutcome read = readWithin(server.port(), 30s);
        QVERIFY2(read.found, qPrintable(read.failure));
        QVERIFY(!read.found->offered);
        // One request in all, the look at the capabilities: the attempts were not asked for.
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(waitedFor("the server's exchanges to end",
                          [&] { return server.openExchanges().isEmpty(); }));
    }

    // The %1 in a row stands for the port, which is known only once the test has started its
    // server.
    void failuresAreSaidInWords_data() {
        QTest::addColumn<QByteArray>("attempts");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused")
            << ScriptedServer::response(500, "text/plain", "database down") << 0
            << u"Результаты по вопросам не получены: сервер отказал (код 500)."_s;
        QTest::newRow("login refused")
            << ScriptedServer::response(401, "text/plain", "login") << 0
            << u"Результаты по вопросам не получены: неверное имя или пароль (127.0.0.1:%1)."_s;
        QTest::newRow("not a list") << ScriptedServer::json(R"({"user":"x"})") << 0
                                    << u"Результаты по вопросам не получены: ответ сервера не "
                                       u"прочитан."_s;
        // Past the read's limit of 300 ms: an answer that never comes in time.
        QTest::newRow("no answer") << ScriptedServer::json("[]") << 3000
                                   << u"Результаты по вопросам не получены: сервер не ответил."_s;
    }
    void failuresAreSaidInWords() {
        QFETCH(QByteArray, attempts);
        QFETCH(int, delayMs);
        QFETCH(QString, said);
        ScriptedServer server;
        // Answered at once and in order in each row, so the failure comes from the attempts
        // request.
        server.answer("/zachet/v1/capabilities", capabilities);
        server.answer("/zachet/v1/sittings/attempts", attempts, delayMs);
        const ReadOutcome read = readWithin(server.port(), 300ms);
        QVERIFY(!read.found);
        // Only the login row has a place for the port. Calling arg on a text without one would
        // leave it as it is but print a warning.
        QCOMPARE(read.failure, said.contains(u"%1"_s) ? said.arg(server.port()) : said);
        const QList<ScriptedServer::Request> asked =
            server.requestsTo("/zachet/v1/sittings/attempts");
        // Asked once: neither a refusal nor a missing answer leads to a second try.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).body, "tableName=key_check&answers=1"_ba);
        // A read that gave up on a late answer still has to let go of its connection, so the test
        // also waits until the server has no exchange open.
        QVERIFY(waitedFor("the server's exchanges to end",
                          [&] { return server.openExchanges().isEmpty(); }));
    }
};

// The application object made here supplies the event loop, without which neither the sockets nor
// the coroutines waiting on them would go on.
QTEST_GUILESS_MAIN(TestAttemptsTest)
#include "test_test_attempts.moc"
