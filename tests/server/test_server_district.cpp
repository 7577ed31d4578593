// zachet-server at district scale, on PostgreSQL: the database restarted under a running instance,
// and nginx, with the README's configuration, in front of two instances. Skipped without
// PostgreSQL in the environment; scripts/test always provides it with pg_virtualenv.
#include "nginx_front.h"
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

QStringList storedQuestions(quint16 port) {
    QStringList texts;
    const HttpAnswer answer = postForm(port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}});
    for (const QJsonValue& row : QJsonDocument::fromJson(answer.body).array())
        texts << row[u"question"_s].toString();
    return texts;
}

// The tableNames of the tests, or the texts of test "t"'s questions.
QStringList stored(quint16 port, const QString& table) {
    if (table == u"questions"_s)
        return storedQuestions(port);
    QStringList names;
    for (const QJsonValue& row :
         QJsonDocument::fromJson(httpGet(port, u"/get_top_data.php"_s).body).array())
        names << row[u"tableName"_s].toString();
    return names;
}

} // namespace

class ServerDistrictTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void readmeShowsTheConfigurationTested();
    void survivesDatabaseRestart();
    void aCommitLeftUnansweredFailsAndStoresAtMostOnce_data();
    void aCommitLeftUnansweredFailsAndStoresAtMostOnce();
    void servesThroughNginx();
    void aPupilOnBothInstancesAtOnceHasOneAttemptFinishedOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

void ServerDistrictTest::init() {
    if (qstrcmp(QTest::currentTestFunction(), "readmeShowsTheConfigurationTested") == 0)
        return; // needs no database
    if (!testdb::postgresqlAvailable())
        QSKIP(testdb::noPostgresql);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QString error;
    m_db = testdb::fresh(QString::fromLatin1(testdb::postgresql), *m_dir, &error);
    QVERIFY2(!m_db.isEmpty(), qPrintable(error));
}

void ServerDistrictTest::readmeShowsTheConfigurationTested() {
    QFile readme(QStringLiteral(ZACHET_README));
    QFile conf(QStringLiteral(ZACHET_NGINX_CONF));
    QVERIFY(readme.open(QIODevice::ReadOnly) && conf.open(QIODevice::ReadOnly));
    QVERIFY2(readme.readAll().contains(QByteArray("```nginx\n" + conf.readAll() + "```\n")),
             "README.md's nginx configuration differs from tests/server/nginx/zachet.conf");
}

void ServerDistrictTest::survivesDatabaseRestart() {
    // pg_virtualenv names its cluster "regress" and exports PGVERSION.
    const QString version = qEnvironmentVariable("PGVERSION");
    if (version.isEmpty() || QStandardPaths::findExecutable(u"pg_ctlcluster"_s).isEmpty())
        QSKIP("needs pg_virtualenv's cluster (PGVERSION) and pg_ctlcluster");
    constexpr int inFlight = 4;
    constexpr int answersAround = 40; // answered writes before the restart and after it
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);

    // A steady stream of writes, a few in flight at any moment, through the restart.
    QNetworkAccessManager manager;
    QProcess restart;
    restart.setProcessChannelMode(QProcess::ForwardedChannels);
    QSet<QString> answered;
    QList<int> failures;
    int next = 0;
    int afterRestart = 0;
    int pending = 0;
    bool restarted = false;
    bool done = false;
    std::function<void()> send = [&] {
        const QString text = u"вопрос %1"_s.arg(next++);
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/postQuestion.php"_s.arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          "application/x-www-form-urlencoded; charset=utf-8"_ba);
        request.setTransferTimeout(15000);
        QNetworkReply* reply = manager.post(request, encodeForm(questionFields(text)));
        ++pending;
        connect(reply, &QNetworkReply::finished, reply, [&, reply, text] {
            reply->deleteLater();
            --pending;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300)
                answered.insert(text);
            else
                failures.append(status);
            if (!restarted && answered.size() >= answersAround) {
                restarted = true;
                restart.start(u"pg_ctlcluster"_s, {version, u"regress"_s, u"restart"_s});
            } else if (restarted && restart.state() == QProcess::NotRunning &&
                       ++afterRestart >= answersAround) {
                done = true;
            }
            if (!done)
                send();
        });
    };
    for (int i = 0; i < inFlight; ++i)
        send();
    QTRY_VERIFY_WITH_TIMEOUT(done && pending == 0, 60000);
    QCOMPARE(restart.exitStatus(), QProcess::NormalExit);
    QCOMPARE(restart.exitCode(), 0);

    qInfo("%lld writes failed during the restart, %lld were answered 200", qint64(failures.size()),
          qint64(answered.size()));
    // At most the requests in flight failed, each with an error answer, never silence.
    QVERIFY2(failures.size() <= inFlight, qPrintable(u"%1 failures"_s.arg(failures.size())));
    for (const int status : failures)
        QCOMPARE(status, 500);
    // The instance serves again by itself, and every write it answered with 200 is stored, once.
    QCOMPARE(postForm(port, u"/postQuestion.php"_s, questionFields(u"после"_s)).status, 200);
    const QStringList stored = storedQuestions(port);
    const QSet<QString> storedSet(stored.cbegin(), stored.cend());
    QCOMPARE(storedSet.size(), stored.size());
    answered.insert(u"после"_s);
    QVERIFY2(storedSet.contains(answered), "an answered write was lost");
    QVERIFY(stop(*server));
}

