// Accounts and logins of the zachet-server executable: the account verbs of its command line, every
// endpoint behind HTTP Basic once an account exists, where it may serve without one, and the
// throttle of failed logins. Every case runs once per engine (SQLite, PostgreSQL).
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

// Cyrillic letters and spaces in both, and a colon in the password, make the logins depend on
// UTF-8 and on splitting the credentials at the first colon.
const QString teacher = u"Мария Ивановна"_s;
const QString teacherPassword = u"Клён: 7 лет"_s;

} // namespace

// Tests accounts from both sides of one database: account() runs a command-line verb to its end,
// and a server started on the same m_db then shows over HTTP what that verb changed. init()
// supplies an empty database before each case, so no case relies on accounts left by another. Qt
// Test runs the private slots as cases, once per engine and data row, while the plain private
// methods are helpers.
class ServerAccountsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void managesAccounts();
    void migratesADatabaseFromBeforeAccounts();
    void refusesAccountCommands_data();
    void refusesAccountCommands();
    void guardsEveryEndpoint_data();
    void guardsEveryEndpoint();
    void servesWithoutAccountsOnlyOnLoopback_data();
    void servesWithoutAccountsOnlyOnLoopback();
    void holdsBackRepeatedFailures();

private:
    Finished account(const QStringList& arguments, const QString& password = {});
    QStringList dbArguments() const { return {u"--db"_s, m_db}; }
    // Everything the three reading endpoints show, read with the teacher's credentials.
    QByteArray state(quint16 port);

    // Owns the folder that holds the SQLite file, so it must live as long as m_db is in use; the
    // next init() replaces it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_engine;
    QString m_db;
};

void ServerAccountsTest::init() {
    // When the preparation skips or fails, Qt Test records that and does not run the case itself.
    testdb::prepareCase(m_dir, m_db, m_engine);
}

// A null password means no input at all, so the verb meets the end of its standard input; an empty
// one still sends a newline, which is an empty password line. The rows of refusesAccountCommands()
// depend on this difference.
Finished ServerAccountsTest::account(const QStringList& arguments, const QString& password) {
    return runToEnd(dbArguments() + arguments,
                    password.isNull() ? QByteArray() : password.toUtf8() + '\n');
}

// Returns a snapshot meant for comparison: guardsEveryEndpoint() takes one before and one after a
// refused request. It needs the teacher's account to exist with the original password.
QByteArray ServerAccountsTest::state(quint16 port) {
    const QByteArray login = basicAuthorization(teacher, teacherPassword);
    QByteArray all;
    // A null body marks a GET; the third endpoint needs a form naming the test, so it is read by
    // POST.
    for (const auto& [path, body] :
         {std::pair{u"/getGrades.php"_s, QByteArray()},
          {u"/get_top_data.php"_s, QByteArray()},
          {u"/getFullTestData.php"_s, encodeForm({{u"tableName"_s, u"t"_s}})}}) {
        const HttpAnswer answer =
            rawExchange(port, rawRequest(body.isNull() ? "GET" : "POST", path, body, login));
        // The status is part of the snapshot, so a read that begins to fail also shows as a
        // difference.
        all += QByteArray::number(answer.status) + ' ' + answer.body;
    }
    return all;
}

