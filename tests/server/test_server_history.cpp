// The history of changes kept by the zachet-server executable: who changed what from where, and a
// removed test brought back from it with its questions, byte for byte. Every case runs once per
// engine (SQLite, PostgreSQL).
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"
#include "test_database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

// The name and password are Cyrillic, so adding the account and logging in carry non-ASCII text
// through the command line, standard input and the Authorization header.
const QString teacher = u"Анна"_s;
const QString password = u"тетрадь-42"_s;

// Texts that a careless copy into the history and back would change.
const QStringList trickyQuestions = {
    u"Кто написал «Войну и мир»?"_s,
    u"Строка с \"кавычками\", \\ и\tтабуляцией"_s,
    u"Две\nстроки и 🙂"_s,
};

// The tab-separated columns of one printed history line, in their order of output.
struct HistoryLine {
    QString at, account, address, change, tableName, before, after;
};

// Splits on raw line breaks and tabs, so it relies on the command printing a text's own ones in
// another form. A line with fewer columns gives empty fields, since value() returns an empty
// string past the end.
QList<HistoryLine> parseHistory(const QString& out) {
    QList<HistoryLine> lines;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        lines.append(
            {f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6)});
    }
    return lines;
}

} // namespace

class ServerHistoryTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanup();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void restoresARemovedTestByteForByte();
    void restoresTheRemovalBeforeATime();
    void refusesHistoryCommands_data();
    void refusesHistoryCommands();

private:
    // Runs the executable as a second process on the case's database, next to the server that
    // init() started.
    Finished cli(const QStringList& arguments) {
        return runToEnd(QStringList{u"--db"_s, m_db} + arguments);
    }
    int post(const QString& path, const FormFields& fields) {
        return rawExchange(m_port, rawRequest("POST", path, encodeForm(fields), m_login)).status;
    }
    // An empty field list makes this a GET, anything else a POST, as reading a test's questions
    // needs its tableName in a form.
    QByteArray read(const QString& path, const FormFields& fields = {}) {
        return rawExchange(m_port, rawRequest(fields.isEmpty() ? "GET" : "POST", path,
                                              encodeForm(fields), m_login))
            .body;
    }
    void postTestWith(const QStringList& questions);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
    QByteArray m_login = basicAuthorization(teacher, password);
};

void ServerHistoryTest::init() {
    QString engine;
    testdb::prepareCase(m_dir, m_db, engine);
    // Without a database location there is nothing to start, and cleanup() copes with the missing
    // server.
    if (m_db.isEmpty())
        return;
    // The account has to exist before the first request, since post() and read() both log in with
    // it.
    QCOMPARE(runToEnd({u"--db"_s, m_db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                      password.toUtf8() + '\n')
                 .exitCode,
             0);
    m_server = startServer({u"--db"_s, m_db}, &m_port);
    QVERIFY(m_port != 0);
}

void ServerHistoryTest::cleanup() {
    // Null when init() returned before starting the server.
    if (m_server)
        QVERIFY(stop(*m_server));
    m_server.reset();
}

void ServerHistoryTest::postTestWith(const QStringList& questions) {
    QCOMPARE(post(u"/postTest.php"_s, testFields(u"t"_s)), 200);
    for (const QString& question : questions)
        QCOMPARE(post(u"/postQuestion.php"_s, questionFields(question)), 200);
}

void ServerHistoryTest::restoresARemovedTestByteForByte() {
    postTestWith(trickyQuestions);
    // Both answers are kept as raw bytes and compared after the restoring, so a changed order or
    // escape would show too.
    const QByteArray tests = read(u"/get_top_data.php"_s);
    const QByteArray questions = read(u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}});
    QCOMPARE(post(u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}), 200);
    QCOMPARE(read(u"/get_top_data.php"_s), "[]"_ba);

    // While the server runs, which sees the test again at its next request.
    const Finished restored = cli({u"--restore-test"_s, u"t"_s});
    QCOMPARE(restored.exitCode, 0);
    QVERIFY2(restored.out.contains(u"removed it"_s), qPrintable(restored.out));
    QCOMPARE(read(u"/get_top_data.php"_s), tests);
    QCOMPARE(read(u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}), questions);
    // The test is back by now, so a second restoring must refuse instead of overwriting it.
    const Finished again = cli({u"--restore-test"_s, u"t"_s});
    QCOMPARE(again.exitCode, 2);
    QVERIFY2(again.err.contains(u"exists"_s), qPrintable(again.err));

    const QList<HistoryLine> history = parseHistory(cli({u"--history"_s, u"--test"_s, u"t"_s}).out);
    QStringList changes;
    for (const HistoryLine& line : history)
        changes << line.change + u' ' + line.account + u' ' + line.address;
    const QString byTeacher = u' ' + teacher + u" 127.0.0.1"_s;
    // Six entries: the posting, three questions, the removal and one restoring. The refused second
    // restoring leaves no entry, and the one that worked has "command line local" where the others
    // have the teacher and the client's address.
    QCOMPARE(changes,
             (QStringList{u"post test"_s + byTeacher, u"post question"_s + byTeacher,
                          u"post question"_s + byTeacher, u"post question"_s + byTeacher,
                          u"remove test"_s + byTeacher, u"restore test command line local"_s}));
    // Entry 4 is the removal and entry 5 the restoring: what the removal recorded as its before is
    // what the restoring recorded as its after.
    QVERIFY(history[4].after.isEmpty());
    QCOMPARE(history[5].after, history[4].before);
    // Times are compared as text. Equal neighbours pass, because the comparison is a strict
    // less-than.
    QVERIFY(std::is_sorted(history.cbegin(), history.cend(),
                           [](const auto& a, const auto& b) { return a.at < b.at; }));
}

