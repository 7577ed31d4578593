// Backups by the zachet-server executable while it serves: a copy taken in the middle of many
// writes is consistent, and one restored answers the lists the server answered. Every case runs
// once per engine (SQLite, PostgreSQL).
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace plainhttp;

class ServerBackupTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void backsUpDuringConcurrentWrites();
    void keepsTheNewestCopies();
    void createsPrivateFilesWhateverTheUmask();

private:
    // The copy's path from the command's "backed up into" line.
    static QString copyOf(const QString& out) {
        return out.trimmed().section(u"backed up into "_s, 1);
    }
    // The database a copy serves from: the copy itself, or the case's PostgreSQL database
    // emptied and filled from it.
    QString restored(const QString& copy);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_engine;
    QString m_db;
};

void ServerBackupTest::init() {
    testdb::prepareCase(m_dir, m_db, m_engine);
}

QString ServerBackupTest::restored(const QString& copy) {
    if (m_engine == QLatin1StringView(testdb::sqlite))
        return copy;
    QString error;
    const QString emptied = testdb::fresh(m_engine, *m_dir, &error);
    if (emptied.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    QProcess restore;
    restore.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    restore.start(u"pg_restore"_s, {u"--no-owner"_s, u"--dbname"_s, emptied, copy});
    return restore.waitForFinished(processTimeoutMs) && restore.exitCode() == 0 ? emptied
                                                                                : QString();
}

void ServerBackupTest::backsUpDuringConcurrentWrites() {
    constexpr int writers = 200;
    quint16 port = 0;
    std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    QList<std::pair<quint16, QByteArray>> requests;
    for (int i = 0; i < writers; ++i)
        requests.append({port, rawPost(u"/postQuestion.php"_s,
                                       encodeForm(questionFields(u"вопрос %1"_s.arg(i))))});

    // Started once the writes are on their way, from inside the wait for their answers.
    QProcess backup;
    bool started = false;
    QTimer::singleShot(0, &backup, [&] {
        started = true;
        backup.start(QStringLiteral(ZACHET_SERVER_PATH),
                     {u"--db"_s, m_db, u"--backup"_s, m_dir->filePath(u"during"_s)});
    });
    for (const HttpAnswer& answer : rawExchangeAll(requests))
        QCOMPARE(answer.status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(started && backup.state() == QProcess::NotRunning, processTimeoutMs);
    QCOMPARE(backup.exitStatus(), QProcess::NormalExit);
    QCOMPARE(backup.exitCode(), 0);
    const QString during = copyOf(QString::fromUtf8(backup.readAllStandardOutput()));
    const Finished after = runToEnd({u"--db"_s, m_db, u"--backup"_s, m_dir->filePath(u"after"_s)});
    QCOMPARE(after.exitCode, 0);
    const QByteArray tests = httpGet(port, u"/get_top_data.php"_s).body;
    const QByteArray questions =
        postForm(port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}).body;
    QVERIFY(stop(*server));

    // The copy taken during the writes holds some of them, each with its line in the history,
    // which its transaction wrote too.
    const QString fromDuring = restored(during);
    QVERIFY(!fromDuring.isEmpty());
    server = startServer({u"--db"_s, fromDuring}, &port);
    QVERIFY(port != 0);
    QCOMPARE(httpGet(port, u"/get_top_data.php"_s).body, tests);
    const HttpAnswer some = postForm(port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}});
    QCOMPARE(some.status, 200);
    const qsizetype stored = some.body.count("\"question\":");
    const Finished history = runToEnd({u"--db"_s, fromDuring, u"--history"_s, u"--test"_s, u"t"_s});
    QCOMPARE(history.out.count(u"\tpost question\t"_s), stored);
    QVERIFY(stop(*server));

    // The copy taken after them answers what the server answered.
    const QString fromAfter = restored(copyOf(after.out));
    QVERIFY(!fromAfter.isEmpty());
    server = startServer({u"--db"_s, fromAfter}, &port);
    QVERIFY(port != 0);
    QCOMPARE(httpGet(port, u"/get_top_data.php"_s).body, tests);
    QCOMPARE(postForm(port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}).body, questions);
    QVERIFY(stop(*server));
}

void ServerBackupTest::keepsTheNewestCopies() {
    const QString folder = m_dir->filePath(u"nightly"_s);
    // Only the server's own copies are its to delete.
    QVERIFY(QDir().mkpath(folder));
    QFile notes(QDir(folder).filePath(u"notes.txt"_s));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("не удалять\n") > 0);
    notes.close();
    QStringList copies;
    for (int night = 0; night < 4; ++night) {
        const Finished run =
            runToEnd({u"--db"_s, m_db, u"--backup"_s, folder, u"--keep"_s, u"2"_s});
        QCOMPARE(run.exitCode, 0);
        copies << QFileInfo(copyOf(run.out)).fileName();
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList{u"notes.txt"_s} + copies.last(2));
}

void ServerBackupTest::createsPrivateFilesWhateverTheUmask() {
    // As run by hand: the umask of a login shell lets every user read new files.
    const mode_t umaskBefore = ::umask(022);
    const auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
    quint16 port = 0;
    std::unique_ptr<QProcess> server = startServer({u"--db"_s, m_db}, &port);
    QVERIFY(port != 0);
    QCOMPARE(postForm(port, u"/postTest.php"_s, testFields(u"t"_s)).status, 200);
    const Finished backup =
        runToEnd({u"--db"_s, m_db, u"--backup"_s, m_dir->filePath(u"copies"_s)});
    QStringList files = {copyOf(backup.out)};
    // The -wal and -shm files are looked at while the server has them open.
    if (m_engine == QLatin1StringView(testdb::sqlite))
        files << m_db << m_db + u"-wal"_s << m_db + u"-shm"_s;
    QStringList modes;
    for (const QString& file : std::as_const(files)) {
        struct stat status = {};
        modes << (::stat(QFile::encodeName(file).constData(), &status) == 0
                      ? QString::number(status.st_mode & 0777, 8)
                      : u"missing"_s);
    }
    QVERIFY(stop(*server));
    QCOMPARE(backup.exitCode, 0);
    QCOMPARE(modes, QStringList(files.size(), u"600"_s));
}

QTEST_GUILESS_MAIN(ServerBackupTest)
#include "test_server_backup.moc"
