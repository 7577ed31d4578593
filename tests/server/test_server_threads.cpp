// The zachet-server executable serving on four threads: what one thread changes or counts is what
// every other sees at once. Races by table: a removal during reads of the same test, a change seen
// by every connection right after its answer, failed logins spread over connections, and the cap
// of connections over every thread (the same test posted twice at once is test_server_process's,
// in its second registration). Every case runs once per engine (SQLite, PostgreSQL).
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

const QStringList fourThreads = {u"--threads"_s, u"4"_s};
// Enough connections at once that each of the four threads takes some.
constexpr int connections = 24;

qsizetype rowCount(const HttpAnswer& answer) {
    return answer.status == 200 ? QJsonDocument::fromJson(answer.body).array().size() : -1;
}

QByteArray questionsRequest() {
    return rawRequest("POST", u"/getFullTestData.php"_s, encodeForm({{u"tableName"_s, u"t"_s}}));
}

int openDescriptors(qint64 pid) {
    return int(QDir(u"/proc/%1/fd"_s.arg(pid)).count());
}

// The connections to the port whose bytes the server has read (none left in the kernel's queue),
// from /proc/net/tcp: a socket so read had its first look from the server, which saw a request
// begun, not an idle connection.
int connectionsRead(quint16 port) {
    QFile table(u"/proc/net/tcp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray localPort =
        ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int read = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue …; 01 is ESTABLISHED.
        if (fields.size() > 4 && fields[1].endsWith(localPort) && fields[3] == "01" &&
            fields[4].endsWith(":00000000"))
            ++read;
    }
    return read;
}

} // namespace

class ServerThreadsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init() { testdb::prepareCase(m_dir, m_db, m_engine); }
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void readsDuringARemovalSeeAllOrNothing_data();
    void readsDuringARemovalSeeAllOrNothing();
    void everyConnectionSeesAChangeRightAfterItsAnswer_data();
    void everyConnectionSeesAChangeRightAfterItsAnswer();
    void countsFailedLoginsOverEveryThread();
    void capsConnectionsOverEveryThread();

private:
    std::unique_ptr<QProcess> start(quint16* port, const std::function<void()>& inChild = {}) {
        return startServer(QStringList{u"--db"_s, m_db} + fourThreads, port, false, inChild);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_engine;
    QString m_db;
};

void ServerThreadsTest::readsDuringARemovalSeeAllOrNothing_data() {
    QTest::addColumn<QByteArray>("removal");
    QTest::addColumn<int>("after"); // questions left of the 30
    QTest::newRow("the test") << rawPost(u"/removeTest.php"_s,
                                         encodeForm({{u"tableName"_s, u"t"_s}}))
                              << 0;
    QTest::newRow("a question") << rawPost(u"/removeQuestion.php"_s,
                                           encodeForm({{u"tableName"_s, u"t"_s},
                                                       {u"question"_s, u"вопрос 7"_s}}))
                                << 29;
}

void ServerThreadsTest::readsDuringARemovalSeeAllOrNothing() {
    QFETCH(QByteArray, removal);
    QFETCH(int, after);
    constexpr int questions = 30;
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = start(&port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    for (int i = 0; i < questions; ++i)
        QCOMPARE(
            postForm(port, u"/postQuestion.php"_s, questionFields(u"вопрос %1"_s.arg(i))).status,
            200);
    // The removal in the middle of the reads, all sent at once.
    QList<std::pair<quint16, QByteArray>> requests(connections, {port, questionsRequest()});
    requests.insert(connections / 2, {port, removal});
    const QList<HttpAnswer> answers = rawExchangeAll(requests);
    QCOMPARE(answers.at(connections / 2).status, 200);
    for (qsizetype i = 0; i < answers.size(); ++i) {
        if (i != connections / 2)
            QVERIFY2(rowCount(answers[i]) == questions || rowCount(answers[i]) == after,
                     qPrintable(u"%1 questions read"_s.arg(rowCount(answers[i]))));
    }
    for (const HttpAnswer& answer : rawExchangeAll(
             QList<std::pair<quint16, QByteArray>>(connections, {port, questionsRequest()})))
        QCOMPARE(rowCount(answer), after);
    QVERIFY(stop(*server));
}

void ServerThreadsTest::everyConnectionSeesAChangeRightAfterItsAnswer_data() {
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("change"); // empty: grade rows imported by the command line
    QTest::addColumn<int>("rows");          // read after the change, 1 before it
    const QByteArray tests = rawRequest("GET", u"/get_top_data.php"_s);
    QTest::newRow("a test posted")
        << tests << rawPost(u"/postTest.php"_s, encodeForm(testFields(u"u"_s))) << 2;
    QTest::newRow("a test removed")
        << tests << rawPost(u"/removeTest.php"_s, encodeForm({{u"tableName"_s, u"t"_s}})) << 0;
    QTest::newRow("a question posted")
        << questionsRequest()
        << rawPost(u"/postQuestion.php"_s, encodeForm(questionFields(u"второй"_s))) << 2;
    QTest::newRow("a question removed")
        << questionsRequest()
        << rawPost(u"/removeQuestion.php"_s,
                   encodeForm({{u"tableName"_s, u"t"_s}, {u"question"_s, u"первый"_s}}))
        << 0;
    QTest::newRow("grade rows imported by another process")
        << rawRequest("GET", u"/getGrades.php"_s) << QByteArray() << 2;
}

void ServerThreadsTest::everyConnectionSeesAChangeRightAfterItsAnswer() {
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, change);
    QFETCH(int, rows);
    const QString csv = m_dir->filePath(u"grades.csv"_s);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly) &&
            file.write("user,class,testName,grade\nИван,5А,т,5\n") > 0);
    file.close();
    QCOMPARE(runToEnd({u"--db"_s, m_db, u"--import-grades"_s, csv}).exitCode, 0);
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = start(&port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    QCOMPARE(postForm(port, u"/postQuestion.php"_s, questionFields(u"первый"_s)).status, 200);
    const QList<std::pair<quint16, QByteArray>> reads(connections, {port, read});
    // Every thread has read, and keeps, the answer before the change.
    for (const HttpAnswer& answer : rawExchangeAll(reads))
        QCOMPARE(rowCount(answer), 1);
    if (change.isEmpty())
        QCOMPARE(runToEnd({u"--db"_s, m_db, u"--import-grades"_s, csv}).exitCode, 0);
    else
        QCOMPARE(rawExchange(port, change).status, 200);
    for (const HttpAnswer& answer : rawExchangeAll(reads))
        QCOMPARE(rowCount(answer), rows);
    QVERIFY(stop(*server));
}

