#include "storage.h"

#include "private_file.h"
#include "storage_rows.h"

#include <QAtomicInt>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// A transaction is tried at most this many times; the pauses between tries double from 50 ms, so
// that a database restarting under the server is waited for about 1.5 s in all.
constexpr int maxAttempts = 6;
constexpr int firstPauseMs = 50;

// Index N holds the statements that bring the schema from version N to N + 1. They are the same on
// both engines, but for "{id}": the engine's own auto-numbered primary key.
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps = {
        {
            uR"(CREATE TABLE tests (
                id {id},
                table_name TEXT NOT NULL UNIQUE,
                test_name TEXT NOT NULL, author TEXT NOT NULL,
                score5 TEXT NOT NULL, score4 TEXT NOT NULL, score3 TEXT NOT NULL,
                score2 TEXT NOT NULL, class_number TEXT NOT NULL))"_s,
            uR"(CREATE TABLE questions (
                id {id},
                test_id BIGINT NOT NULL REFERENCES tests(id) ON DELETE CASCADE,
                type TEXT NOT NULL, question TEXT NOT NULL, score TEXT NOT NULL,
                answers TEXT NOT NULL, correct_answer TEXT NOT NULL,
                comparable TEXT NOT NULL, comparable_to TEXT NOT NULL))"_s,
            uR"(CREATE INDEX questions_by_test ON questions(test_id, id))"_s,
            uR"(CREATE TABLE grades (
                id {id},
                user_name TEXT NOT NULL, class_number TEXT NOT NULL,
                test_name TEXT NOT NULL, grade TEXT NOT NULL))"_s,
        },
        {
            // One row, changed in the transaction of every change of the test list.
            uR"(CREATE TABLE test_list_revision (revision BIGINT NOT NULL))"_s,
            uR"(INSERT INTO test_list_revision (revision) VALUES (0))"_s,
        },
        {
            // Who may log in; the hash is libsodium's own string, which names its algorithm and
            // cost, so a later cost needs no change here.
            uR"(CREATE TABLE accounts (
                id {id},
                name TEXT NOT NULL UNIQUE,
                role TEXT NOT NULL,
                password_hash TEXT NOT NULL))"_s,
        },
        {
            // Appended to in the transaction of each change, never changed: what a test or a
            // question was before it was removed is there to bring it back. Times are UTC text in
            // ISO 8601, so that both engines order and compare them alike.
            uR"(CREATE TABLE history (
                id {id},
                at TEXT NOT NULL, account TEXT NOT NULL, address TEXT NOT NULL,
                change TEXT NOT NULL, table_name TEXT NOT NULL,
                before TEXT NOT NULL, after TEXT NOT NULL))"_s,
            uR"(CREATE INDEX history_by_test ON history(table_name, id))"_s,
        },
        {
            // A test opened for pupils under a code; classes one a line (none: any class),
            // minutes and attempts 0 for no limit, closed_at empty while open.
            uR"(CREATE TABLE sittings (
                id {id},
                code TEXT NOT NULL UNIQUE,
                table_name TEXT NOT NULL,
                classes TEXT NOT NULL,
                minutes INTEGER NOT NULL, attempts INTEGER NOT NULL,
                opened_at TEXT NOT NULL, closed_at TEXT NOT NULL))"_s,
            // One pupil's go at a sitting, known to the pupil's browser by its token alone. The
            // seed orders its options; deadline and finished_at are UTC text, empty for none.
            uR"(CREATE TABLE attempts (
                id {id},
                sitting_id BIGINT NOT NULL REFERENCES sittings(id),
                token TEXT NOT NULL UNIQUE,
                pupil TEXT NOT NULL, class_number TEXT NOT NULL,
                seed BIGINT NOT NULL,
                started_at TEXT NOT NULL, deadline TEXT NOT NULL,
                finished_at TEXT NOT NULL, score TEXT NOT NULL, total TEXT NOT NULL,
                grade TEXT NOT NULL))"_s,
            uR"(CREATE INDEX attempts_by_pupil ON attempts(sitting_id, pupil, class_number))"_s,
            // The last answer saved for each question of an attempt, as the page's JSON.
            uR"(CREATE TABLE attempt_answers (
                attempt_id BIGINT NOT NULL REFERENCES attempts(id),
                question_id BIGINT NOT NULL,
                answer TEXT NOT NULL,
                PRIMARY KEY (attempt_id, question_id)))"_s,
        },
        {
            // As the test list's revision, of the other answers a server keeps: raised in the
            // transaction of every change of any test's questions and of the grade rows.
            uR"(CREATE TABLE answer_revisions (
                name TEXT NOT NULL PRIMARY KEY, revision BIGINT NOT NULL))"_s,
            uR"(INSERT INTO answer_revisions (name, revision)
                VALUES ('questions', 0), ('grades', 0))"_s,
        },
        {
            // The teacher who created a test and alone among teachers may change it; empty for
            // tests made before accounts, without one or by an admin.
            uR"(ALTER TABLE tests ADD COLUMN owner TEXT NOT NULL DEFAULT '')"_s,
        },
    };
    return steps;
}

