// Logins of the zachet-server executable over time: a name held back only at the address that
// guessed it, and remembered credentials that end. Every case runs once per engine (SQLite,
// PostgreSQL).
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

// A name with a space and a password with a colon and a space, both outside ASCII, so each login
// also shows that HTTP Basic ends the name at the first colon only.
const QString teacher = u"Мария Ивановна"_s;
const QString teacherPassword = u"Клён: 7 лет"_s;

} // namespace

class ServerLoginsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    // Both cases add the same account and expect exit code 0, so each must start on a database
    // that does not hold it yet.
    void init() { testdb::prepareCase(m_dir, m_db, m_engine); }
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void holdsBackANameOnlyWhereItFailed();
    void forgetsRememberedCredentials();

private:
    // Runs one account command to its end on the case's database. A null password sends nothing on
    // standard input; any other, even an empty one, is sent as UTF-8 with a closing newline.
    Finished account(const QStringList& arguments, const QString& password = {}) {
        return runToEnd(dbArguments() + arguments,
                        password.isNull() ? QByteArray() : password.toUtf8() + '\n');
    }
    QStringList dbArguments() const { return {u"--db"_s, m_db}; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_engine;
    QString m_db;
};

void ServerLoginsTest::holdsBackANameOnlyWhereItFailed() {
    QCOMPARE(account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword).exitCode,
             0);
    quint16 port = 0;
    // The hold as long as the server's own, whatever an earlier case set.
    const std::unique_ptr<QProcess> server = startServer(
        dbArguments(), &port, false, [] { ::setenv("ZACHET_TEST_LOGIN_HOLD_MS", "600000", 1); });
    QVERIFY(port != 0);
    // The source address is a parameter because the hold depends on it: two loopback addresses
    // stand for two places.
    const auto read = [port](const QString& from, const QString& password) {
        return rawExchangeFrom(
            from, port,
            rawRequest("GET", u"/get_top_data.php"_s, {}, basicAuthorization(teacher, password)));
    };
    const QString classroom = u"127.0.0.2"_s;
    const QString staffRoom = u"127.0.0.1"_s;
    // The guesses differ, угадай-0 to угадай-5. Five are checked and answered 401; the sixth finds
    // the name held and gets 429.
    QList<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses << read(classroom, u"угадай-%1"_s.arg(i)).status;
    QCOMPARE(statuses, (QList<int>{401, 401, 401, 401, 401, 429}));
    // The right password gets 429 too, so the answer during a hold does not tell whether a guess
    // was right.
    QCOMPARE(read(classroom, teacherPassword).status, 429);

    // Elsewhere the teacher is slowed for a moment, then let in.
    QTRY_COMPARE_WITH_TIMEOUT(read(staffRoom, teacherPassword).status, 200, 10000);
    const HttpAnswer stillHeld = read(classroom, teacherPassword);
    QCOMPARE(stillHeld.status, 429);
    // The hold is 600000 ms, or 600 s. More than 60 s left shows that the long hold still stands
    // here after the login elsewhere, not just the short slowing.
    QVERIFY2(answerHeader(stillHeld, "Retry-After").toInt() > 60,
             answerHeader(stillHeld, "Retry-After").constData());
    QVERIFY(stop(*server));
}

void ServerLoginsTest::forgetsRememberedCredentials() {
    const QString newPassword = u"новый пароль"_s;
    QCOMPARE(account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword).exitCode,
             0);
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer(
        dbArguments(), &port, false, [] { ::setenv("ZACHET_TEST_VERIFIED_MS", "1000", 1); });
    QVERIFY(port != 0);
    const auto status = [port](const QString& password) {
        return rawExchange(port, rawRequest("GET", u"/get_top_data.php"_s, {},
                                            basicAuthorization(teacher, password)))
            .status;
    };
    // This login is what makes the server remember the old password; without it the wait below
    // would show nothing about forgetting.
    QCOMPARE(status(teacherPassword), 200);
    // The password is changed by a separate run of the executable on the same database, while the
    // server keeps running.
    QCOMPARE(account({u"--set-password"_s, teacher, u"--password-stdin"_s}, newPassword).exitCode,
             0);
    // Until the 1000 ms pass, the old password may still be answered 200, hence the repeated
    // tries. They end at the first 401, so only one failure is counted and the new password is not
    // held back.
    QTRY_COMPARE_WITH_TIMEOUT(status(teacherPassword), 401, 10000);
    QCOMPARE(status(newPassword), 200);
    QVERIFY(stop(*server));
}

QTEST_GUILESS_MAIN(ServerLoginsTest)
#include "test_server_logins.moc"