void ServerThreadsTest::countsFailedLoginsOverEveryThread() {
    const QString teacher = u"Мария Ивановна"_s;
    const QString password = u"Клён: 7 лет"_s;
    QCOMPARE(runToEnd({u"--db"_s, m_db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                      password.toUtf8() + '\n')
                 .exitCode,
             0);
    quint16 port = 0;
    const std::unique_ptr<QProcess> server =
        start(&port, [] { ::setenv("ZACHET_TEST_LOGIN_HOLD_MS", "600000", 1); });
    QVERIFY(port != 0);
    // Eight wrong passwords at once, over connections that land on different threads: the five a
    // name may fail from an address are counted together, whichever thread took them.
    QList<std::pair<quint16, QByteArray>> guesses;
    for (int i = 0; i < 8; ++i)
        guesses.append({port, rawRequest("GET", u"/get_top_data.php"_s, {},
                                         basicAuthorization(teacher, u"угадай-%1"_s.arg(i)))});
    for (const HttpAnswer& answer : rawExchangeAll(guesses))
        QVERIFY2(answer.status == 401 || answer.status == 429,
                 qPrintable(QString::number(answer.status)));
    const QByteArray right =
        rawRequest("GET", u"/get_top_data.php"_s, {}, basicAuthorization(teacher, password));
    for (const HttpAnswer& answer :
         rawExchangeAll(QList<std::pair<quint16, QByteArray>>(connections, {port, right})))
        QCOMPARE(answer.status, 429);
    QVERIFY(stop(*server));
}

void ServerThreadsTest::capsConnectionsOverEveryThread() {
    if (m_engine != QLatin1StringView(testdb::sqlite))
        QSKIP("the same on every engine");
    // A soft and hard limit of 80 open files leaves the cap 16 connections (64 are kept back).
    constexpr int cap = 16;
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = start(&port, [] {
        const rlimit limit = {80, 80};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    QVERIFY(port != 0);
    // No request before: a client's kept-alive connection would take a place.
    const int before = openDescriptors(server->processId());
    const auto openAll = [&](const QByteArray& sent) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < cap; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, port);
            if (sockets.back()->waitForConnected(10000) && !sent.isEmpty())
                sockets.back()->write(sent);
            sockets.back()->flush();
        }
        return sockets;
    };
    const auto allHeld = [&] {
        return QTest::qWaitFor([&] { return openDescriptors(server->processId()) >= before + cap; },
                               10000);
    };
    {
        // Each in the middle of its head: busy, so a newcomer has nobody to displace.
        const auto busy = openAll("GET /get_top_data.php HTTP/1.1\r\n"_ba);
        QVERIFY(allHeld());
        QTRY_VERIFY_WITH_TIMEOUT(connectionsRead(port) >= cap, 10000);
        QCOMPARE(rawExchange(port, rawRequest("GET", u"/get_top_data.php"_s)).status, 503);
    }
    QVERIFY(QTest::qWaitFor([&] { return openDescriptors(server->processId()) <= before; }, 10000));
    // Idle, wherever each landed: a newcomer on any thread displaces one of them, and only one.
    const auto idle = openAll({});
    QVERIFY(allHeld());
    QCOMPARE(rawExchange(port, rawRequest("GET", u"/get_top_data.php"_s)).status, 200);
    const auto closed = [&] {
        return std::count_if(idle.cbegin(), idle.cend(), [](const auto& socket) {
            socket->waitForReadyRead(0);
            return socket->state() != QAbstractSocket::ConnectedState;
        });
    };
    QTRY_COMPARE_WITH_TIMEOUT(closed(), 1, 10000);
    QCOMPARE(closed(), 1);
    QVERIFY(stop(*server));
}

QTEST_GUILESS_MAIN(ServerThreadsTest)
#include "test_server_threads.moc"