QString describe(const QSqlError& error) {
    // libpq explains in several lines; the log and the refusal to start take one.
    const QString text = error.text().simplified();
    return text.isEmpty() ? u"unknown database error"_s : text;
}

// libpq reads a URI in its connection string only as the database name of a parameter array, which
// Qt's driver does not use, so the URI is taken apart here.
bool configurePostgreSQL(QSqlDatabase& db, const QString& location, QString* error) {
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.path().count(u'/') > 1) {
        *error = u"not a PostgreSQL URI (postgresql://USER@HOST[:PORT]/DBNAME)"_s;
        return false;
    }
    db.setHostName(url.host(QUrl::FullyDecoded));
    db.setPort(url.port(-1));
    db.setUserName(url.userName(QUrl::FullyDecoded));
    db.setPassword(url.password(QUrl::FullyDecoded));
    db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
    QStringList options;
    QStringList keys;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        keys << key;
        options << key + u"='"_s +
                       QString(value).replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s) + u'\'';
    }
    // Without a timeout an unreachable host would keep the server from starting for minutes.
    if (!keys.contains(u"connect_timeout"_s))
        options << u"connect_timeout=5"_s;
    if (!keys.contains(u"application_name"_s))
        options << u"application_name=zachet-server"_s;
    db.setConnectOptions(options.join(u';'));
    return true;
}

} // namespace

bool Storage::isPostgreSQL(const QString& location) {
    return location.startsWith(u"postgresql://"_s) || location.startsWith(u"postgres://"_s);
}

QString Storage::displayName(const QString& location) {
    if (!isPostgreSQL(location))
        return location;
    QUrl url(location, QUrl::StrictMode);
    if (!url.isValid())
        return u"(a malformed PostgreSQL URI)"_s;
    // libpq takes a password among the options too.
    QUrlQuery query(url);
    query.removeAllQueryItems(u"password"_s);
    url.setQuery(query);
    return url.toString(QUrl::RemovePassword);
}

Storage::Storage(Engine engine, QString connectionName)
    : m_engine(engine)
    , m_connectionName(std::move(connectionName)) {}

Storage::~Storage() {
    disconnect();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<Storage> Storage::open(const QString& location, QString* error) {
    static QAtomicInt counter;
    const Engine engine = isPostgreSQL(location) ? Engine::PostgreSQL : Engine::SQLite;
    std::unique_ptr<Storage> storage(
        new Storage(engine, u"zachet-storage-%1"_s.arg(counter.fetchAndAddRelaxed(1))));
    {
        const QString driver = engine == Engine::SQLite ? u"QSQLITE"_s : u"QPSQL"_s;
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, storage->m_connectionName);
        if (!db.isValid()) {
            *error = u"Qt's %1 driver is not installed"_s.arg(driver);
            return nullptr;
        }
        if (engine == Engine::SQLite) {
            // SQLite gives its -wal and -shm files the database file's mode, so the three stay as
            // private as the file made here. ":memory:" is SQLite's name for no file at all.
            if (location != u":memory:"_s && !QFile::exists(location))
                createPrivateFile(location);
            db.setDatabaseName(location);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        } else if (!configurePostgreSQL(db, location, error)) {
            return nullptr;
        }
    }
    if (!storage->connect() || !storage->migrate()) {
        *error = storage->m_lastError;
        return nullptr;
    }
    return storage;
}

QSqlDatabase Storage::database() const {
    return QSqlDatabase::database(m_connectionName, false);
}