void ServerAccountsTest::managesAccounts() {
    const QString newPassword = u"новый пароль"_s;
    const QString adminPassword = u"admin-pass-9"_s;
    // Every run collected here is searched at the end for passwords that leaked into its output.
    QList<Finished> runs;
    runs << account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword);
    QCOMPARE(runs.last().exitCode, 0);
    QCOMPARE(runs.last().out, u"added the teacher \"%1\"\n"_s.arg(teacher));
    runs << account({u"--add-user"_s, u"завуч"_s, u"--role"_s, u"admin"_s, u"--password-stdin"_s},
                    adminPassword);
    QCOMPARE(runs.last().exitCode, 0);
    // A name already taken must be refused with exit code 2, even though the password offered is a
    // new one.
    runs << account({u"--add-user"_s, teacher, u"--password-stdin"_s}, u"другой"_s);
    QCOMPARE(runs.last().exitCode, 2);
    QVERIFY2(runs.last().err.contains(u"exists"_s), qPrintable(runs.last().err));
    runs << account({u"--list-users"_s});
    QCOMPARE(runs.last().out, u"teacher\t%1\nadmin\tзавуч\n"_s.arg(teacher));
    runs << account({u"--set-password"_s, teacher, u"--password-stdin"_s}, newPassword);
    QCOMPARE(runs.last().exitCode, 0);
    runs << account({u"--set-role"_s, u"завуч"_s, u"--role"_s, u"viewer"_s});
    QCOMPARE(runs.last().exitCode, 0);
    runs << account({u"--list-users"_s});
    QCOMPARE(runs.last().out, u"teacher\t%1\nviewer\tзавуч\n"_s.arg(teacher));
    // The history names each account's role, before and after.
    const QStringList changes = account({u"--history"_s}).out.split(u'\n').filter(u"\tset "_s);
    // The filter keeps lines with a tab before "set ", so the two additions drop out and the
    // password and role changes remain, in that order.
    QCOMPARE(changes.size(), 2);
    // A new password leaves the role alone, so "teacher" is expected twice in the line: once in
    // the state before and once in the state after.
    QVERIFY2(changes[0].contains(u"\tset password\t"_s) &&
                 changes[0].count(u"\"role\":\"teacher\""_s) == 2,
             qPrintable(changes[0]));
    // Here the two states differ: the line has to end with admin as the old role and viewer as the
    // new one.
    QVERIFY2(
        changes[1].contains(u"\tset role\t"_s) &&
            changes[1].endsWith(u"\"role\":\"admin\"}\t{\"name\":\"завуч\",\"role\":\"viewer\"}"_s),
        qPrintable(changes[1]));

    quint16 port = 0;
    std::unique_ptr<QProcess> server = startServer(dbArguments(), &port);
    QVERIFY(port != 0);
    // A fresh connection for each login, so no result can depend on an earlier request's
    // connection.
    const auto status = [port](const QByteArray& authorization) {
        return rawExchange(port, rawRequest("GET", u"/get_top_data.php"_s, {}, authorization))
            .status;
    };
    QCOMPARE(status({}), 401);
    // The old password must stop working once a new one is set, while the changed role of the
    // other account leaves its password valid.
    QCOMPARE(status(basicAuthorization(teacher, teacherPassword)), 401);
    QCOMPARE(status(basicAuthorization(teacher, newPassword)), 200);
    QCOMPARE(status(basicAuthorization(u"завуч"_s, adminPassword)), 200);
    QVERIFY(stop(*server));
    // The account exists and the test does not, so the refusal has to speak of the test.
    runs << account({u"--set-owner"_s, u"нет"_s, teacher});
    QCOMPARE(runs.last().exitCode, 2);
    QVERIFY2(runs.last().err.contains(u"no test"_s), qPrintable(runs.last().err));

    runs << account({u"--remove-user"_s, u"завуч"_s});
    QCOMPARE(runs.last().exitCode, 0);
    runs << account({u"--list-users"_s});
    QCOMPARE(runs.last().out, u"teacher\t%1\n"_s.arg(teacher));

    // Stays empty on PostgreSQL, where the search for passwords covers only what the commands
    // printed.
    QByteArray stored;
    if (m_engine == QLatin1StringView(testdb::sqlite)) {
        // Recent SQLite pages may be in the write-ahead log and not yet in the main file, so both
        // are read. A missing log is simply passed over.
        for (const QString& suffix : {u""_s, u"-wal"_s}) {
            QFile file(m_db + suffix);
            if (file.open(QIODevice::ReadOnly))
                stored += file.readAll();
        }
        // Finding a hash shows that account data really was read; without this the searches for
        // plain passwords would also succeed on empty bytes.
        QVERIFY(stored.contains("$argon2id$"));
    }
    for (const QString& password : {teacherPassword, newPassword, adminPassword}) {
        QVERIFY(!stored.contains(password.toUtf8()));
        for (const Finished& run : runs)
            QVERIFY2(!run.out.contains(password) && !run.err.contains(password),
                     qPrintable(run.out + run.err));
    }
}

// Builds a database with one grade, takes it back to schema version 2 and expects the current
// program to upgrade it without losing that grade.
void ServerAccountsTest::migratesADatabaseFromBeforeAccounts() {
    const QString csv = m_dir->filePath(u"grades.csv"_s);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly) &&
            file.write("user,class,testName,grade\nИван,5А,тест,5\n") > 0);
    // Closing flushes the file, so the child process that imports it finds the whole row.
    file.close();
    QCOMPARE(runToEnd(dbArguments() + QStringList{u"--import-grades"_s, csv}).exitCode, 0);
    QString error;
    // The tables are listed so that dependent ones go first, answer_revisions before
    // attempt_answers and attempts, because makeOlder() drops them without CASCADE.
    QVERIFY2(testdb::makeOlder(m_db, 2,
                               {u"answer_revisions"_s, u"attempt_answers"_s, u"attempts"_s,
                                u"sittings"_s, u"accounts"_s, u"history"_s},
                               &error, {u"tests.owner"_s}),
             qPrintable(error));

    // The accounts table has just been dropped, so an empty list without an error text in the
    // output depends on the command coping with the old schema.
    QCOMPARE(account({u"--list-users"_s}).out, QString());
    QCOMPARE(account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword).exitCode,
             0);
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer(dbArguments(), &port);
    QVERIFY(port != 0);
    const HttpAnswer grades =
        rawExchange(port, rawRequest("GET", u"/getGrades.php"_s, {},
                                     basicAuthorization(teacher, teacherPassword)));
    // The login works through the recreated table, and the name in the body shows that the
    // imported grade survived.
    QCOMPARE(grades.status, 200);
    QVERIFY(grades.body.contains("Иван"));
    QVERIFY(stop(*server));
}

