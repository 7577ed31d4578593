#pragma once

#include "access_rules.h"
#include "records.h"
#include "sitting_records.h"

#include <QList>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSqlDatabase;

struct Account {
    QString name;
    QString role;
};

// Who made a change, for the history: an account (or "anonymous") and the client's address; a
// change made on the server's command line has these defaults.
struct Actor {
    QString account = QStringLiteral("command line");
    QString address = QStringLiteral("local");
    // What it may change (access_rules): the role its login was given; the command line and a
    // server without accounts may change anything.
    QString role = adminRole;
};

// One change as the history keeps it: when (UTC, ISO 8601), who, from where, what, on which test
// (empty for grades and accounts), and the records as they were before and after it, as JSON.
struct HistoryEntry {
    QString at;
    QString account;
    QString address;
    QString change;
    QString tableName;
    QString before;
    QString after;
};

class QSqlQuery;

// The database behind the server: tests, their questions and the grade rows, in an SQLite file or
// a PostgreSQL database, with one schema and the same statements on both. Every change runs in a
// transaction of its own, or beside others in one of inOneTransaction's; a failed statement
// changes nothing. A transaction that meets a
// concurrent writer or a lost connection is tried again a bounded number of times, and one whose
// commit was not confirmed is reported as failed, never as done.
class Storage final {
    Q_DISABLE_COPY_MOVE(Storage)

public:
    enum class Engine { SQLite, PostgreSQL };
    enum class Change { Done, Exists, NoSuchTest, NoSuchAccount, Failed };

    // "postgresql://USER@HOST[:PORT]/DBNAME[?option=value…]" (or "postgres://…") names a
    // PostgreSQL database, anything else an SQLite file. The password is taken as libpq takes it:
    // from the URI, PGPASSWORD or ~/.pgpass.
    static bool isPostgreSQL(const QString& location);
    // The location as it may be shown: a URI loses its password, in the user part or among the
    // options.
    static QString displayName(const QString& location);

    // Creates or migrates the schema; nothing and *error when the database cannot serve.
    static std::unique_ptr<Storage> open(const QString& location, QString* error);
    ~Storage();

    Engine engine() const { return m_engine; }

    std::optional<QList<TestRecord>> tests();
    // Goes up with every committed change of the test list, by any process on the same database.
    // Read before tests(), it lets an answer built from the list be kept until it changes.
    std::optional<qint64> testListRevision();
    // Likewise of every test's questions, and of the grade rows.
    std::optional<qint64> questionsRevision();
    std::optional<qint64> gradesRevision();
    // An unknown tableName has no questions.
    std::optional<QList<QuestionRecord>> questions(const QString& tableName);
    std::optional<QList<GradeRow>> grades();
    std::optional<bool> isEmpty();

    // Each change appends what it changed to the history, in its own transaction.
    // The owner, when given, is the account that alone among teachers may change the test.
    Change addTest(const TestRecord& test, const Actor& by = {}, const QString& owner = {});
    Change removeTest(const QString& tableName, const Actor& by = {});
    Change addQuestion(const QString& tableName, const QuestionRecord& question,
                       const Actor& by = {});
    Change removeQuestion(const QString& tableName, const QString& questionText,
                          const Actor& by = {});
    Change appendGrades(const QList<GradeRow>& rows, const Actor& by = {});

    // Accounts (storage_accounts.cpp). A hash is what hashPassword made; the role is a name of
    // accountRoles (access_rules.h).
    Change addAccount(const Account& account, const QByteArray& passwordHash, const Actor& by = {});
    Change removeAccount(const QString& name, const Actor& by = {});
    Change setPasswordHash(const QString& name, const QByteArray& passwordHash,
                           const Actor& by = {});
    std::optional<QList<Account>> accounts();
    std::optional<qint64> accountCount();
    Change setAccountRole(const QString& name, const QString& role, const Actor& by = {});
    // Empty for a name no account has; *role, when asked for, the account's.
    std::optional<QByteArray> passwordHash(const QString& name, QString* role = nullptr);
    // The account's role as stored now, empty for a name no account has.
    std::optional<QString> accountRole(const QString& name);

    // Owners of tests (storage_owners.cpp). Empty for a test without one, or no such test.
    std::optional<QString> testOwner(const QString& tableName);
    // The owner need not be an account of the database: a directory's users log in without one.
    Change setTestOwner(const QString& tableName, const QString& owner, const Actor& by = {});

