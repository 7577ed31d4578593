// The zachet-server executable as a child process: its command line, refusals to start, the demo
// data, the grades import, stopping on signals, durability when killed in the middle of writes, and
// two instances on one database. Every case runs once per engine (SQLite, PostgreSQL).
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTcpSocket>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

QJsonArray fetch(quint16 port, const QString& path, const QString& tableName = {}) {
    const HttpAnswer answer = tableName.isNull()
                                  ? httpGet(port, path)
                                  : postForm(port, path, {{u"tableName"_s, tableName}});
    return QJsonDocument::fromJson(answer.body).array();
}

QStringList column(const QJsonArray& rows, const QString& key) {
    QStringList values;
    for (const QJsonValue& row : rows)
        values << row[key].toString();
    return values;
}

bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class ServerProcessTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void answersHelpAndVersion_data();
    void answersHelpAndVersion();
    void refusesToStart_data();
    void refusesToStart();
    void servesDemoDataOnce();
    void stopsOnSignal_data();
    void stopsOnSignal();
    void importsGrades();
    void refusesMalformedGradesFile_data();
    void refusesMalformedGradesFile();
    void keepsAnsweredWritesAfterSigkill();
    void racingCreationsGiveOne200AndOne409_data();
    void racingCreationsGiveOne200AndOne409();
    void storesConcurrentWritesOverTwoInstancesOnce();
    void answersUnder1500IdleConnectionsFromASoftLimitOf1024();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_engine;
    QString m_db; // the fresh database of the case: an SQLite path or a postgresql:// URI
};

void ServerProcessTest::init() {
    testdb::prepareCase(m_dir, m_db, m_engine);
}

void ServerProcessTest::answersHelpAndVersion_data() {
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("expected");

    QTest::newRow("help") << u"--help"_s << u"--import-grades <FILE.csv>"_s;
    QTest::newRow("version") << u"--version"_s << u"zachet-server 0."_s;
}

void ServerProcessTest::answersHelpAndVersion() {
    QFETCH(QString, flag);
    QFETCH(QString, expected);

    const Finished run = runToEnd({flag, u"--db"_s, m_db});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(expected), qPrintable(run.out));
}

void ServerProcessTest::refusesToStart_data() {
    // DB stands for the case's fresh database, NEWER for one from a newer server, DIR for a fresh
    // folder, BUSY for a port in use, PG for the PostgreSQL server's user, host and port.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("engine"); // empty: both

    const QStringList db = {u"--db"_s, u"DB"_s};
    QTest::newRow("unknown flag") << db + QStringList{u"--bogus"_s} << u"bogus"_s << QString();
    QTest::newRow("flag without value")
        << db + QStringList{u"--listen"_s} << u"listen"_s << QString();
    QTest::newRow("stray argument") << db + QStringList{u"serve"_s} << u"serve"_s << QString();
    QTest::newRow("not an address")
        << db + QStringList{u"--listen"_s, u"nowhere"_s} << u"nowhere"_s << QString();
    QTest::newRow("port out of range")
        << db + QStringList{u"--listen"_s, u"127.0.0.1:70000"_s} << u"70000"_s << QString();
    QTest::newRow("proxy by name")
        << db + QStringList{u"--trusted-proxy"_s, u"nginx"_s} << u"nginx"_s << QString();
    QTest::newRow("port in use") << db + QStringList{u"--listen"_s, u"127.0.0.1:BUSY"_s}
                                 << u"cannot listen"_s << QString();
    QTest::newRow("folder is a file")
        << QStringList{u"--db"_s, u"DIR/file/zachet.sqlite"_s} << u"cannot open"_s << u"sqlite"_s;
    QTest::newRow("file is no database")
        << QStringList{u"--db"_s, u"DIR/file"_s} << u"cannot open"_s << u"sqlite"_s;
    QTest::newRow("schema from a newer server")
        << QStringList{u"--db"_s, u"NEWER"_s} << u"newer"_s << QString();
    QTest::newRow("server unreachable")
        << QStringList{u"--db"_s, u"postgresql://PGUSER@127.0.0.1:1/PGDB"_s} << u"port 1 failed"_s
        << u"postgresql"_s;
    QTest::newRow("wrong password, never shown")
        << QStringList{u"--db"_s, u"postgresql://PGUSER:sekret-42@PGHOST:PGPORT/PGDB"_s}
        << u"password authentication failed"_s << u"postgresql"_s;
    QTest::newRow("wrong password among the options, never shown")
        << QStringList{u"--db"_s,
                       u"postgresql://PGUSER@PGHOST:PGPORT/PGDB?sslmode=prefer&password=sekret-42"_s}
        << u"password authentication failed"_s << u"postgresql"_s;
    QTest::newRow("no such database")
        << QStringList{u"--db"_s, u"postgresql://PGUSER@PGHOST:PGPORT/zachet_no_such_db"_s}
        << u"\"zachet_no_such_db\" does not exist"_s << u"postgresql"_s;
    QTest::newRow("malformed URI") << QStringList{u"--db"_s, u"postgresql://PGUSER@[PGHOST/PGDB"_s}
                                   << u"not a PostgreSQL URI"_s << u"postgresql"_s;
}