// Each row is a command line to be refused, with its input and a piece of text that the error
// message must contain, so that a refusal for some other reason does not pass.
void ServerAccountsTest::refusesAccountCommands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("input"); // null: standard input closed at once
    QTest::addColumn<QString>("reason");

    QTest::newRow("unknown role") << QStringList{u"--add-user"_s, u"anna"_s, u"--role"_s, u"boss"_s,
                                                 u"--password-stdin"_s}
                                  << u"x"_s << u"--role"_s;
    QTest::newRow("role without adding")
        << QStringList{u"--remove-user"_s, u"anna"_s, u"--role"_s, u"admin"_s} << QString()
        << u"--role"_s;
    QTest::newRow("setting no role")
        << QStringList{u"--set-role"_s, u"anna"_s} << QString() << u"--role"_s;
    QTest::newRow("a role for nobody")
        << QStringList{u"--set-role"_s, u"nobody"_s, u"--role"_s, u"viewer"_s} << QString()
        << u"no account"_s;
    QTest::newRow("an owner without a name")
        << QStringList{u"--set-owner"_s, u"t"_s} << QString() << u"--set-owner"_s;
    QTest::newRow("name with a colon")
        << QStringList{u"--add-user"_s, u"a:b"_s, u"--password-stdin"_s} << u"x"_s << u"colon"_s;
    // The input is empty but not null, so account() sends a lone newline: the password was given
    // and is blank.
    QTest::newRow("empty password")
        << QStringList{u"--add-user"_s, u"anna"_s, u"--password-stdin"_s} << u""_s
        << u"no password"_s;
    // With a null input and no --password-stdin there is neither a password nor a terminal to ask
    // on, and the message has to point to the option.
    QTest::newRow("no terminal to ask on")
        << QStringList{u"--add-user"_s, u"anna"_s} << QString() << u"--password-stdin"_s;
    QTest::newRow("two verbs") << QStringList{u"--add-user"_s, u"anna"_s, u"--list-users"_s}
                               << QString() << u"one at a time"_s;
    QTest::newRow("removing nobody")
        << QStringList{u"--remove-user"_s, u"nobody"_s} << QString() << u"no account"_s;
    QTest::newRow("new password for nobody")
        << QStringList{u"--set-password"_s, u"nobody"_s, u"--password-stdin"_s} << u"x"_s
        << u"no account"_s;
}

// Beyond the exit code 2, the error must be exactly one line, ended by a newline. The list of
// accounts must still be empty afterwards, which shows that the refused command added nothing.
void ServerAccountsTest::refusesAccountCommands() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, input);
    QFETCH(QString, reason);

    const Finished run = account(arguments, input);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.endsWith(u'\n') && run.err.count(u'\n') == 1, qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(account({u"--list-users"_s}).out, QString());
}

