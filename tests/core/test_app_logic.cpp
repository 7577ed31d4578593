// AppLogic against a scripted HTTP server on 127.0.0.1: the bytes of each
// request, how answers are taken, the broadcast pause and the follow-up fetches.
#include "bloc.h"
#include "case_end.h"
#include "scripted_server.h"
#include "settle.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Adjacent literals take the u prefix of the first, so the whole text is UTF-16 until toUtf8 turns
// it into the bytes the server sends. The scores are JSON strings, not numbers, and come out as
// texts such as "9".
const QByteArray testsJson =
    u"[{\"testName\":\"Дроби\",\"tableName\":\"drobi\",\"score_for_5\":\"9\","
    "\"score_for_4\":\"7\",\"score_for_3\":\"5\",\"score_for_2\":\"3\","
    "\"class\":\"5А\",\"author\":\"Иванова\"}]"_s.toUtf8();

// Builds one element with the same eight keys as testsJson, without brackets or commas, which
// callers add when they join elements. The table name goes in unescaped, so it must hold no quote
// or backslash. It is also what tells one element from another in the list checks.
QByteArray testElement(const QString& tableName) {
    return u"{\"testName\":\"t\",\"tableName\":\"%1\",\"score_for_5\":\"1\",\"score_for_4\":\"1\","
           "\"score_for_3\":\"1\",\"score_for_2\":\"1\",\"class\":\"1\",\"author\":\"a\"}"_s
               .arg(tableName)
               .toUtf8();
}

// The answers text holds two options parted by a comma and a space, and both comparable texts are
// empty, so one record covers splitting a list and splitting nothing.
const QByteArray questionsJson = u"[{\"type\":\"ch\",\"question\":\"Столица?\",\"score\":\"1\","
                                 "\"answers\":\"Москва, Париж\",\"correctAnswer\":\"Москва\","
                                 "\"comparable\":\"\",\"comparableTo\":\"\"}]"_s.toUtf8();

// A hop with an empty body: Content-Length 0 ends the answer at its headers, and Connection: close
// makes the client open a new connection for the next address.
QByteArray redirect(const QByteArray& to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace

// Each case, and each data row, gets its own server and AppLogic from init, so scripted answers,
// logged requests and the current test do not pass from one to the next.
class AppLogicTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    // Declared after the server, so it is destroyed before it, the same order cleanup uses.
    // Operations still under way therefore do not outlive the server they talk to.
    std::unique_ptr<AppLogic> logic;

    AppLogic& freshLogic() {
        // The port is read here, once, so the server must exist before this call, and an AppLogic
        // made earlier does not follow a server that is replaced later.
        logic = std::make_unique<AppLogic>(
            ServerAddress{.host = u"127.0.0.1"_s, .port = server->port()});
        return *logic;
    }

    // The failure lines a case must write, one each; any other failure line fails the case.
    static void expectFailureLines(std::initializer_list<QString> patterns) {
        // Each call covers one message, and Qt Test fails the case if that message does not come.
        // The patterns must be registered before the operation starts, since the line may be
        // written while settle runs.
        for (const QString& pattern : patterns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(pattern));
        // Ignored messages are taken out first, so this catches a second copy of an expected line
        // as well as an unexpected one. It lasts for the current case only, so a case that does
        // not call this helper gets no such check from it.
        QTest::failOnWarning(QRegularExpression(u" failed: "_s));
    }

    // The comparison is for equality, so it keeps the event loop turning until exactly this many
    // requests are logged. One request too many makes it run into the timeout and fail, just as
    // one too few does.
    void waitForRequests(qsizetype count) {
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), count, 30000);
    }
    // Every operation started, the follow-up fetches and broadcasts included, has ended.
    void waitForOperations() { QTRY_COMPARE_WITH_TIMEOUT(logic->operationsUnderWay(), 0, 30000); }