void ServerProcessTest::refusesToStart() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QFETCH(QString, engine);
    if (!engine.isEmpty() && engine != m_engine)
        QSKIP("a case of the other engine");

    QVERIFY(writeFile(m_dir->filePath(u"file"_s), QByteArray(4096, 'z')));
    QString error;
    if (arguments.contains(u"NEWER"_s))
        QVERIFY2(testdb::makeNewer(m_db, &error), qPrintable(error));
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
    for (QString& argument : arguments)
        argument.replace(u"PGUSER"_s, qEnvironmentVariable("PGUSER"))
            .replace(u"PGHOST"_s, qEnvironmentVariable("PGHOST", u"localhost"_s))
            .replace(u"PGPORT"_s, qEnvironmentVariable("PGPORT", u"5432"_s))
            .replace(u"PGDB"_s, testdb::ownDatabaseName())
            .replace(u"NEWER"_s, m_db)
            .replace(u"DB"_s, m_db)
            .replace(u"DIR"_s, m_dir->path())
            .replace(u"BUSY"_s, QString::number(busy.serverPort()));

    const Finished run = runToEnd(arguments);
    QVERIFY2(!run.err.contains(u"sekret"_s), qPrintable(run.err));
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.endsWith(u'\n') && run.err.count(u'\n') == 1, qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
}

void ServerProcessTest::servesDemoDataOnce() {
    for (int start = 0; start < 2; ++start) {
        quint16 port = 0;
        const std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db, u"--demo"_s}, &port);
        QVERIFY(port != 0);
        const QJsonArray tests = fetch(port, u"/get_top_data.php"_s);
        QCOMPARE(tests.size(), 4);
        QSet<QString> types;
        for (const QString& tableName : column(tests, u"tableName"_s)) {
            const QJsonArray questions = fetch(port, u"/getFullTestData.php"_s, tableName);
            QVERIFY(!questions.isEmpty());
            for (const QString& type : column(questions, u"type"_s))
                types.insert(type);
        }
        QCOMPARE(types, (QSet<QString>{u"wr"_s, u"ch"_s, u"co"_s}));
        const QJsonArray grades = fetch(port, u"/getGrades.php"_s);
        QCOMPARE(grades.size(), 12);
        // Every grade row names a test that is there, for a class that test is for.
        const QStringList testNames = column(tests, u"testName"_s);
        for (const QJsonValue& grade : grades) {
            const qsizetype test = testNames.indexOf(grade[u"testName"_s].toString());
            QVERIFY2(test >= 0, qPrintable(grade[u"testName"_s].toString()));
            QCOMPARE(grade[u"class"_s].toString(), tests[test][u"class"_s].toString());
        }
        QVERIFY(stop(*server));
    }
}

