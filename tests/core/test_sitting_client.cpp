// The client of the sittings under /zachet/v1/ against zachet-server: a sitting opened, followed
// while three pupils take it through the page's own requests, and ended early; what a server of
// another make is asked (the capabilities once, and nothing else); the refusals and the silence
// said in the words a screen shows.
#include "bloc.h"
#include "case_end.h"
#include "reference_server.h"
#include "scripted_server.h"
#include "settle.h"
#include "sitting_client.h"
#include "sitting_samples.h"
#include "sitting_texts.h"
#include "storage.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The message a screen would show for the task's failure; empty when it succeeded.
template <typename T> QCoro::Task<QString> messageOf(QCoro::Task<T> task) {
    // Turns a failure into a value that QCOMPARE can check. The task is held in this coroutine's
    // own frame, so it stays alive while it is awaited.
    try {
        co_await std::move(task);
    } catch (const SittingError& error) {
        co_return error.message;
    } catch (const std::exception& error) {
        // The prefix keeps an exception of another type from matching an expected sentence, and
        // its text still appears in the test's output.
        co_return u"not a SittingError: "_s + QString::fromUtf8(error.what());
    }
    co_return QString();
}

} // namespace

// One reference server lives for the whole run, while the scripted server is new for each test and
// data row. A test picks its server through onReference() or onScripted(), which build a fresh
// AppLogic and return its SittingClient. The tests of the texts need neither.
class SittingClientTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<ReferenceServer> reference;
    std::unique_ptr<ScriptedServer> scripted;
    // Declared last and so destroyed first, before the servers it talks to.
    std::unique_ptr<AppLogic> logic;

    // Replaces the AppLogic of any earlier call, which leaves references to the old one dangling.
    // A test therefore calls this, or one of the two helpers below, once and keeps the result.
    AppLogic& logicOf(quint16 port) {
        logic = std::make_unique<AppLogic>(ServerAddress{.host = u"127.0.0.1"_s, .port = port});
        return *logic;
    }
    SittingClient& onReference() { return SittingClient::of(logicOf(reference->port())); }
    SittingClient& onScripted() { return SittingClient::of(logicOf(scripted->port())); }