    // Sittings and their attempts (storage_sittings.cpp). addSitting takes a sitting with its
    // code and times: Exists when the code is taken, NoSuchTest without the test; it fills in id.
    Change addSitting(Sitting& sitting, const Actor& by = {});
    // Closes the open sittings of a test, or the one of a code; NoSuchTest when none was open.
    Change closeSittings(const QString& tableName, const QString& code, const Actor& by = {});
    std::optional<QList<Sitting>> sittings();
    // The open sitting of a code, or the sitting of a code open or closed; an id of 0 when there
    // is none.
    std::optional<Sitting> openSitting(const QString& code);
    std::optional<Sitting> sitting(const QString& code);
    std::optional<SittingTest> sittingTest(const QString& tableName);
    // Resumes the pupil's unfinished attempt at the sitting or, within its number of attempts,
    // starts the one given (token, seed and times filled in); Exists when no attempt is left.
    // *attempt is the attempt taken either way.
    Change startAttempt(const Sitting& sitting, Attempt* attempt);
    // An id of 0 when no attempt has the token.
    std::optional<Attempt> attempt(const QString& token);
    std::optional<QList<Attempt>> attempts(qint64 sittingId);
    // Every attempt at a test, in all of its sittings.
    std::optional<QList<Attempt>> testAttempts(const QString& tableName);
    std::optional<SavedAnswers> savedAnswers(qint64 attemptId);
    // The saved answers of every attempt at a sitting, or at a test, by attempt id.
    std::optional<QHash<qint64, SavedAnswers>> sittingAnswers(qint64 sittingId);
    std::optional<QHash<qint64, SavedAnswers>> testAnswers(const QString& tableName);
    // Exists when the attempt is finished: nothing is saved then.
    Change saveAnswers(qint64 attemptId, const SavedAnswers& answers);
    // Marks the attempt finished with its result and appends its grade row, once: Exists when it
    // was finished before, and nothing changes.
    Change finishAttempt(const Attempt& finished, const GradeRow& row);
    // The unfinished attempts whose deadline is at or before now (UTC text).
    std::optional<QList<Attempt>> expiredAttempts(const QString& now);

    // Runs the changes, calls of this class's own, in one transaction and their order, so that
    // one commit stores them all: an outcome for each, as its own transaction would have given.
    // A change refused or failed alone is undone alone; when the transaction fails, every outcome
    // is Failed and nothing is stored.
    QList<Change> inOneTransaction(const QList<std::function<Change()>>& changes);

    // SQLite only: a consistent copy of the whole database into a new file, while others write.
    bool copyInto(const QString& path);

    // The history (storage_history.cpp), oldest first: of one test when tableName is not empty,
    // from a time on when since is (a prefix of the times' text, such as "2026-09-01").
    std::optional<QList<HistoryEntry>> history(const QString& tableName, const QString& since);
    // Brings back the test last removed (before a time, when given) with its questions in their
    // order. Exists when its tableName is taken, NoSuchTest when the history has no removal of it;
    // *restored tells of the removal undone.
    Change restoreTest(const QString& tableName, const QString& before, HistoryEntry* restored,
                       const Actor& by = {});

    // The reason of the last failure, for the log.
    QString lastError() const { return m_lastError; }

private:
    enum class Trouble { None, Conflict, ConnectionLost, Other };

    Storage(Engine engine, QString connectionName);
    QSqlDatabase database() const;
    bool connect();
    bool migrate();
    int schemaVersion();
    bool setSchemaVersion(int version);

    // The statement prepared once per connection; nullptr when it cannot be.
    QSqlQuery* statement(const QString& sql);
    // Runs a statement with its values; false records the failure.
    bool run(QSqlQuery* query, const QVariantList& values = {});
    bool run(const QString& sql, const QVariantList& values = {});
    // Runs a statement that is not prepared: transaction control, schema changes.
    bool exec(const QString& sql, QSqlQuery* result = nullptr);
    std::optional<qint64> readNumber(const QString& sql);
    bool bumpTestListRevision();
    // Of answer_revisions: "questions" or "grades".
    bool bumpRevision(const QString& name);
    // The statements of a test's and a question's creation, inside a transaction.
    Change insertTest(const TestRecord& test, const QString& owner = {});
    // Inside a transaction: the account's role, empty when there is none; nothing on failure.
    std::optional<QString> roleInTransaction(const QString& name);
    Change insertQuestion(const QString& tableName, const QuestionRecord& question);
    // Inside the change's transaction.
    bool appendHistory(const Actor& by, const QString& change, const QString& tableName,
                       const QByteArray& before, const QByteArray& after);
    std::optional<QList<QuestionRecord>> fetchQuestions(const QString& tableName);
    // Inside a transaction: one try, no retries.
    template <typename Record, std::size_t N>
    std::optional<QList<Record>> fetchAll(const QString& sql, const QVariantList& values,
                                          QString Record::*const (&columns)[N]);
    template <typename Record, std::size_t N>
    std::optional<QList<Record>> readAll(const QString& sql, const QVariantList& values,
                                         QString Record::*const (&columns)[N]);
    std::optional<QList<Attempt>> readAttempts(const QString& where, const QVariantList& values);
    std::optional<QHash<qint64, SavedAnswers>> readAnswers(const QString& where,
                                                           const QVariantList& values);
    std::optional<QList<Sitting>> readSittings(const QString& where, const QVariantList& values);

    // Runs work again after a retryable failure, up to a bound; work returns false on failure.
    bool withRetries(const std::function<bool()>& work);
    Change inTransaction(const std::function<Change()>& work);
    // Within inOneTransaction's transaction: keeps what work changed when it is done, and undoes
    // only that otherwise.
    Change inSavepoint(const std::function<Change()>& work);
    bool commit();
    Change failed(const QSqlError& error);
    Trouble trouble(const QSqlError& error) const;
    void disconnect();

    Engine m_engine;
    QString m_connectionName;
    // Prepared once per connection; a map, so that a pointer to one stays valid while others join.
    std::map<QString, QSqlQuery> m_statements;
    QSqlError m_lastSqlError;
    QString m_lastError;
    bool m_commitUnconfirmed = false;
    // Transactions open around the work running now: a change inside another is a savepoint.
    int m_depth = 0;
    // A change's undoing failed, and the transaction around it can only be rolled back.
    bool m_undoFailed = false;
};