// Posts and removes two different tests under one tableName, so that the history holds two
// removals to choose between.
void ServerHistoryTest::restoresTheRemovalBeforeATime() {
    postTestWith({u"первый вариант"_s});
    QCOMPARE(post(u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}), 200);
    postTestWith({u"второй вариант"_s});
    QCOMPARE(post(u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}), 200);
    // Another test's history is not this one's.
    QCOMPARE(post(u"/postTest.php"_s, testFields(u"другой"_s)), 200);

    const QList<HistoryLine> history = parseHistory(cli({u"--history"_s, u"--test"_s, u"t"_s}).out);
    // Twice a posting, a question and a removal make 6, so index 3 is the second posting.
    QCOMPARE(history.size(), 6);
    const QString secondPosted = history[3].at;
    QCOMPARE(history[3].change, u"post test"_s);
    // The bound is inclusive and, without --test, covers other tests too: the second posting, its
    // question, its removal and the posting of the other test make 4.
    QCOMPARE(parseHistory(cli({u"--history"_s, u"--since"_s, secondPosted}).out).size(), 4);

    // Without a bound the latest removal comes back; before the second posting, the first.
    QCOMPARE(cli({u"--restore-test"_s, u"t"_s}).exitCode, 0);
    QVERIFY(read(u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}).contains("второй"));
    // Removed again because an existing test is not restored over. This third removal also lies
    // after secondPosted, so --before has to pass over two removals to reach the first.
    QCOMPARE(post(u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}), 200);
    QCOMPARE(cli({u"--restore-test"_s, u"t"_s, u"--before"_s, secondPosted}).exitCode, 0);
    QVERIFY(read(u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}).contains("первый"));
}

void ServerHistoryTest::refusesHistoryCommands_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    QTest::newRow("never removed") << QStringList{u"--restore-test"_s, u"нет"_s} << u"no removal"_s;
    // The case does remove "t", but long after this bound, so no removal is left to restore.
    QTest::newRow("removed only later")
        << QStringList{u"--restore-test"_s, u"t"_s, u"--before"_s, u"2000-01-01"_s}
        << u"no removal"_s;
    QTest::newRow("not a date") << QStringList{u"--history"_s, u"--since"_s, u"2026-13-01"_s}
                                << u"--since"_s;
    // The last two rows give an option to the command it does not belong to; the refusal must name
    // that option.
    QTest::newRow("test without history")
        << QStringList{u"--restore-test"_s, u"t"_s, u"--test"_s, u"t"_s} << u"--test"_s;
    QTest::newRow("before without restoring")
        << QStringList{u"--history"_s, u"--before"_s, u"2026-01-01"_s} << u"--before"_s;
}

void ServerHistoryTest::refusesHistoryCommands() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);

    // Leaves a removal in the history that could be restored, so a refused command that acted all
    // the same would show in the list read at the end.
    postTestWith({u"вопрос"_s});
    QCOMPARE(post(u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}), 200);
    const Finished run = cli(arguments);
    QCOMPARE(run.exitCode, 2);
    // The refusal is exactly one line on standard error, ended by its line break.
    QVERIFY2(run.err.count(u'\n') == 1 && run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(read(u"/get_top_data.php"_s), "[]"_ba);
}

// The processes and sockets need an event loop but no display. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ServerHistoryTest)
#include "test_server_history.moc"