private Q_SLOTS:
    // The sample test is put straight into the server's storage, under the table name "drobi" that
    // the sitting is opened with. If this fails, Qt Test skips the other tests.
    void initTestCase() {
        reference = std::make_unique<ReferenceServer>();
        QVERIFY(sittingsample::addTest(reference->storage()));
    }
    // Runs before every test and data row, so the answers set and the requests counted belong to
    // that one alone.
    void init() { scripted = std::make_unique<ScriptedServer>(); }
    // The check comes first because it needs both objects alive. Then the client goes before the
    // server, so it is not left talking to one that is gone. After a test that made no client,
    // logic is null here.
    void cleanup() {
        VERIFY_CASE_ENDED(logic.get(), scripted.get());
        logic.reset();
        scripted.reset();
    }
    void cleanupTestCase() { reference.reset(); }

    // Opened from the client, followed while three pupils take it, ended early: the pupil still
    // at the questions is finished by the close, with a grade row like the others.
    void sittingFollowedAndEndedEarly() {
        SittingClient& client = onReference();
        const auto offer = settle(client.offer());
        // The value is looked at only after succeeded(), so a failed call ends as a failed check
        // and not as a read of an empty value.
        QVERIFY(offer.succeeded() && offer.value->sittings);
        const auto opened = settle(client.open({.tableName = u"drobi"_s,
                                                .classes = {u"5А"_s, u"5Б"_s},
                                                .minutes = 40,
                                                .attempts = 1}));
        QVERIFY2(opened.succeeded(), qPrintable(opened.error));
        const SittingRecord sitting = *opened.value;
        // The code is text of exactly six digits; as a number it would lose leading zeros.
        QVERIFY(QRegularExpression(u"^\\d{6}$"_s).match(sitting.code).hasMatch());
        QCOMPARE(sitting.classes, QStringList({u"5А"_s, u"5Б"_s}));
        QVERIFY(sitting.open());

        const auto listed = settle(client.sittings());
        QVERIFY(listed.succeeded());
        // Compares whole records, so the list has to describe the sitting just as the answer to
        // open() did.
        QVERIFY(listed.value->contains(sitting));

        const quint16 port = reference->port();
        const QString first =
            sittingsample::startAttempt(port, sitting.code, u"Белова Анна"_s, u"5А"_s);
        const QString second =
            sittingsample::startAttempt(port, sitting.code, u"Лебедев Олег"_s, u"5Б"_s);
        const QString third =
            sittingsample::startAttempt(port, sitting.code, u"Орлова Вера"_s, u"5А"_s);
        // An empty string means that the attempt did not start; the counts below rely on all three
        // having begun.
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
        QCOMPARE(sittingsample::finishAttempt(port, first), 200);
        // The third attempt is left unfinished on purpose, as the one that the early close has to
        // deal with.
        QCOMPARE(sittingsample::finishAttempt(port, second), 200);

        const auto going = settle(client.progress(sitting.code));
        QVERIFY(going.succeeded());
        // The three numbers have to add up: 3 begun are 2 finished and 1 still going.
        QCOMPARE(going.value->begun, 3);
        QCOMPARE(going.value->finished, 2);
        QCOMPARE(going.value->going, 1);
        const auto attempts = settle(client.attempts(sitting.code));
        QVERIFY(attempts.succeeded());
        QCOMPARE(attempts.value->size(), 3);
        // Index 2 is the pupil who began last; the check of the name confirms that the list keeps
        // the order of starting.
        const AttemptRecord& still = attempts.value->at(2);
        QCOMPARE(still.pupil, u"Орлова Вера"_s);
        QVERIFY(!still.finished());
        QVERIFY(still.deadline > still.startedAt);
        // Finished attempts do not count here: with two of the three done, the last deadline is
        // that of the one still going.
        QCOMPARE(lastDeadline(*attempts.value), still.deadline);

        // Closing ends the attempts still going along with the sitting, so the finished count
        // below rises from 2 to 3 although the third pupil sent nothing.
        QVERIFY(settle(client.close(sitting.code)).succeeded());
        const auto ended = settle(client.progress(sitting.code));
        QVERIFY(ended.succeeded());
        QVERIFY(!ended.value->sitting.open());
        QCOMPARE(ended.value->finished, 3);
        const auto graded = settle(client.attempts(sitting.code));
        QVERIFY(graded.succeeded() && graded.value->at(2).finished());
        // The pupil was cut off without finishing and still gets a grade, the failing "2", rather
        // than an empty field.
        QCOMPARE(graded.value->at(2).grade, u"2"_s);
        // With every attempt finished there is nothing left to wait for, and that is nullopt
        // rather than a time in the past.
        QCOMPARE(lastDeadline(*graded.value), std::nullopt);
        // Read from the storage and not through the client, to show that the close left exactly
        // one grade row for this pupil: neither none nor two.
        const std::optional<QList<GradeRow>> rows = reference->storage().grades();
        QVERIFY(rows);
        QCOMPARE(std::count_if(rows->cbegin(), rows->cend(),
                               [](const GradeRow& row) { return row.user == u"Орлова Вера"_s; }),
                 1);
        // A second press of «Завершить досрочно», or one from another window, is no failure.
        QVERIFY(settle(client.close(sitting.code)).succeeded());
        // A pupil who enters the code after the close is told 404, as for a code that does not
        // exist.
        int status = 0;
        plainhttp::pupilPost(port, u"sitting"_s, {{u"code"_s, sitting.code}}, &status);
        QCOMPARE(status, 404);
    }

    // A server of another make answers the capabilities with whatever it answers an unknown
    // path: it is asked once, and nothing of the sittings is offered.
    void offerAskedOncePerServer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("offered");
        QTest::newRow("404 page") << ScriptedServer::response(404, "text/html",
                                                              "<h1>Not Found</h1>")
                                  << false;
        // Status 200 is not enough by itself: the body has to be a JSON object in which sittings
        // is true. This row, the list and the explicit false each miss that in a different way.
        QTest::newRow("a page") << ScriptedServer::response(200, "text/html", "<html></html>")
                                << false;
        QTest::newRow("a list") << ScriptedServer::json("[]") << false;
        QTest::newRow("no sittings") << ScriptedServer::json("{\"sittings\":false}") << false;
        QTest::newRow("zachet-server")
            << ScriptedServer::json("{\"version\":1,\"sittings\":true,\"pupilPage\":\"/p/\"}")
            << true;
    }
    void offerAskedOncePerServer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, offered);
        scripted->answer("/zachet/v1/capabilities", answer);
        SittingClient& client = onScripted();
        // Before the first question the offer is unknown, which is kept apart from a known "no
        // sittings".
        QCOMPARE(client.knownOffer(), std::nullopt);
        // The second round has to be answered from what the first one learned. This holds for a
        // refusal too, so a server of another make is not asked again and again.
        for (int i = 0; i < 2; ++i) {
            const auto offer = settle(client.offer());
            QVERIFY(offer.succeeded());
            QCOMPARE(offer.value->sittings, offered);
        }
        // Counts requests to any path, so it also shows that nothing besides the capabilities was
        // asked.
        QCOMPARE(scripted->requests().size(), 1);
        QCOMPARE(client.knownOffer()->sittings, offered);
        // The path of the pupils' page, "/p/", comes from the server's answer and is joined to the
        // address in use. The code keeps its leading zeros: 004213 does not become 4213.
        if (offered)
            QCOMPARE(client.pupilUrl(u"004213"_s),
                     QUrl(u"http://127.0.0.1:%1/p/?code=004213"_s.arg(scripted->port())));
    }

    // No answer in time is said so and not kept: the next call asks again.
    void silentServerAskedAgain() {
        // Two answers are set for one path and are used in turn: the first comes after 3000 ms,
        // well past the 300 ms limit set below, and the second at once.
        scripted->answer("/zachet/v1/capabilities", ScriptedServer::json("{\"sittings\":true}"),
                         3000);
        scripted->answer("/zachet/v1/capabilities", ScriptedServer::json("{\"sittings\":true}"));
        SittingClient& client = onScripted();
        client.setRequestLimit(300ms);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^sitting offer failed: "_s));
        QCOMPARE(settle(messageOf(client.offer())).value,
                 u"Возможности сервера не получены: сервер не отвечает."_s);
        // A silence says nothing about the server, so it must not be stored as "no sittings";
        // otherwise one slow moment would hide the sittings from then on.
        QCOMPARE(client.knownOffer(), std::nullopt);
        QVERIFY(settle(client.offer()).value->sittings);
        // Two requests show that the second offer came from the server and not from something
        // kept.
        QCOMPARE(scripted->requestsTo("/zachet/v1/capabilities").size(), 2);
    }

    // Every row begins with the same words about what did not happen and ends with the reason. A
    // 404 and a 401 have reasons of their own, another error status is named by its number, and a
    // body that cannot be used is called not understood.
    void refusalsSaidForTheScreen_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such test")
            << ScriptedServer::response(404, "text/plain", "no test with this tableName")
            << u"Тест не открыт для учеников: теста нет на сервере."_s;
        QTest::newRow("login") << ScriptedServer::response(401, "text/plain", "login")
                               << u"Тест не открыт для учеников: нужен вход."_s;
        QTest::newRow("error page")
            << ScriptedServer::response(500, "text/html", "<h1>500</h1>")
            << u"Тест не открыт для учеников: сервер ответил с кодом 500."_s;
        // The answer is valid JSON in a list, but the code is a number and the other fields are
        // missing, so it is no sitting.
        QTest::newRow("not a sitting") << ScriptedServer::json("[{\"code\":1}]")
                                       << u"Тест не открыт для учеников: ответ сервера не понят."_s;
        // Both records are well formed; it is their number that is wrong. Opening makes one
        // sitting, so with two the client could not tell which code to show.
        QTest::newRow("two sittings")
            << ScriptedServer::json(
                   R"([{"code":"1","tableName":"t","classes":[],"minutes":0,"attempts":1},)"
                   R"({"code":"2","tableName":"t","classes":[],"minutes":0,"attempts":1}])")
            << u"Тест не открыт для учеников: ответ сервера не понят."_s;
    }
    void refusalsSaidForTheScreen() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        scripted->answer("/zachet/v1/sittings/open", answer);
        SittingClient& client = onScripted();
        // Announced before the call, since the warning is logged while the request fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^open sitting failed: "_s));
        QCOMPARE(settle(messageOf(client.open({.tableName = u"t"_s}))).value, message);
        // Refused once, sent once: the client tries nothing again by itself.
        QCOMPARE(scripted->requestsTo("/zachet/v1/sittings/open").size(), 1);
    }

    // The form goes as the server reads it, every class a field of its own; the login goes with
    // it as with the seven endpoints.
    void openSendsTheOptions() {
        // The reply repeats the options of the request, so that open() succeeds and the test can
        // go on to the form that was sent.
        scripted->answer("/zachet/v1/sittings/open",
                         ScriptedServer::json(R"([{"code":"123456","tableName":"a b","classes":)"
                                              R"(["5А","5Б"],"minutes":0,"attempts":0}])"));
        // Takes the AppLogic itself rather than onScripted(), because the login is set on it
        // before its client is used.
        AppLogic& app = logicOf(scripted->port());
        app.setServer(app.server(), {.authorization = "Basic dDpw"});
        const auto opened = settle(SittingClient::of(app).open(
            {.tableName = u"a b"_s, .classes = {u"5А"_s, u"5Б"_s}, .minutes = 0, .attempts = 0}));
        QVERIFY(opened.succeeded());
        QCOMPARE(opened.value->code, u"123456"_s);
        const ScriptedServer::Request sent = scripted->requestsTo("/zachet/v1/sittings/open").at(0);
        QVERIFY(sent.head.contains("\r\nAuthorization: Basic dDpw\r\n"));
        // A form writes a space as "+", which QUrlQuery leaves as it is, so it is turned back
        // first: "a+b" becomes "a b". A real plus sign would arrive as %2B and is not touched by
        // this.
        QUrlQuery form(QString::fromUtf8(sent.body).replace(u'+', u' '));
        QCOMPARE(form.queryItemValue(u"tableName"_s, QUrl::FullyDecoded), u"a b"_s);
        // Each class is a "class" field of its own, in the order given, and not one field with a
        // joined list.
        QCOMPARE(form.allQueryItemValues(u"class"_s, QUrl::FullyDecoded),
                 QStringList({u"5А"_s, u"5Б"_s}));
        // Zeros are sent as values and not left out, so the server does not have to guess what a
        // missing field means.
        QCOMPARE(form.queryItemValue(u"minutes"_s), u"0"_s);
        QCOMPARE(form.queryItemValue(u"attempts"_s), u"0"_s);
    }

    // The verb and the noun follow Russian number agreement, and the two verbs are chosen
    // separately, by begun and by finished.
    void progressSaidInAgreement_data() {
        QTest::addColumn<int>("begun");
        QTest::addColumn<int>("finished");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << 0 << u"Начали 0 учеников · Завершили 0 из 0"_s;
        QTest::newRow("one") << 1 << 1 << u"Начал 1 ученик · Завершил 1 из 1"_s;
        // 23 ends in 3 and takes "ученика"; 17 puts the second verb in the plural.
        QTest::newRow("few") << 23 << 17 << u"Начали 23 ученика · Завершили 17 из 23"_s;
        // Both numbers end in 1, but only 21 takes the singular; 11 is an exception and keeps the
        // plural "Завершили".
        QTest::newRow("21 and 11") << 21 << 11 << u"Начал 21 ученик · Завершили 11 из 21"_s;
    }
    void progressSaidInAgreement() {
        QFETCH(int, begun);
        QFETCH(int, finished);
        QFETCH(QString, text);
        QCOMPARE(progressText({.begun = begun, .finished = finished}), text);
    }

    // Minutes are rounded up: 61 seconds are 2 minutes, and a single second still counts as 1, so
    // the text does not say zero while time is left.
    void timeLeftCountsABegunMinute_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("a second") << 1 << u"Осталась 1 минута"_s;
        QTest::newRow("a minute and a second") << 61 << u"Осталось 2 минуты"_s;
        QTest::newRow("21 minutes") << 21 * 60 << u"Осталась 21 минута"_s;
        QTest::newRow("40 minutes") << 40 * 60 << u"Осталось 40 минут"_s;
        // Exactly zero seconds already counts as over.
        QTest::newRow("over") << 0 << u"Время вышло"_s;
    }
    void timeLeftCountsABegunMinute() {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        // The same moment is used for the deadline and for the present, so the time the test
        // itself takes cannot shift the result.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(timeLeftText(now.addSecs(seconds), now), text);
    }

    // Asks the real server, so its own refusal of an unknown code is what gets turned into the
    // sentence for the screen.
    void unknownCodeRefused() {
        SittingClient& client = onReference();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^sitting progress failed: "_s));
        QCOMPARE(settle(messageOf(client.progress(u"000000"_s))).value,
                 u"Ход теста не получен: теста с таким кодом нет."_s);
    }
};

// Starts the tests without a GUI but with the event loop that the requests need. The .moc file
// follows because the class with Q_OBJECT is defined here and not in a header.
QTEST_GUILESS_MAIN(SittingClientTest)
#include "test_sitting_client.moc"