bool Storage::connect() {
    QSqlDatabase db = database();
    if (!db.open()) {
        failed(db.lastError());
        return false;
    }
    if (m_engine == Engine::PostgreSQL) {
        // The log has no use for notices such as "relation already exists, skipping".
        if (!exec(u"SET client_min_messages TO warning"_s)) {
            disconnect();
            return false;
        }
    } else {
        // SQLite opens any file lazily, so the first statement is what finds a file that is no
        // database. FULL makes each answered change survive a power cut too, not only a crash of
        // the process.
        for (const QString& pragma :
             {u"PRAGMA journal_mode = WAL"_s, u"PRAGMA synchronous = FULL"_s,
              u"PRAGMA foreign_keys = ON"_s}) {
            if (!exec(pragma)) {
                disconnect();
                return false;
            }
        }
    }
    return true;
}

void Storage::disconnect() {
    m_statements.clear();
    database().close();
}

bool Storage::migrate() {
    int found = 0;
    const Change result = inTransaction([&] {
        if (m_engine == Engine::PostgreSQL) {
            // Instances starting together migrate one after another; the later ones find the work
            // done. The number is this server's own key among the advisory locks.
            if (!exec(u"SELECT pg_advisory_xact_lock(20590351)"_s) ||
                !exec(uR"(CREATE TABLE IF NOT EXISTS schema_version (
                              version INTEGER NOT NULL,
                              applied_at TIMESTAMPTZ NOT NULL DEFAULT now()))"_s))
                return Change::Failed;
        }
        found = schemaVersion();
        if (found < 0)
            return Change::Failed;
        if (found > migrations().size())
            return Change::Exists;
        const QString id = m_engine == Engine::SQLite
                               ? u"INTEGER PRIMARY KEY"_s
                               : u"BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s;
        for (int step = found; step < migrations().size(); ++step) {
            for (const QString& statement : migrations().at(step)) {
                if (!exec(QString(statement).replace(u"{id}"_s, id)))
                    return Change::Failed;
            }
            if (!setSchemaVersion(step + 1))
                return Change::Failed;
        }
        return Change::Done;
    });
    if (result == Change::Exists)
        m_lastError =
            u"database schema version %1 is newer than this server knows (%2)"_s.arg(found).arg(
                migrations().size());
    return result == Change::Done;
}

int Storage::schemaVersion() {
    QSqlQuery query(database());
    // On SQLite the version lives in the file header, so it commits or rolls back with the step.
    if (!exec(m_engine == Engine::SQLite
                  ? u"PRAGMA user_version"_s
                  : u"SELECT coalesce(max(version), 0) FROM schema_version"_s,
              &query) ||
        !query.next())
        return -1;
    return query.value(0).toInt();
}

bool Storage::setSchemaVersion(int version) {
    if (m_engine == Engine::SQLite)
        return exec(u"PRAGMA user_version = %1"_s.arg(version));
    return run(u"INSERT INTO schema_version (version) VALUES (?)"_s, {version});
}

QSqlQuery* Storage::statement(const QString& sql) {
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(sql)) {
            failed(query.lastError());
            return nullptr;
        }
        found = m_statements.emplace(sql, std::move(query)).first;
    }
    return &found->second;
}

bool Storage::run(QSqlQuery* query, const QVariantList& values) {
    if (!query)
        return false;
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values.at(i));
    if (query->exec())
        return true;
    failed(query->lastError());
    return false;
}

bool Storage::run(const QString& sql, const QVariantList& values) {
    QSqlQuery* query = statement(sql);
    const bool ok = run(query, values);
    if (query)
        query->finish();
    return ok;
}

bool Storage::exec(const QString& sql, QSqlQuery* result) {
    QSqlQuery own(database());
    QSqlQuery& query = result ? *result : own;
    if (query.exec(sql))
        return true;
    failed(query.lastError());
    return false;
}

Storage::Change Storage::failed(const QSqlError& error) {
    m_lastSqlError = error;
    m_lastError = describe(error);
    return Change::Failed;
}

Storage::Trouble Storage::trouble(const QSqlError& error) const {
    if (!error.isValid())
        return Trouble::Other;
    const QString code = error.nativeErrorCode();
    if (m_engine == Engine::SQLite) {
        // SQLITE_BUSY and SQLITE_LOCKED: another connection holds the file.
        return code == u"5"_s || code == u"6"_s ? Trouble::Conflict : Trouble::Other;
    }
    // Serialisation failure, deadlock, and a foreign key whose test another instance has just
    // removed: each comes out otherwise when tried again.
    if (code == u"40001"_s || code == u"40P01"_s || code == u"23503"_s)
        return Trouble::Conflict;
    // No SQLSTATE means libpq lost the server; class 08 is a connection failure, 57P the server
    // shutting down or restarting.
    if (code.isEmpty() || code.startsWith(u"08"_s) || code.startsWith(u"57P"_s))
        return Trouble::ConnectionLost;
    return Trouble::Other;
}