void ServerProcessTest::stopsOnSignal_data() {
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void ServerProcessTest::stopsOnSignal() {
    QFETCH(int, signal);

    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(httpGet(port, u"/get_top_data.php"_s).status, 200);
    QCOMPARE(::kill(pid_t(server->processId()), signal), 0);
    QVERIFY(server->waitForFinished(processTimeoutMs));
    QCOMPARE(server->exitStatus(), QProcess::NormalExit);
    QCOMPARE(server->exitCode(), 0);
}

void ServerProcessTest::importsGrades() {
    const QString csv = m_dir->filePath(u"grades.csv"_s);
    QVERIFY(writeFile(csv, "user,class,testName,grade\r\n"
                           "\"Петров, Иван\",5А,столицы европы,5\r\n"
                           "\"Анна \"\"Аня\"\" Волкова\",7Б,\"части речи\",4\r\n"
                           "x'); DROP TABLE grades; --,9В,линейные уравнения,3\r\n"));
    for (int round = 0; round < 2; ++round) {
        const Finished run = runToEnd({u"--db"_s, m_db, u"--import-grades"_s, csv});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, u"imported 3 grade rows\n"_s);
    }
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    const QJsonArray grades = fetch(port, u"/getGrades.php"_s);
    const QStringList users = {u"Петров, Иван"_s, u"Анна \"Аня\" Волкова"_s,
                               u"x'); DROP TABLE grades; --"_s};
    QCOMPARE(column(grades, u"user"_s), users + users);
    QCOMPARE(column(grades, u"grade"_s),
             (QStringList{u"5"_s, u"4"_s, u"3"_s, u"5"_s, u"4"_s, u"3"_s}));
    QCOMPARE(column(grades, u"class"_s).first(3), (QStringList{u"5А"_s, u"7Б"_s, u"9В"_s}));
    QCOMPARE(column(grades, u"testName"_s).at(1), u"части речи"_s);
    QVERIFY(stop(*server));
}

void ServerProcessTest::refusesMalformedGradesFile_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<QString>("reason");

    QTest::newRow("short row after good ones")
        << "user,class,testName,grade\nа,5А,т,5\nб,5А,т,4\nв,5А,т\n"_ba << u"line 4"_s;
    QTest::newRow("unclosed quote")
        << "user,class,testName,grade\nа,5А,т,5\n\"б,5А,т,4\n"_ba << u"line 3"_s;
    QTest::newRow("no header") << "а,5А,т,5\n"_ba << u"line 1"_s;
    QTest::newRow("no such file") << QByteArray() << u"cannot read"_s;
}

void ServerProcessTest::refusesMalformedGradesFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString good = m_dir->filePath(u"good.csv"_s);
    QVERIFY(writeFile(good, "user,class,testName,grade\nИван,5А,тест,5\n"));
    QCOMPARE(runToEnd({u"--db"_s, m_db, u"--import-grades"_s, good}).exitCode, 0);
    const QString bad = m_dir->filePath(u"bad.csv"_s);
    if (!content.isEmpty())
        QVERIFY(writeFile(bad, content));

    const Finished run = runToEnd({u"--db"_s, m_db, u"--import-grades"_s, bad});
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QVERIFY(!run.out.contains(u"imported"_s));

    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(column(fetch(port, u"/getGrades.php"_s), u"user"_s), QStringList{u"Иван"_s});
    QVERIFY(stop(*server));
}