// Combines seven endpoints with five logins into 35 rows, named like "grades, no credentials". An
// endpoint added to the first table is thereby tried with every login in the second.
void ServerAccountsTest::guardsEveryEndpoint_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");

    // The bodies fit the data that guardsEveryEndpoint() stores first: the test "t" and the
    // question "вопрос" exist to be read or removed, while "t2" is new and can be added. With the
    // right password each request should therefore give 200.
    const struct {
        const char* name;
        QByteArray method;
        QString path;
        QByteArray body;
    } endpoints[] = {
        {"grades", "GET", u"/getGrades.php"_s, {}},
        {"tests", "GET", u"/get_top_data.php"_s, {}},
        {"questions", "POST", u"/getFullTestData.php"_s, encodeForm({{u"tableName"_s, u"t"_s}})},
        {"post test", "POST", u"/postTest.php"_s, encodeForm(testFields(u"t2"_s))},
        {"remove test", "POST", u"/removeTest.php"_s, encodeForm({{u"tableName"_s, u"t"_s}})},
        {"post question", "POST", u"/postQuestion.php"_s, encodeForm(questionFields(u"ещё"_s))},
        {"remove question", "POST", u"/removeQuestion.php"_s,
         encodeForm({{u"question"_s, u"вопрос"_s}, {u"tableName"_s, u"t"_s}})},
    };
    // The wrong password differs from the right one only in the case of its first letter, and the
    // unknown name is the first word of the real one, so a loose comparison would be noticed.
    const struct {
        const char* name;
        QByteArray authorization;
        int status;
    } logins[] = {
        {"no credentials", {}, 401},
        {"wrong password", basicAuthorization(teacher, u"клён: 7 лет"_s), 401},
        {"unknown account", basicAuthorization(u"Мария"_s, teacherPassword), 401},
        {"other scheme", QByteArray("Bearer " + teacherPassword.toUtf8().toBase64()), 401},
        {"right password", basicAuthorization(teacher, teacherPassword), 200},
    };
    for (const auto& endpoint : endpoints)
        for (const auto& login : logins)
            QTest::addRow("%s, %s", endpoint.name, login.name)
                << endpoint.method << endpoint.path << endpoint.body << login.authorization
                << login.status;
}

void ServerAccountsTest::guardsEveryEndpoint() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);

    // The account is added before the server starts, so the server requires a login from its first
    // request.
    QCOMPARE(account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword).exitCode,
             0);
    quint16 port = 0;
    const std::unique_ptr<QProcess> server = startServer(dbArguments(), &port);
    QVERIFY(port != 0);
    const QByteArray login = basicAuthorization(teacher, teacherPassword);
    // The test must be stored before the question, which belongs to it by its table name.
    QCOMPARE(rawExchange(port, rawRequest("POST", u"/postTest.php"_s,
                                          encodeForm(testFields(u"t"_s)), login))
                 .status,
             200);
    QCOMPARE(rawExchange(port, rawRequest("POST", u"/postQuestion.php"_s,
                                          encodeForm(questionFields(u"вопрос"_s)), login))
                 .status,
             200);
    const QByteArray before = state(port);

    const HttpAnswer answer = rawExchange(port, rawRequest(method, path, body, authorization));
    QCOMPARE(answer.status, status);
    // A refused request must carry the Basic challenge that makes a client ask for credentials,
    // and must leave the data as it was. For the right password only the status is compared, since
    // the request may change the data.
    if (status == 401) {
        QCOMPARE(answerHeader(answer, "WWW-Authenticate"),
                 R"(Basic realm="zachet", charset="UTF-8")"_ba);
        QCOMPARE(state(port), before);
    }
    QVERIFY(stop(*server));
}

void ServerAccountsTest::servesWithoutAccountsOnlyOnLoopback_data() {
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("withAccount");
    QTest::addColumn<int>("anonymous"); // the status of a read without credentials; 0: no start

    QTest::newRow("127.0.0.1, no account") << u"127.0.0.1"_s << QStringList() << false << 200;
    QTest::newRow("localhost, no account") << u"localhost"_s << QStringList() << false << 200;
    QTest::newRow("127.0.0.1, an account") << u"127.0.0.1"_s << QStringList() << true << 401;
    // With neither an account nor an option that permits anonymous use, the server is expected to
    // refuse to start; 0 stands for that outcome.
    QTest::newRow("127.0.0.2, no account") << u"127.0.0.2"_s << QStringList() << false << 0;
    // Plain HTTP takes a password beyond loopback only when allowed to.
    QTest::newRow("127.0.0.2, an account")
        << u"127.0.0.2"_s << QStringList{u"--allow-plain-login"_s} << true << 401;
    QTest::newRow("127.0.0.2, anonymous asked for")
        << u"127.0.0.2"_s << QStringList{u"--allow-anonymous"_s} << false << 200;
    // An existing account outweighs --allow-anonymous, so a read without credentials still gets
    // 401.
    QTest::newRow("127.0.0.2, anonymous asked for, an account")
        << u"127.0.0.2"_s << QStringList{u"--allow-anonymous"_s, u"--allow-plain-login"_s} << true
        << 401;
}

