// Logins checked on the process's login workers, in process: a logged-in client is answered while
// another's login waits for a worker, and a client or a server gone before its check ends leaves
// the rest serving. The workers are kept busy by tasks the case holds, so that nothing is timed.
#include "event_wait.h"
#include "http_server.h"
#include "password_hash.h"
#include "server_client.h"
#include "server_shared.h"
#include "storage.h"

#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

const QString password = u"мел и доска"_s;

} // namespace

class ServerLoginChecksTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void answersALoggedInClientWhileALoginWaits();
    void servesOnWhenAWaitingLoginsClientLeaves();
    void aServerDeletedWhileALoginWaitsIsToldNothing();

private:
    QByteArray read(const QString& name) {
        return rawRequest("GET", u"/get_top_data.php"_s, {}, basicAuthorization(name, password));
    }
    // Takes every worker with a task that holds it until release().
    bool holdWorkers();
    void release() {
        if (m_holdingWorkers)
            m_held.release(m_workers);
        m_holdingWorkers = false;
    }
    bool checkWaits() {
        return QTest::qWaitFor([this] { return m_server->loginsBeingChecked() == 1; }, eventWaitMs);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Storage> m_storage;
    std::shared_ptr<ServerShared> m_shared;
    std::unique_ptr<ZachetServer> m_server;
    QStringList m_log;
    quint16 m_port = 0;
    const int m_workers = QThread::idealThreadCount();
    QSemaphore m_held;
    QSemaphore m_holding;
    bool m_holdingWorkers = false;
};

void ServerLoginChecksTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QString error;
    m_storage = Storage::open(m_dir->filePath(u"zachet.sqlite"_s), &error);
    QVERIFY2(m_storage, qPrintable(error));
    const std::optional<QByteArray> hash = hashPassword(password);
    QVERIFY(hash);
    for (const QString& name : {u"petrov"_s, u"ivanova"_s})
        QCOMPARE(m_storage->addAccount({name, u"teacher"_s}, *hash), Storage::Change::Done);
    m_log.clear();
    m_shared = std::make_shared<ServerShared>(LoginPolicy{});
    m_server = std::make_unique<ZachetServer>(
        *m_storage, [this](const QString& line) { m_log << line; }, LoginPolicy{}, nullptr,
        m_shared);
    m_port = m_server->listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(m_port != 0, qPrintable(error));
    QCOMPARE(rawExchange(m_port, read(u"petrov"_s)).status, 200);
}

void ServerLoginChecksTest::cleanup() {
    release(); // when a case failed while the workers were held
    m_server.reset();
    m_shared.reset();
    m_storage.reset();
    m_dir.reset();
}

bool ServerLoginChecksTest::holdWorkers() {
    m_holdingWorkers = true;
    for (int i = 0; i < m_workers; ++i)
        m_shared->loginWorkers.start([this] {
            m_holding.release();
            m_held.acquire();
        });
    return m_holding.tryAcquire(m_workers, eventWaitMs);
}

void ServerLoginChecksTest::answersALoggedInClientWhileALoginWaits() {
    QVERIFY(holdWorkers());
    QTcpSocket waiting;
    QByteArray answer;
    connect(&waiting, &QTcpSocket::readyRead, &waiting, [&] { answer += waiting.readAll(); });
    waiting.connectToHost(QHostAddress::LocalHost, m_port);
    waiting.write(read(u"ivanova"_s));
    QVERIFY(checkWaits());

    // Remembered, petrov's read needs no worker.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(rawExchange(m_port, read(u"petrov"_s)).status, 200);
    QVERIFY(answer.isEmpty());
    release();
    QVERIFY(QTest::qWaitFor([&] { return answer.contains("\r\n\r\n"); }, eventWaitMs));
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
}

void ServerLoginChecksTest::servesOnWhenAWaitingLoginsClientLeaves() {
    QVERIFY(holdWorkers());
    {
        QTcpSocket leaving;
        leaving.connectToHost(QHostAddress::LocalHost, m_port);
        leaving.write(read(u"ivanova"_s));
        QVERIFY(checkWaits());
    }
    release();
    // Her login is counted though nobody reads its answer: her next read needs no worker.
    QVERIFY(QTest::qWaitFor([&] { return m_server->loginsBeingChecked() == 0; }, eventWaitMs));
    QCOMPARE(m_log.filter(u"/get_top_data.php"_s).size(), 2);
    QVERIFY(holdWorkers());
    QCOMPARE(rawExchange(m_port, read(u"ivanova"_s)).status, 200);
    release();
}

void ServerLoginChecksTest::aServerDeletedWhileALoginWaitsIsToldNothing() {
    QVERIFY(holdWorkers());
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, m_port);
    waiting.write(read(u"ivanova"_s));
    QVERIFY(checkWaits());
    m_server.reset();
    release();
    // The workers end their checks; what they found has no server to go to.
    m_shared.reset();
    QTRY_COMPARE_WITH_TIMEOUT(waiting.state(), QAbstractSocket::UnconnectedState, eventWaitMs);
}

QTEST_GUILESS_MAIN(ServerLoginChecksTest)
#include "test_server_login_checks.moc"