// A COMMIT whose answer never comes may have stored the change or not: the request is answered
// 500 and not tried again, which could store it twice. A deferred constraint trigger ends the
// server's own connection inside COMMIT, once: a sequence counts the shots, since it alone
// outlives the transaction's rollback.
void ServerDistrictTest::aCommitLeftUnansweredFailsAndStoresAtMostOnce_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("path");
    QTest::addColumn<FormFields>("fields");
    QTest::addColumn<FormFields>("later");
    QTest::newRow("postTest") << u"tests"_s << u"/postTest.php"_s << testFields(u"потерян"_s)
                              << testFields(u"после"_s);
    QTest::newRow("postQuestion") << u"questions"_s << u"/postQuestion.php"_s
                                  << questionFields(u"потерян"_s) << questionFields(u"после"_s);
}

void ServerDistrictTest::aCommitLeftUnansweredFailsAndStoresAtMostOnce() {
    QFETCH(QString, table);
    QFETCH(QString, path);
    QFETCH(FormFields, fields);
    QFETCH(FormFields, later);
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    QString error;
    QVERIFY2(testdb::execInPostgresql(
                 m_db,
                 {u"CREATE SEQUENCE commit_shots"_s,
                  uR"(CREATE FUNCTION end_own_connection() RETURNS trigger LANGUAGE plpgsql AS $$
                      BEGIN
                          IF nextval('commit_shots') = 1 THEN
                              PERFORM pg_terminate_backend(pg_backend_pid());
                          END IF;
                          RETURN NULL;
                      END $$)"_s,
                  uR"(CREATE CONSTRAINT TRIGGER end_at_commit AFTER INSERT ON %1
                      DEFERRABLE INITIALLY DEFERRED FOR EACH ROW
                      EXECUTE FUNCTION end_own_connection())"_s.arg(table)},
                 &error),
             qPrintable(error));

    QCOMPARE(postForm(port, path, fields).status, 500);
    QVERIFY(stored(port, table).count(u"потерян"_s) <= 1);
    // The instance serves again by itself.
    QCOMPARE(postForm(port, path, later).status, 200);
    QVERIFY(stop(*server));
}