void ServerProcessTest::keepsAnsweredWritesAfterSigkill() {
    constexpr int inFlight = 4;
    constexpr int killAfter = 120;
    quint16 port = 0;
    std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s,
                      {{u"testName"_s, u"т"_s},
                       {u"tableName"_s, u"t"_s},
                       {u"author"_s, u"а"_s},
                       {u"score2"_s, u"2"_s},
                       {u"score3"_s, u"3"_s},
                       {u"score4"_s, u"4"_s},
                       {u"score5"_s, u"5"_s},
                       {u"class"_s, u"5А"_s}})
                 .status,
             200);

    // A steady stream of writes, a few in flight at any moment, until the server is killed.
    QNetworkAccessManager manager;
    QSet<QString> sent;
    QSet<QString> answered;
    int next = 0;
    bool killed = false;
    std::function<void()> send = [&] {
        if (killed)
            return;
        const QString text = u"вопрос %1"_s.arg(next++);
        sent.insert(text);
        QNetworkRequest request(QUrl(u"http://127.0.0.1:%1/postQuestion.php"_s.arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          "application/x-www-form-urlencoded; charset=utf-8"_ba);
        QNetworkReply* reply = manager.post(request, encodeForm({{u"question"_s, text},
                                                                 {u"type"_s, u"wr"_s},
                                                                 {u"answers"_s, u""_s},
                                                                 {u"correctAnswer"_s, u"да"_s},
                                                                 {u"comparable"_s, u""_s},
                                                                 {u"comparableTo"_s, u""_s},
                                                                 {u"score"_s, u"1"_s},
                                                                 {u"tableName"_s, u"t"_s}}));
        connect(reply, &QNetworkReply::finished, reply, [&, reply, text] {
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (killed)
                return;
            if (status >= 200 && status < 300)
                answered.insert(text);
            if (answered.size() >= killAfter) {
                killed = true;
                server->kill();
                return;
            }
            send();
        });
    };
    for (int i = 0; i < inFlight; ++i)
        send();
    QTRY_VERIFY_WITH_TIMEOUT(killed, processTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(server->state(), QProcess::NotRunning, processTimeoutMs);
    QCOMPARE(server->exitStatus(), QProcess::CrashExit);

    if (m_engine == QLatin1StringView(testdb::sqlite)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(m_db);
        QVERIFY(db.open());
        QSqlQuery check(db);
        QVERIFY(check.exec(u"PRAGMA integrity_check"_s) && check.next());
        QCOMPARE(check.value(0).toString(), u"ok"_s);
        check.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"check"_s);

    server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    const QStringList storedList =
        column(fetch(port, u"/getFullTestData.php"_s, u"t"_s), u"question"_s);
    const QSet<QString> stored(storedList.cbegin(), storedList.cend());
    QCOMPARE(stored.size(), storedList.size());
    QVERIFY2(stored.contains(answered), "an answered write was lost");
    QVERIFY(sent.contains(stored));
    QVERIFY(stop(*server));
}

void ServerProcessTest::racingCreationsGiveOne200AndOne409_data() {
    QTest::addColumn<bool>("twoInstances");
    // One instance: on several threads (the second registration of this test), two of them.
    QTest::newRow("one instance") << false;
    QTest::newRow("two instances") << true;
}

void ServerProcessTest::racingCreationsGiveOne200AndOne409() {
    QFETCH(bool, twoInstances);
    quint16 first = 0;
    quint16 second = 0;
    const std::unique_ptr<QProcess> one = startServer({u"--db"_s, m_db}, &first);
    const std::unique_ptr<QProcess> other =
        twoInstances ? startServer({u"--db"_s, m_db}, &second) : nullptr;
    if (!twoInstances)
        second = first;
    QVERIFY(first != 0 && second != 0);
    for (int round = 0; round < 20; ++round) {
        const QByteArray request =
            rawPost(u"/postTest.php"_s, encodeForm(testFields(u"race_%1"_s.arg(round))));
        const QList<HttpAnswer> answers = rawExchangeAll({{first, request}, {second, request}});
        QList<int> statuses = {answers[0].status, answers[1].status};
        std::sort(statuses.begin(), statuses.end());
        QCOMPARE(statuses, (QList<int>{200, 409}));
    }
    QCOMPARE(fetch(second, u"/get_top_data.php"_s).size(), 20);
    QCOMPARE(fetch(first, u"/get_top_data.php"_s).size(), 20);
    QVERIFY(stop(*one));
    QVERIFY(!other || stop(*other));
}

void ServerProcessTest::storesConcurrentWritesOverTwoInstancesOnce() {
    constexpr int writers = 200;
    quint16 ports[2] = {};
    const std::unique_ptr<QProcess> one = startServer({u"--db"_s, m_db}, &ports[0]);
    const std::unique_ptr<QProcess> other = startServer({u"--db"_s, m_db}, &ports[1]);
    QVERIFY(ports[0] != 0 && ports[1] != 0);
    QCOMPARE(postForm(ports[0], u"/postTest.php"_s, testFields(u"t"_s)).status, 200);

    QList<std::pair<quint16, QByteArray>> requests;
    for (int i = 0; i < writers; ++i) {
        FormFields question = {{u"question"_s, u"вопрос %1"_s.arg(i)},
                               {u"type"_s, u"wr"_s},
                               {u"answers"_s, u""_s},
                               {u"correctAnswer"_s, u"да"_s},
                               {u"comparable"_s, u""_s},
                               {u"comparableTo"_s, u""_s},
                               {u"score"_s, u"1"_s},
                               {u"tableName"_s, u"t"_s}};
        requests.append({ports[i % 2], rawPost(u"/postQuestion.php"_s, encodeForm(question))});
    }
    for (const HttpAnswer& answer : rawExchangeAll(requests))
        QCOMPARE(answer.status, 200);
    for (const quint16 port : ports) {
        const QStringList stored =
            column(fetch(port, u"/getFullTestData.php"_s, u"t"_s), u"question"_s);
        QCOMPARE(stored.size(), writers);
        QCOMPARE(QSet<QString>(stored.cbegin(), stored.cend()).size(), writers);
    }
    QVERIFY(stop(*one));
    QVERIFY(stop(*other));
}

namespace {

// The limit of open files in /proc/PID/limits: "soft hard".
QString openFileLimit(qint64 pid) {
    QFile limits(u"/proc/%1/limits"_s.arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files")) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            return QString::fromLatin1(fields.value(3) + ' ' + fields.value(4));
        }
    }
    return {};
}

} // namespace