bool Storage::withRetries(const std::function<bool()>& work) {
    // A read inside a transaction (a change of a group's reading what the group holds) has one
    // try: a retry could run on a new connection, outside the transaction, which is tried again
    // whole instead.
    if (m_depth > 0)
        return work();
    for (int attempt = 1;; ++attempt) {
        m_commitUnconfirmed = false;
        if ((database().isOpen() || connect()) && work())
            return true;
        // A commit whose answer was lost may have been stored: trying again could store it twice.
        // The connection is gone all the same, and the statements prepared on it with it.
        if (m_commitUnconfirmed) {
            disconnect();
            return false;
        }
        const Trouble kind = trouble(m_lastSqlError);
        if (kind == Trouble::ConnectionLost)
            disconnect();
        if (kind == Trouble::Other || attempt == maxAttempts)
            return false;
        QThread::msleep(firstPauseMs << (attempt - 1));
    }
}

namespace {

// The threads of a process write through connections of their own. On SQLite they take turns
// here, each woken as soon as the writer before it is done, rather than in SQLite's busy handler,
// which sleeps in growing steps: with a thread per core, a pupil's save waited hundreds of
// milliseconds behind a few others. A pthread mutex, which ThreadSanitizer sees through.
std::mutex& sqliteWriters() {
    static std::mutex writers;
    return writers;
}

} // namespace

Storage::Change Storage::inTransaction(const std::function<Change()>& work) {
    if (m_depth > 0)
        return inSavepoint(work);
    Change result = Change::Failed;
    withRetries([&] {
        // Taken for one try: a retry's pause lets the others write.
        std::unique_lock<std::mutex> turn;
        if (m_engine == Engine::SQLite)
            turn = std::unique_lock(sqliteWriters());
        // On SQLite, IMMEDIATE takes the write lock up front, so a concurrent writer makes this
        // wait, not fail halfway. PostgreSQL's READ COMMITTED suffices, since every change is one
        // statement (or appends only) and the test list's revision row orders its writers.
        if (!exec(m_engine == Engine::SQLite ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s))
            return false;
        ++m_depth;
        result = work();
        --m_depth;
        if (result == Change::Done && commit())
            return true;
        if (!m_commitUnconfirmed)
            QSqlQuery(database()).exec(u"ROLLBACK"_s);
        if (result == Change::Exists || result == Change::NoSuchTest ||
            result == Change::NoSuchAccount)
            return true; // an answer, not a failure
        result = Change::Failed;
        return false;
    });
    return result;
}

Storage::Change Storage::inSavepoint(const std::function<Change()>& work) {
    if (!exec(u"SAVEPOINT change"_s))
        return Change::Failed;
    ++m_depth;
    const Change result = work();
    --m_depth;
    if (result == Change::Done && exec(u"RELEASE SAVEPOINT change"_s))
        return Change::Done;
    // What failed the change stays the last failure, for the log and for the retries.
    const QSqlError cause = m_lastSqlError;
    const QString reason = m_lastError;
    if (!exec(u"ROLLBACK TO SAVEPOINT change"_s) || !exec(u"RELEASE SAVEPOINT change"_s)) {
        m_undoFailed = true;
        return Change::Failed;
    }
    m_lastSqlError = cause;
    m_lastError = reason;
    return result == Change::Done ? Change::Failed : result;
}

QList<Storage::Change> Storage::inOneTransaction(const QList<std::function<Change()>>& changes) {
    QList<Change> outcomes;
    const Change all = inTransaction([&] {
        outcomes.clear();
        m_undoFailed = false;
        for (const std::function<Change()>& change : changes) {
            const Change outcome = change();
            // A conflict or a lost connection is the transaction's, not the change's: the whole
            // group is tried again.
            if (outcome == Change::Failed &&
                (m_undoFailed || trouble(m_lastSqlError) != Trouble::Other))
                return Change::Failed;
            outcomes.append(outcome);
        }
        return Change::Done;
    });
    return all == Change::Done ? outcomes : QList<Change>(changes.size(), Change::Failed);
}