void ServerDistrictTest::servesThroughNginx() {
    if (!QFile::exists(u"/usr/sbin/nginx"_s))
        QSKIP("Debian's nginx is not installed (scripts/install-deps installs it)");
    quint16 ports[2] = {};
    std::unique_ptr<QProcess> instances[2];
    for (int i = 0; i < 2; ++i) {
        instances[i] =
            startServer({u"--db"_s, m_db, u"--trusted-proxy"_s, u"127.0.0.1"_s}, &ports[i], true);
        QVERIFY(ports[i] != 0);
    }
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QString error;
    const std::unique_ptr<QProcess> nginx = startNginx(*m_dir, port, ports[0], ports[1], &error);
    QVERIFY2(nginx, qPrintable(error));

    // Whichever instance answers, it lists at once what the other stored.
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 409);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t%1"_s.arg(i))).status, 200);
        const HttpAnswer list = httpGet(port, u"/get_top_data.php"_s);
        QCOMPARE(list.status, 200);
        QCOMPARE(QJsonDocument::fromJson(list.body).array().size(), i + 2);
    }

    // 200 writes at once, spread by nginx over both instances, each stored once.
    constexpr int writers = 200;
    QList<std::pair<quint16, QByteArray>> requests;
    for (int i = 0; i < writers; ++i)
        requests.append(
            {port, rawPost(u"/postQuestion.php"_s, encodeForm(questionFields(u"в %1"_s.arg(i))))});
    for (const HttpAnswer& answer : rawExchangeAll(requests))
        QCOMPARE(answer.status, 200);
    QStringList stored = storedQuestions(port);
    QCOMPARE(stored.size(), writers);
    QCOMPARE(QSet<QString>(stored.cbegin(), stored.cend()).size(), writers);

    // The 1 MiB limit holds in front of the instances as in them.
    const qint64 mib = 1024 * 1024;
    QByteArray body = encodeForm(questionFields(QString()));
    body.replace("question=", QByteArray("question=" + QByteArray(mib - body.size(), 'x')));
    QCOMPARE(httpPost(port, u"/postQuestion.php"_s, body).status, 200);
    QCOMPARE(httpPost(port, u"/postQuestion.php"_s, body + 'x').status, 413);

    // Both instances served.
    for (const auto& instance : instances)
        QVERIFY(instance->readAllStandardError().contains("POST /postQuestion.php 200"));

    // Past its burst of 100, nginx answers requests with credentials from one address 429 itself,
    // whichever instance they would reach; those without credentials are not counted.
    constexpr int logins = 160;
    const auto statuses = [port](const QByteArray& authorization) {
        QList<std::pair<quint16, QByteArray>> all;
        for (int i = 0; i < logins; ++i)
            all.append({port, rawRequest("GET", u"/get_top_data.php"_s, {}, authorization)});
        QMap<int, int> counted;
        for (const HttpAnswer& answer : rawExchangeAll(all))
            ++counted[answer.status];
        return counted;
    };
    const QMap<int, int> guessed = statuses(basicAuthorization(u"petrova"_s, u"угадай"_s));
    QCOMPARE(guessed.keys(), (QList<int>{200, 429}));
    QVERIFY2(guessed.value(200) >= 100 && guessed.value(200) < logins,
             qPrintable(QString::number(guessed.value(200))));
    QCOMPARE(statuses({}), (QMap<int, int>{{200, logins}}));

    // Code guesses are counted per pupil, as nginx names them: one pupil guessing is held back, the
    // pupil at the next desk is not. Each instance counts for itself, so a guesser whose guesses
    // nginx spreads over both is held back after at most twice one instance's limit.
    const QByteArray wrongCode =
        rawRequest("POST", u"/zachet/v1/pupil/sitting"_s, R"({"code":"000000"})"_ba);
    int guesses = 0;
    while (guesses < 41 && rawExchangeFrom(u"127.0.0.2"_s, port, wrongCode).status == 404)
        ++guesses;
    QVERIFY2(guesses >= 20 && guesses < 41, qPrintable(QString::number(guesses)));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(rawExchangeFrom(u"127.0.0.3"_s, port, wrongCode).status, 404);

    // One instance killed: nginx sends everything to the other.
    instances[0]->kill();
    QVERIFY(instances[0]->waitForFinished(processTimeoutMs));
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(httpGet(port, u"/get_top_data.php"_s).status, 200);
        QCOMPARE(
            postForm(port, u"/postQuestion.php"_s, questionFields(u"после %1"_s.arg(i))).status,
            200);
    }
    stored = storedQuestions(port);
    QCOMPARE(stored.size(), writers + 1 + 6);

    nginx->terminate();
    QVERIFY(nginx->waitForFinished(processTimeoutMs));
    QVERIFY(stop(*instances[1]));
}