void ServerProcessTest::answersUnder1500IdleConnectionsFromASoftLimitOf1024() {
    if (m_engine != QLatin1StringView(testdb::sqlite))
        QSKIP("the same on every engine");
    constexpr int idle = 1500;
    // This process holds the client ends, so it needs their descriptors too.
    rlimit own = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < rlim_t(idle + 200))
        QSKIP("the hard limit of open files is too low here for the client ends");
    own.rlim_cur = own.rlim_max;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t hard = std::min<rlim_t>(own.rlim_max, 4096);

    quint16 port = 0;
    const std::unique_ptr<QProcess> server =
        startServer({u"--db"_s, m_db}, &port, false, [hard] {
            const rlimit limit = {1024, hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    QVERIFY(port != 0);
    QCOMPARE(openFileLimit(server->processId()), u"%1 %1"_s.arg(hard));

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < idle; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
        // In batches, so the listen backlog never overflows into SYN retries.
        if (i % 100 == 99)
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::all_of(sockets.cbegin(), sockets.cend(), [](const auto& socket) {
                        return socket->state() == QAbstractSocket::ConnectedState;
                    });
                },
                10000));
    }
    // Held by the server, not waiting in its backlog: one descriptor each, past the soft limit
    // it was started with.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return QDir(u"/proc/%1/fd"_s.arg(server->processId())).count() > idle + 2;
        },
        10000));
    QCOMPARE(httpGet(port, u"/get_top_data.php"_s).status, 200);
    QVERIFY(std::all_of(sockets.cbegin(), sockets.cend(), [](const auto& socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
    sockets.clear();
    QVERIFY(stop(*server));
}

QTEST_GUILESS_MAIN(ServerProcessTest)
#include "test_server_process.moc"