bool Storage::commit() {
    if (exec(u"COMMIT"_s))
        return true;
    // A refusal from the server means nothing was stored; no answer at all means nobody knows.
    if (trouble(m_lastSqlError) == Trouble::ConnectionLost) {
        m_commitUnconfirmed = true;
        m_lastError =
            u"connection lost during COMMIT, the change may or may not be stored: "_s + m_lastError;
    }
    return false;
}

std::optional<qint64> Storage::readNumber(const QString& sql) {
    std::optional<qint64> number;
    withRetries([&] {
        QSqlQuery* query = statement(sql);
        if (!run(query))
            return false;
        const bool found = query->next();
        if (found)
            number = query->value(0).toLongLong();
        else
            failed(query->lastError());
        query->finish();
        return found;
    });
    return number;
}

namespace {

const QString questionsOfTest =
    uR"(SELECT q.type, q.question, q.score, q.answers, q.correct_answer, q.comparable, q.comparable_to
        FROM questions q JOIN tests t ON t.id = q.test_id
        WHERE t.table_name = ? ORDER BY q.id)"_s;

QString TestRecord::*const testColumns[] = {
    &TestRecord::testName, &TestRecord::tableName, &TestRecord::author, &TestRecord::score5,
    &TestRecord::score4,   &TestRecord::score3,    &TestRecord::score2, &TestRecord::classNumber,
};
QString QuestionRecord::*const questionColumns[] = {
    &QuestionRecord::type,         &QuestionRecord::question,      &QuestionRecord::score,
    &QuestionRecord::answers,      &QuestionRecord::correctAnswer, &QuestionRecord::comparable,
    &QuestionRecord::comparableTo,
};
QString GradeRow::*const gradeColumns[] = {
    &GradeRow::user,
    &GradeRow::classNumber,
    &GradeRow::testName,
    &GradeRow::grade,
};

} // namespace

std::optional<QList<TestRecord>> Storage::tests() {
    return readAll(
        uR"(SELECT test_name, table_name, author, score5, score4, score3, score2, class_number
            FROM tests ORDER BY id)"_s,
        {}, testColumns);
}

std::optional<qint64> Storage::testListRevision() {
    return readNumber(u"SELECT revision FROM test_list_revision"_s);
}

std::optional<qint64> Storage::questionsRevision() {
    return readNumber(u"SELECT revision FROM answer_revisions WHERE name = 'questions'"_s);
}

std::optional<qint64> Storage::gradesRevision() {
    return readNumber(u"SELECT revision FROM answer_revisions WHERE name = 'grades'"_s);
}

std::optional<QList<QuestionRecord>> Storage::questions(const QString& tableName) {
    return readAll(questionsOfTest, {tableName}, questionColumns);
}

std::optional<QList<GradeRow>> Storage::grades() {
    return readAll(u"SELECT user_name, class_number, test_name, grade FROM grades ORDER BY id"_s,
                   {}, gradeColumns);
}

std::optional<bool> Storage::isEmpty() {
    const std::optional<qint64> rows =
        readNumber(u"SELECT (SELECT count(*) FROM tests) + (SELECT count(*) FROM grades)"_s);
    return rows ? std::optional<bool>(*rows == 0) : std::nullopt;
}

bool Storage::copyInto(const QString& path) {
    // Reads one snapshot, as a reading transaction would, so concurrent writers neither wait nor
    // show halfway.
    return withRetries([&] { return run(u"VACUUM INTO ?"_s, {path}); });
}

bool Storage::bumpTestListRevision() {
    return run(u"UPDATE test_list_revision SET revision = revision + 1"_s);
}

bool Storage::bumpRevision(const QString& name) {
    return run(u"UPDATE answer_revisions SET revision = revision + 1 WHERE name = ?"_s, {name});
}

Storage::Change Storage::insertTest(const TestRecord& test, const QString& owner) {
    // The UNIQUE constraint decides between two instances creating one tableName at once: the
    // later insert waits for the earlier one's commit and then does nothing.
    QSqlQuery* insert = statement(
        uR"(INSERT INTO tests (test_name, table_name, author, score5, score4, score3, score2,
                               class_number, owner)
            VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (table_name) DO NOTHING)"_s);
    // A null QString would be bound as NULL, which the column refuses.
    if (!run(insert, {test.testName, test.tableName, test.author, test.score5, test.score4,
                      test.score3, test.score2, test.classNumber, owner.isNull() ? u""_s : owner}))
        return Change::Failed;
    if (insert->numRowsAffected() == 0)
        return Change::Exists;
    return bumpTestListRevision() ? Change::Done : Change::Failed;
}