// What a pupil's browser sends twice, or from two browsers at once, nginx may hand to both
// instances at once: each pupil's start, then each finish, is sent to both together. Only the
// database can keep one attempt and one grade row a pupil.
void ServerDistrictTest::aPupilOnBothInstancesAtOnceHasOneAttemptFinishedOnce() {
    quint16 ports[2] = {};
    std::unique_ptr<QProcess> instances[2];
    for (int i = 0; i < 2; ++i) {
        instances[i] = startServer({u"--db"_s, m_db}, &ports[i]);
        QVERIFY(ports[i] != 0);
    }
    QCOMPARE(postForm(ports[0], u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    QCOMPARE(postForm(ports[1], u"/postQuestion.php"_s, questionFields(u"вопрос"_s)).status, 200);
    const Finished opened = runToEnd({u"--db"_s, m_db, u"--open-test"_s, u"t"_s});
    const QString code = QRegularExpression(u"^code (\\d{6}): "_s).match(opened.out).captured(1);
    QVERIFY2(opened.exitCode == 0 && !code.isEmpty(), qPrintable(opened.out + opened.err));

    constexpr int pupils = 20;
    const auto onBoth = [&](const QString& path, const QList<QJsonObject>& bodies) {
        QList<std::pair<quint16, QByteArray>> requests;
        for (const QJsonObject& body : bodies) {
            for (const quint16 port : ports)
                requests.append({port, rawRequest("POST", u"/zachet/v1/pupil/"_s + path,
                                                  QJsonDocument(body).toJson())});
        }
        QList<QJsonObject> answers;
        for (const HttpAnswer& answer : rawExchangeAll(requests))
            answers.append(answer.status == 200 ? QJsonDocument::fromJson(answer.body).object()
                                                : QJsonObject{{u"status"_s, answer.status}});
        return answers;
    };
    QList<QJsonObject> pupilsOf;
    for (int pupil = 0; pupil < pupils; ++pupil)
        pupilsOf.append(
            {{u"code"_s, code}, {u"name"_s, u"Ученик %1"_s.arg(pupil)}, {u"class"_s, u"5А"_s}});
    const QList<QJsonObject> started = onBoth(u"start"_s, pupilsOf);
    QList<QJsonObject> tokens;
    for (int pupil = 0; pupil < pupils; ++pupil) {
        const QString token = started[2 * pupil][u"token"_s].toString();
        QVERIFY2(!token.isEmpty(),
                 started[2 * pupil].value(u"status"_s).toInt() == 0 ? "no token" : "refused");
        QCOMPARE(started[2 * pupil + 1][u"token"_s].toString(), token);
        tokens.append({{u"token"_s, token}});
    }
    const QList<QJsonObject> finished = onBoth(u"finish"_s, tokens);
    for (int i = 0; i < finished.size(); ++i) {
        QVERIFY2(finished[i][u"finished"_s].toBool(), "not finished");
        QCOMPARE(finished[i][u"result"_s], finished[i ^ 1][u"result"_s]);
    }
    QCOMPARE(QJsonDocument::fromJson(httpGet(ports[0], u"/getGrades.php"_s).body).array().size(),
             pupils);
    // The attempt limit holds on both, whichever finished the attempt.
    for (const QJsonObject& answer : onBoth(u"start"_s, pupilsOf.first(1)))
        QCOMPARE(answer[u"status"_s].toInt(), 409);
    for (const auto& instance : instances)
        QVERIFY(stop(*instance));
}

QTEST_GUILESS_MAIN(ServerDistrictTest)
#include "test_server_district.moc"