private Q_SLOTS:
    void init() {
        // The server comes first because freshLogic asks it for its port.
        server = std::make_unique<ScriptedServer>();
        freshLogic();
    }
    void cleanup() {
        // Runs after failed cases too. The server pointer is null here after
        // unreachableServerFails, which destroys the server itself.
        VERIFY_CASE_ENDED(logic.get(), server.get());
        // The client goes before the server, so that no operation sees its connection drop during
        // teardown and writes a failure line of its own.
        logic.reset();
        server.reset();
    }

    void getSendsNoBodyAndNoContentType() {
        server->answer("/getGrades.php", ScriptedServer::json("[]"));
        QVERIFY(settle(logic->getGrade()).succeeded());
        const auto& request = server->requests().at(0);
        QVERIFY(request.head.startsWith("GET /getGrades.php HTTP/1.1\r\n"));
        // Header names are case-insensitive, so the head is lowered before the search. Otherwise a
        // header written in another case would slip past a check for absence.
        QVERIFY(!request.head.toLower().contains("content-type"));
        QVERIFY(request.body.isEmpty());
    }

    // Fixes the wire format byte for byte: the order of the fields, the encoding and the presence
    // of empty ones. Any change in how the form is built shows up here first.
    void postTestSendsExactFormBytes() {
        server->answer("/postTest.php", ScriptedServer::response(200, "text/plain", "ok"));
        const Test test{.testName = u"Дроби & доли"_s,
                        .tableName = u"a=b"_s,
                        .score5 = u"9"_s,
                        .score4 = u"7"_s,
                        .score3 = u""_s,
                        .score2 = u"3"_s,
                        .classNumber = u"5А"_s,
                        .author = u"Мария Ивановна"_s};
        QVERIFY(settle(logic->postTest(test)).succeeded());

        const auto& request = server->requests().at(0);
        QVERIFY(request.head.startsWith("POST /postTest.php HTTP/1.1\r\n"));
        // The leading line break ties the match to the start of a header line, so the same words
        // inside another header's value would not satisfy it.
        QVERIFY(request.head.contains(
            "\r\nContent-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"));
        // The length must count the encoded bytes, not the characters of the texts: one Cyrillic
        // letter such as Д takes six bytes in the body, %D0%94.
        QVERIFY(request.head.contains(
            QByteArray("\r\nContent-Length: " + QByteArray::number(request.body.size()) + "\r\n")));
        // The order is that of the request, not of the Test members: author comes third and the
        // scores rise from 2 to 5. A space becomes +, the & in the name %26 and the = in the table
        // name %3D, so neither can be taken for a form delimiter. The empty score3 is still sent,
        // as "score3=".
        QCOMPARE(request.body,
                 QByteArray("testName=%D0%94%D1%80%D0%BE%D0%B1%D0%B8+%26+%D0%B4%D0%BE%D0%BB%D0%B8"
                            "&tableName=a%3Db&author=%D0%9C%D0%B0%D1%80%D0%B8%D1%8F+"
                            "%D0%98%D0%B2%D0%B0%D0%BD%D0%BE%D0%B2%D0%BD%D0%B0"
                            "&score2=3&score3=&score4=7&score5=9&class=5%D0%90"));
        // postTest fetches nothing by itself.
        QCOMPARE(logic->operationsUnderWay(), 0);
        QCOMPARE(server->requests().size(), 1);
    }

    // A change looks at neither the status nor the body of a complete answer: 500 and 404 pages
    // both settle as succeeded. Fetches differ, since they must decode what they get.
    void errorPageCountsAsDone() {
        server->answer("/postTest.php", ScriptedServer::response(500, "text/html",
                                                                 "<h1>Internal Server Error</h1>"));
        QVERIFY(settle(logic->postTest(Test{})).succeeded());
        server->answer("/removeTest.php",
                       ScriptedServer::response(404, "text/html", "<h1>Not Found</h1>"));
        // Scripted before removeTest is called, because the follow-up fetch may reach the server
        // before settle returns.
        server->answer("/get_top_data.php", ScriptedServer::json("[]"));
        QVERIFY(settle(logic->removeTest(u"x"_s)).succeeded());
        waitForRequests(3); // the follow-up fetch ran all the same
    }

    // The fetch fails because the HTML body does not parse, not because of the 404, as the
    // expected line shows. The same page in answer to a change counts as success.
    void errorPageFailsAFetch() {
        server->answer("/get_top_data.php",
                       ScriptedServer::response(404, "text/html", "<html>Not Found</html>"));
        expectFailureLines({u"^getTopTestData failed: answer is not JSON"_s});
        const auto outcome = settle(logic->getTopTestData());
        QVERIFY(outcome.failed());
        QVERIFY(outcome.error.contains(u"not JSON"_s));
    }

    // The limit is five redirects for one request, tested on both sides of its edge.
    void redirects_data() {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("five followed") << 5 << true;
        QTest::newRow("sixth fails") << 6 << false;
    }
    void redirects() {
        QFETCH(int, hops);
        QFETCH(bool, succeeds);
        QByteArray from = "/getGrades.php";
        for (int i = 1; i <= hops; ++i) {
            const QByteArray to = "/hop" + QByteArray::number(i);
            server->answer(from, redirect(to));
            from = to;
        }
        server->answer(from, ScriptedServer::json("[{\"user\":\"Петя\"}]"));
        const auto outcome = settle(logic->getGrade());
        QCOMPARE(outcome.succeeded(), succeeds);
        // A failed outcome has no value to read, so the grade is looked at only in the row that
        // succeeds.
        if (succeeds)
            QCOMPARE(outcome.value->at(0).user, u"Петя"_s);
    }

    void failedRequests_data() {
        QTest::addColumn<QByteArray>("answer");
        // The body is a sound empty array with the right length, so only the status can make this
        // row fail. Together with errorPageCountsAsDone it shows that 404 and 500 are accepted but
        // 042 is not.
        QTest::newRow("status below 100")
            << QByteArray("HTTP/1.1 042 Odd\r\nContent-Length: 2\r\n\r\n[]");
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n");
        // Fifty bytes are announced and two delivered. Those two are valid JSON by themselves, so
        // the shortfall has to be found from the length and not from the content.
        QTest::newRow("body cut short") << QByteArray(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n[]");
    }
    void failedRequests() {
        QFETCH(QByteArray, answer);
        server->answer("/removeTest.php", answer);
        const auto outcome = settle(logic->removeTest(u"x"_s));
        QVERIFY(outcome.failed());
        // No follow-up fetch after a failed change (the exchange itself may retry a garbled one).
        QCOMPARE(logic->operationsUnderWay(), 0);
        // Asks for one path instead of counting requests, because a retried exchange would add to
        // the total without being a follow-up.
        QVERIFY(server->requestsTo("/get_top_data.php").isEmpty());
    }

    // The port is noted while the server still lives, and the server is destroyed before the
    // request, so that nothing listens at an address that was valid a moment ago.
    void unreachableServerFails() {
        const quint16 closedPort = server->port();
        server.reset();
        // A second client local to this case; the one made by init stays idle and is checked in
        // cleanup as usual.
        AppLogic offline(ServerAddress{.host = u"127.0.0.1"_s, .port = closedPort});
        expectFailureLines({u"^getGrade failed: "_s});
        const auto outcome = settle(offline.getGrade());
        QVERIFY(outcome.failed());
    }

    // The first three rows are valid JSON of the wrong shape and the last is no JSON. For grades,
    // all four fail the operation itself, unlike the test list, where a wrong shape fails only the
    // rebuild and the fetch still succeeds.
    void gradeMustBeAnArray_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("object") << QByteArray("{\"user\":\"a\"}");
        QTest::newRow("text") << QByteArray("\"a\"");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("empty") << QByteArray("");
    }
    void gradeMustBeAnArray() {
        QFETCH(QByteArray, body);
        server->answer("/getGrades.php", ScriptedServer::json(body));
        QVERIFY(settle(logic->getGrade()).failed());
    }

    void listIsBroadcastAbout500msAfterTheFetch() {
        server->answer("/get_top_data.php", ScriptedServer::json(testsJson));
        // The spy is attached before the fetch starts, so that a broadcast sent too early is
        // recorded and caught by the zero count below.
        QSignalSpy spy(logic.get(), &AppLogic::testListStream);
        QVERIFY(settle(logic->getTopTestData()).succeeded());
        QElapsedTimer sinceCompletion;
        sinceCompletion.start();
        QCOMPARE(logic->testList().size(), 1); // rebuilt already, not yet announced
        // This also guards the wait below: QSignalSpy::wait looks for a new emission, so a signal
        // that had already come would leave it waiting in vain.
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(30000));
        // The clock starts only once settle has returned, when part of the pause may have passed,
        // so the bound is 450 and not 500. The pause has no upper bound here except the 30 seconds
        // of the wait.
        QVERIFY2(sinceCompletion.elapsed() >= 450,
                 qPrintable(QString::number(sinceCompletion.elapsed())));
        // The spy keeps signal arguments as QVariant, so the list is taken out by its type. The
        // checks after it cover keys whose members are named differently: class becomes
        // classNumber and score_for_5 becomes score5.
        const auto tests = spy.at(0).at(0).value<QList<Test>>();
        QCOMPARE(tests.size(), 1);
        QCOMPARE(tests.at(0).author, u"Иванова"_s);
        QCOMPARE(tests.at(0).classNumber, u"5А"_s);
        QCOMPARE(tests.at(0).score5, u"9"_s);
    }

    // An empty array is a valid result and is announced, so listeners can clear what they show.
    // Spaces around and inside the brackets change nothing.
    void emptyArrayBroadcastsAnEmptyList() {
        server->answer("/getFullTestData.php", ScriptedServer::json(" [ ] "));
        QSignalSpy spy(logic.get(), &AppLogic::questionListStream);
        QVERIFY(settle(logic->getFullTestData(u"t"_s)).succeeded());
        QVERIFY(spy.wait(30000));
        QVERIFY(spy.at(0).at(0).value<QList<Question>>().isEmpty());
    }

    void notAnArrayEmptiesTheListAndBroadcastsNothing() {
        server->answer("/get_top_data.php", ScriptedServer::json(testsJson));
        // Second answer for the same path: the first fetch takes the good list and the second
        // takes this object, so the list has something to lose.
        server->answer("/get_top_data.php", ScriptedServer::json("{\"tests\":[]}"));
        QSignalSpy spy(logic.get(), &AppLogic::testListStream);
        QVERIFY(settle(logic->getTopTestData()).succeeded());
        // The first broadcast must arrive before the second fetch starts. Otherwise it could come
        // late and be confused with one from the failed rebuild.
        QVERIFY(spy.wait(30000));
        // The fetch itself completes; the rebuild that it does not wait for fails.
        expectFailureLines({u"^setTestList failed: "_s});
        QVERIFY(settle(logic->getTopTestData()).succeeded());
        QCOMPARE(logic->testList().size(), 0);
        // Counting at once would prove nothing, because a broadcast comes after a pause. Once no
        // operation is left, none can still be on its way, and the count of 1 is the first
        // fetch's.
        waitForOperations();
        QCOMPARE(spy.size(), 1);
    }

    void badElementKeepsTheRecordsBeforeIt() {
        // Element 0 is sound, element 1 lacks everything but its name, and element 2 is sound
        // again. Decoding stops at the first bad element, so the list ends up with "one" alone and
        // "three" is not reached.
        const QByteArray body = '[' + testElement(u"one"_s) + ",{\"testName\":\"two\"}," +
                                testElement(u"three"_s) + ']';
        server->answer("/get_top_data.php", ScriptedServer::json(body));
        QSignalSpy spy(logic.get(), &AppLogic::testListStream);
        // Elements are numbered from 0 in this message, so the second one is "element 1".
        expectFailureLines({u"^setTestList failed: .*element 1"_s});
        QVERIFY(settle(logic->getTopTestData()).succeeded());
        QCOMPARE(logic->testList().size(), 1);
        QCOMPARE(logic->testList().at(0).tableName, u"one"_s);
        waitForOperations();
        QCOMPARE(spy.size(), 0);
    }

    void questionsAreSplitAndBroadcast() {
        server->answer("/getFullTestData.php", ScriptedServer::json(questionsJson));
        QSignalSpy spy(logic.get(), &AppLogic::questionListStream);
        QVERIFY(settle(logic->getFullTestData(u"Гео граф"_s)).succeeded());
        QCOMPARE(server->requests().at(0).body,
                 QByteArray("tableName=%D0%93%D0%B5%D0%BE+%D0%B3%D1%80%D0%B0%D1%84"));
        QVERIFY(spy.wait(30000));
        const auto questions = spy.at(0).at(0).value<QList<Question>>();
        QCOMPARE(questions.at(0).answers, (QStringList{u"Москва"_s, u"Париж"_s}));
        // Splitting an empty text gives a list with one empty string, not an empty list. Code that
        // counts the items of comparable must allow for that.
        QCOMPARE(questions.at(0).comparable, QStringList{u""_s});
    }

    // No current test is set on a fresh AppLogic, and without one there is no table name to send.
    // Both calls fail before anything goes out, so the server logs no request.
    void questionChangesNeedACurrentTest() {
        expectFailureLines({u"^postQuestion failed: "_s, u"^removeQuestion failed: "_s});
        QVERIFY(settle(logic->postQuestion(NewQuestion{})).failed());
        QVERIFY(settle(logic->removeQuestion(u"q"_s)).failed());
        QCOMPARE(server->requests().size(), 0);
    }

    void postQuestionSendsFieldsInOrderThenRefetches() {
        // The table name in the body comes from here; NewQuestion has no field for it.
        logic->setCurrentTestData(Test{.tableName = u"geo"_s});
        server->answer("/postQuestion.php", ScriptedServer::response(200, "text/plain", ""));
        server->answer("/getFullTestData.php", ScriptedServer::json(questionsJson));
        QSignalSpy spy(logic.get(), &AppLogic::questionListStream);
        // The single space in comparableTo goes out as "+", so texts are sent as given, neither
        // trimmed nor dropped when blank.
        const NewQuestion question{.answers = u"москва, париж"_s,
                                   .comparable = u""_s,
                                   .comparableTo = u" "_s,
                                   .correctAnswer = u"москва"_s,
                                   .question = u"Столица Франции?"_s,
                                   .score = u"2"_s,
                                   .type = u"ch"_s};
        QVERIFY(settle(logic->postQuestion(question)).succeeded());
        QCOMPARE(
            server->requests().at(0).body,
            QByteArray(
                "question=%D0%A1%D1%82%D0%BE%D0%BB%D0%B8%D1%86%D0%B0+%D0%A4%D1%80%D0%B0%D0%BD%D1%86"
                "%D0%B8%D0%B8%3F&type=ch&answers=%D0%BC%D0%BE%D1%81%D0%BA%D0%B2%D0%B0%2C+%D0%BF%D0%"
                "B0"
                "%D1%80%D0%B8%D0%B6&correctAnswer=%D0%BC%D0%BE%D1%81%D0%BA%D0%B2%D0%B0&comparable="
                "&comparableTo=+&score=2&tableName=geo"));
        // The follow-up fetch is not part of what settle waited for, so its request has to be
        // awaited before it is read.
        waitForRequests(2);
        QCOMPARE(server->requests().at(1).path, QByteArray("/getFullTestData.php"));
        QCOMPARE(server->requests().at(1).body, QByteArray("tableName=geo"));
        QVERIFY(spy.wait(30000));
    }

    // A question change refetches the test current when its answer arrives, not when it was sent.
    void questionChangesRefetchTheTestCurrentWhenTheAnswerArrives_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        // The question holds an ampersand and a question mark, which must be sent as %26 and %3F.
        // Both rows share it, so removal and posting are shown to encode the text alike.
        const QByteArray question = "%D0%A1%D0%BA%D0%BE%D0%BB%D1%8C%D0%BA%D0%BE+%26+%D1%81%D0%BA%"
                                    "D0%BE%D0%BB%D1%8C%D0%BA%D0%BE%3F";
        QTest::newRow("removeQuestion")
            << QByteArray("/removeQuestion.php") << "question=" + question + "&tableName=first";
        QTest::newRow("postQuestion")
            << QByteArray("/postQuestion.php")
            << "question=" + question +
                   "&type=wr&answers=&correctAnswer=&comparable=&comparableTo=&score=1"
                   "&tableName=first";
    }
    void questionChangesRefetchTheTestCurrentWhenTheAnswerArrives() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        logic->setCurrentTestData(Test{.tableName = u"first"_s});
        // The answer has to be outstanding while the current test is switched below, hence the
        // delay passed as the last argument.
        server->answer(path, ScriptedServer::response(200, "text/plain", ""), 300);
        server->answer("/getFullTestData.php", ScriptedServer::json("[]"));
        const QString text = u"Сколько & сколько?"_s;
        auto change = path == "/removeQuestion.php"
                          ? logic->removeQuestion(text)
                          : logic->postQuestion(NewQuestion{.answers = u""_s,
                                                            .comparable = u""_s,
                                                            .comparableTo = u""_s,
                                                            .correctAnswer = u""_s,
                                                            .question = text,
                                                            .score = u"1"_s,
                                                            .type = u"wr"_s});
        // The change runs without being awaited. Once its request is logged, its body is fixed
        // with "first", and only then may the current test change; switching earlier could alter
        // the body itself.
        waitForRequests(1);
        logic->setCurrentTestData(Test{.tableName = u"second"_s});
        QVERIFY(settle(std::move(change)).succeeded());
        QCOMPARE(server->requests().at(0).body, body);
        waitForRequests(2);
        QCOMPARE(server->requests().at(1).path, QByteArray("/getFullTestData.php"));
        QCOMPARE(server->requests().at(1).body, QByteArray("tableName=second"));
    }

    // A server that carries a request out and closes without answering: the request is
    // not sent again, and the operation fails with no follow-up fetch.
    void aRequestClosedUnansweredIsSentOnceAndFails_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("GET") << QByteArray("/getGrades.php");
        QTest::newRow("removeTest") << QByteArray("/removeTest.php");
        QTest::newRow("postQuestion") << QByteArray("/postQuestion.php");
    }
    void aRequestClosedUnansweredIsSentOnceAndFails() {
        QFETCH(QByteArray, path);
        server->answer(path, QByteArray()); // closes the connection once the request is read
        logic->setCurrentTestData(Test{.tableName = u"t"_s});
        // getGrade returns a task with a value, so a small coroutine wraps it to give all three
        // branches the type Task<>. It takes the AppLogic as a parameter and captures nothing:
        // parameters live in the coroutine's frame, while captures would die with the temporary
        // lambda before the coroutine ends.
        QCoro::Task<> operation = path == "/getGrades.php"
            ? [](AppLogic& logic) -> QCoro::Task<> { co_await logic.getGrade(); }(*logic)
            : path == "/removeTest.php" ? logic->removeTest(u"t"_s)
                                        : logic->postQuestion(NewQuestion{});
        const QString name = path == "/getGrades.php"    ? u"getGrade"_s
                             : path == "/removeTest.php" ? u"removeTest"_s
                                                         : u"postQuestion"_s;
        expectFailureLines({u"^"_s + name + u" failed: .*closed before an answer"_s});
        QVERIFY(settle(std::move(operation)).failed());
        // A request sent again would have reached the server before the failure; a follow-up
        // fetch would be under way.
        QCOMPARE(logic->operationsUnderWay(), 0);
        QCOMPARE(server->requests().size(), 1);
    }

    // Answers that end with the connection, as PHP's built-in server gives them.
    void anAnswerEndingWithItsConnectionIsReadWholeFromOneRequest() {
        // With neither a length nor chunks, the close is the only mark of the body's end. It must
        // be read as a normal finish, not as a cut connection that calls for another request.
        server->answer("/get_top_data.php",
                       "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
                       "Connection: close\r\n\r\n" +
                           testsJson);
        QSignalSpy spy(logic.get(), &AppLogic::testListStream);
        QVERIFY(settle(logic->getTopTestData()).succeeded());
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(0).value<QList<Test>>().size(), 1);
        QCOMPARE(server->requests().size(), 1);
    }

    // A body of several MiB, read in many pieces, comes whole and in order however it is
    // delimited: into the block its length reserved, or into blocks joined once it is read.
    void aLargeAnswerIsReadWholeHoweverDelimited_data() {
        QTest::addColumn<QByteArray>("delimiting"); // how the body is framed after the status line
        QTest::newRow("Content-Length") << QByteArray("length");
        QTest::newRow("chunked") << QByteArray("chunked");
        QTest::newRow("to the end of the connection") << QByteArray("close");
    }
    void aLargeAnswerIsReadWholeHoweverDelimited() {
        QFETCH(QByteArray, delimiting);
        constexpr int count = 50'000; // some 8 MiB
        QByteArray body = "[";
        for (int i = 0; i < count; ++i)
            body += (i ? "," : "") + testElement(u"t%1"_s.arg(i));
        body += ']';
        QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n";
        if (delimiting == "length") {
            answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        } else if (delimiting == "chunked") {
            answer += "Transfer-Encoding: chunked\r\n\r\n";
            // Chunks of an odd size, so that chunk edges and the pieces read fall apart.
            for (qsizetype at = 0; at < body.size(); at += 4093) {
                const QByteArray chunk = body.mid(at, 4093);
                // Chunk sizes are written in hexadecimal: 4093 becomes "ffd". The last chunk is
                // usually shorter, as mid stops at the end of the body, so the size is taken from
                // the chunk itself.
                answer += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            // A chunk of size zero followed by an empty line ends the body.
            answer += "0\r\n\r\n";
        } else {
            answer += "Connection: close\r\n\r\n" + body;
        }
        server->answer("/get_top_data.php", answer);
        QVERIFY(settle(logic->getTopTestData(), 60000).succeeded());
        QCOMPARE(logic->testList().size(), count);
        // The size alone would not show pieces joined in the wrong order, so the first, middle and
        // last names are checked: t0, t25000 and t49999.
        for (const int i : {0, count / 2, count - 1})
            QCOMPARE(logic->testList().at(i).tableName, u"t%1"_s.arg(i));
    }

    // A connection closed without a word after some redirects fails the request: it is not
    // sent again on a fresh connection, where the redirect count would start over.
    void aRedirectChainCutShortIsNotStartedAgain() {
        server->answer("/getGrades.php", redirect("/hop1"));
        server->answer("/hop1", redirect("/hop2"));
        server->answer("/hop2", redirect("/hop3"));
        // The first visit to /hop3 gets a close without an answer, and the redirect below waits
        // for a second visit that must not come. Three redirects are used up by then and four more
        // lead to /hop7: seven in one chain break the limit of five, but a count started again at
        // /hop3 would let them through.
        server->answer("/hop3", QByteArray());
        server->answer("/hop3", redirect("/hop4"));
        for (int i = 4; i <= 6; ++i)
            server->answer("/hop" + QByteArray::number(i),
                           redirect("/hop" + QByteArray::number(i + 1)));
        server->answer("/hop7", ScriptedServer::json("[]"));
        expectFailureLines({u"^getGrade failed: "_s});
        QVERIFY(settle(logic->getGrade()).failed());
        QCOMPARE(server->requests().size(), 4);
        QCOMPARE(server->requestsTo("/hop3").size(), 1);
    }

    // Over 256 MiB announced, by its length or by one chunk's size: the request fails at once.
    void oversizedAnswersFailAtOnce_data() {
        QTest::addColumn<QByteArray>("head");
        // 256 MiB is 268435456 bytes, so this length is one byte over the limit.
        QTest::newRow("Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 268435457\r\n\r\n[");
        // The first chunk, hexadecimal 10, carries 16 bytes. The next announces hexadecimal
        // 10000000, which is exactly 256 MiB, so the two together come to 268435472 bytes and pass
        // the limit.
        QTest::newRow("chunk size") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n[\"0123456789abc\"\r\n"
            "10000000\r\n[");
    }
    void oversizedAnswersFailAtOnce() {
        QFETCH(QByteArray, head);
        // One byte of the oversized part is sent, so the failure has to come from the announced
        // size and not from the bytes received.
        server->answer("/getGrades.php", head, 0);
        expectFailureLines({u"^getGrade failed: .*larger than 256 MiB"_s});
        QVERIFY(settle(logic->getGrade()).failed());
    }

    void removeTestRefetchesTheTestList() {
        server->answer("/removeTest.php", ScriptedServer::response(200, "text/plain", ""));
        server->answer("/get_top_data.php", ScriptedServer::json(testsJson));
        QSignalSpy spy(logic.get(), &AppLogic::testListStream);
        QVERIFY(settle(logic->removeTest(u"drobi"_s)).succeeded());
        QCOMPARE(server->requests().at(0).body, QByteArray("tableName=drobi"));
        QVERIFY(spy.wait(30000));
        QCOMPARE(server->requests().at(1).path, QByteArray("/get_top_data.php"));
    }

    // Answers of odd shapes fail or decode, and a failure is logged once.
    void oddAnswersFailOnceOrDecode_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failureLine"); // empty: none
        QTest::addColumn<int>("tests");
        QTest::addColumn<int>("nameLength");
        // The parser itself gives up on the nesting, so this failure belongs to the fetch, and the
        // list is not rebuilt.
        QTest::newRow("100 000 levels deep")
            << QByteArray(QByteArray(100000, '[') + QByteArray(100000, ']'))
            << u"^getTopTestData failed: answer is not JSON: .*too deep"_s << 0 << 0;
        // One object plus 999,999 more. The JSON is sound and the fetch succeeds, but decoding
        // stops at element 0, so there is one failure line and not a million.
        QTest::newRow("a million empty objects")
            << QByteArray("[{}" + QByteArray(",{}").repeated(999'999) + ']')
            << u"^setTestList failed: element 0: "_s << 0 << 0;
        QByteArray big = testElement(u"big"_s);
        big.replace(QByteArray("\"testName\":\"t\""),
                    QByteArray("\"testName\":\"" + QByteArray(10'000'000, 'x') + '"'));
        QTest::newRow("10 MB string")
            << QByteArray('[' + big + ']') << QString() << 1 << 10'000'000;
    }
    void oddAnswersFailOnceOrDecode() {
        QFETCH(QByteArray, body);
        QFETCH(QString, failureLine);
        QFETCH(int, tests);
        QFETCH(int, nameLength);
        server->answer("/get_top_data.php", ScriptedServer::json(body));
        if (!failureLine.isEmpty())
            expectFailureLines({failureLine});
        const auto outcome = settle(logic->getTopTestData());
        // Only a line that starts with getTopTestData means that the fetch failed. A setTestList
        // line belongs to the rebuild, and the outcome is still a success.
        QCOMPARE(outcome.failed(), failureLine.startsWith(u"^getTopTestData"_s));
        QCOMPARE(logic->testList().size(), tests);
        if (tests)
            QCOMPARE(logic->testList().at(0).testName.size(), nameLength);
    }

    // The window keeps answering while a long answer decodes: the decoding runs on a worker of
    // the thread pool, and a timer on this thread keeps firing meanwhile.
    void theEventLoopTurnsWhileALargeAnswerDecodes() {
        constexpr int count = 60'000;
        QByteArray body = "[";
        for (int i = 0; i < count; ++i)
            body += (i ? "," : "") + testElement(u"t%1"_s.arg(i));
        body += ']';
        server->answer("/get_top_data.php", ScriptedServer::json(body));
        int ticksWhileDecoding = 0;
        QTimer timer;
        timer.setInterval(1);
        // A tick counts only while a worker of the global pool is busy, so time spent receiving
        // the answer does not pass for decoding. If the decoding ran on this thread, the timer
        // could not fire during it and the count would stay near zero.
        connect(&timer, &QTimer::timeout, this, [&] {
            if (QThreadPool::globalInstance()->activeThreadCount() > 0)
                ++ticksWhileDecoding;
        });
        timer.start();
        QVERIFY(settle(logic->getTopTestData(), 60000).succeeded());
        timer.stop();
        QCOMPARE(logic->testList().size(), count);
        QCOMPARE(logic->testList().last().tableName, u"t%1"_s.arg(count - 1));
        QVERIFY2(ticksWhileDecoding >= 2, qPrintable(QString::number(ticksWhileDecoding)));
    }

    // Discarding the returned task does not cancel it: the fetch, the rebuild and the broadcast
    // all run to the end.
    void droppedOperationsStillRun() {
        server->answer("/get_top_data.php", ScriptedServer::json(testsJson));
        QSignalSpy spy(logic.get(), &AppLogic::testListStream);
        logic->getTopTestData(); // nobody awaits it
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(0).value<QList<Test>>().size(), 1);
    }
};

// Runs the cases under a QCoreApplication, which gives the event loop that sockets and timers need
// without a display.
QTEST_GUILESS_MAIN(AppLogicTest)
#include "test_app_logic.moc"