Storage::Change Storage::insertQuestion(const QString& tableName, const QuestionRecord& question) {
    QSqlQuery* insert = statement(
        uR"(INSERT INTO questions (test_id, type, question, score, answers, correct_answer,
                                   comparable, comparable_to)
            SELECT id, ?, ?, ?, ?, ?, ?, ? FROM tests WHERE table_name = ?)"_s);
    if (!run(insert,
             {question.type, question.question, question.score, question.answers,
              question.correctAnswer, question.comparable, question.comparableTo, tableName}))
        return Change::Failed;
    if (insert->numRowsAffected() == 0)
        return Change::NoSuchTest;
    return bumpRevision(u"questions"_s) ? Change::Done : Change::Failed;
}

std::optional<QList<QuestionRecord>> Storage::fetchQuestions(const QString& tableName) {
    return fetchAll(questionsOfTest, {tableName}, questionColumns);
}

Storage::Change Storage::addTest(const TestRecord& test, const Actor& by, const QString& owner) {
    return inTransaction([&] {
        const Change result = insertTest(test, owner);
        if (result != Change::Done)
            return result;
        return appendHistory(by, u"post test"_s, test.tableName, {},
                             testWithQuestionsToJson(test, {}))
                   ? Change::Done
                   : Change::Failed;
    });
}

Storage::Change Storage::removeTest(const QString& tableName, const Actor& by) {
    return inTransaction([&] {
        const std::optional<QList<TestRecord>> test = fetchAll(
            uR"(SELECT test_name, table_name, author, score5, score4, score3, score2, class_number
                FROM tests WHERE table_name = ?)"_s,
            {tableName}, testColumns);
        const std::optional<QList<QuestionRecord>> questions = fetchQuestions(tableName);
        if (!test || !questions)
            return Change::Failed;
        if (test->isEmpty())
            return Change::Done;
        QSqlQuery* remove = statement(u"DELETE FROM tests WHERE table_name = ?"_s);
        // The questions go with their test.
        return run(remove, {tableName}) && bumpTestListRevision() && bumpRevision(u"questions"_s) &&
                       appendHistory(by, u"remove test"_s, tableName,
                                     testWithQuestionsToJson(test->constFirst(), *questions), {})
                   ? Change::Done
                   : Change::Failed;
    });
}

Storage::Change Storage::addQuestion(const QString& tableName, const QuestionRecord& question,
                                     const Actor& by) {
    return inTransaction([&] {
        const Change result = insertQuestion(tableName, question);
        if (result != Change::Done)
            return result;
        return appendHistory(by, u"post question"_s, tableName, {}, questionsToJson({question}))
                   ? Change::Done
                   : Change::Failed;
    });
}

Storage::Change Storage::removeQuestion(const QString& tableName, const QString& questionText,
                                        const Actor& by) {
    return inTransaction([&] {
        std::optional<QList<QuestionRecord>> removed = fetchQuestions(tableName);
        if (!removed)
            return Change::Failed;
        removed->removeIf([&](const QuestionRecord& q) { return q.question != questionText; });
        if (removed->isEmpty())
            return Change::Done;
        return run(uR"(DELETE FROM questions WHERE question = ?
                           AND test_id IN (SELECT id FROM tests WHERE table_name = ?))"_s,
                   {questionText, tableName}) &&
                       bumpRevision(u"questions"_s) &&
                       appendHistory(by, u"remove question"_s, tableName, questionsToJson(*removed),
                                     {})
                   ? Change::Done
                   : Change::Failed;
    });
}

Storage::Change Storage::appendGrades(const QList<GradeRow>& rows, const Actor& by) {
    return inTransaction([&] {
        QSqlQuery* insert = statement(
            u"INSERT INTO grades (user_name, class_number, test_name, grade) VALUES (?, ?, ?, ?)"_s);
        for (const GradeRow& row : rows) {
            if (!run(insert, {row.user, row.classNumber, row.testName, row.grade}))
                return Change::Failed;
        }
        if (!bumpRevision(u"grades"_s))
            return Change::Failed;
        return appendHistory(by, u"import grades"_s, {}, {}, gradesToJson(rows)) ? Change::Done
                                                                                 : Change::Failed;
    });
}