void ServerAccountsTest::servesWithoutAccountsOnlyOnLoopback() {
    QFETCH(QString, listen);
    QFETCH(QStringList, options);
    QFETCH(bool, withAccount);
    QFETCH(int, anonymous);

    // Has to happen before the start, since whether accounts exist is part of what decides if the
    // server may serve.
    if (withAccount)
        QCOMPARE(
            account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword).exitCode,
            0);
    // Port 0 asks for a free port, which startServer() then reads from the server's output.
    const QStringList arguments =
        dbArguments() + options + QStringList{u"--listen"_s, listen + u":0"_s};
    // The server is expected to end by itself here, so it is run to its end. Its one line of error
    // must name --add-user, the way to get it serving.
    if (anonymous == 0) {
        const Finished run = runToEnd(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.count(u'\n') == 1 && run.err.contains(u"--add-user"_s),
                 qPrintable(run.err));
        return;
    }
    quint16 port = 0;
    // The log is kept in the process object, because the warning is looked for after the server
    // has stopped.
    const std::unique_ptr<QProcess> server = startServer(arguments, &port, true);
    QVERIFY(port != 0);
    // "localhost" may also resolve to an IPv6 address, so the request goes to the IPv4 one
    // directly.
    const QString host = listen == u"localhost" ? u"127.0.0.1"_s : listen;
    QCOMPARE(rawExchangeAt(host, port, rawRequest("GET", u"/get_top_data.php"_s, {})).status,
             anonymous);
    if (withAccount)
        QCOMPARE(rawExchangeAt(host, port,
                               rawRequest("GET", u"/get_top_data.php"_s, {},
                                          basicAuthorization(teacher, teacherPassword)))
                     .status,
                 200);
    // Stopping first lets the complete log arrive before it is read.
    QVERIFY(stop(*server));
    const QString log = QString::fromUtf8(server->readAllStandardError());
    // Compares both ways: the warning must appear when the option was given and must be absent
    // when it was not.
    QCOMPARE(log.contains(u"warning: --allow-anonymous"_s),
             options.contains(u"--allow-anonymous"_s));
}

void ServerAccountsTest::holdsBackRepeatedFailures() {
    // The guesses run from "угадай-0" to "угадай-5", so one search for the shared word covers them
    // all in the log.
    const QString wrong = u"угадай-%1"_s;
    QCOMPARE(account({u"--add-user"_s, teacher, u"--password-stdin"_s}, teacherPassword).exitCode,
             0);
    quint16 port = 0;
    // The variable is set in the child alone, so the hold of 3000 ms does not reach other servers
    // this test program starts.
    const std::unique_ptr<QProcess> server = startServer(
        dbArguments(), &port, true, [] { ::setenv("ZACHET_TEST_LOGIN_HOLD_MS", "3000", 1); });
    QVERIFY(port != 0);
    const auto read = [port](const QString& password) {
        return rawExchange(port, rawRequest("GET", u"/get_top_data.php"_s, {},
                                            basicAuthorization(teacher, password)));
    };
    // The guesses are sent one after another, so the order of the statuses is fixed: five plain
    // refusals, and the sixth attempt is held back.
    QList<int> statuses;
    for (int i = 0; i < 6; ++i)
        statuses << read(wrong.arg(i)).status;
    QCOMPARE(statuses, (QList<int>{401, 401, 401, 401, 401, 429}));
    // The hold ends by itself; before it does, the right password goes on being refused, each
    // time with a wait of a second or more, its last second included.
    QList<QByteArray> retryAfters;
    // The lambda is called anew at each poll and notes the wait announced by each 429. The 15
    // seconds leave ample room for a hold of three.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const HttpAnswer answer = read(teacherPassword);
            if (answer.status == 429)
                retryAfters << answerHeader(answer, "Retry-After");
            return answer.status != 429;
        }(),
        15000);
    // At least one 429 must have been seen, which shows that even the right password is refused
    // during the hold.
    QVERIFY(!retryAfters.isEmpty());
    // Retry-After counts in seconds, so a hold of 3000 ms allows 1 to 3. A missing header converts
    // to 0 and fails the check.
    for (const QByteArray& retryAfter : std::as_const(retryAfters))
        QVERIFY2(retryAfter.toInt() >= 1 && retryAfter.toInt() <= 3, retryAfter.constData());
    // Once the hold is over, the right password must work again without a restart.
    QCOMPARE(read(teacherPassword).status, 200);
    QVERIFY(stop(*server));

    // The logins themselves go to the security log, not among the requests.
    const QString log = QString::fromUtf8(server->readAllStandardError());
    // The request line with its status belongs in this log, but neither the right password nor a
    // guessed one may appear there.
    QVERIFY2(log.contains(u" GET /get_top_data.php 429 "_s), qPrintable(log));
    QVERIFY(!log.contains(teacherPassword));
    QVERIFY(!log.contains(u"угадай"_s));
}

// Creates a QCoreApplication without a display, which is enough for the event loop that the
// sockets and processes need.
QTEST_GUILESS_MAIN(ServerAccountsTest)
#include "test_server_accounts.moc"
