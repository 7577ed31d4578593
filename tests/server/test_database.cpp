/*
 * Gives each test case an empty database on SQLite or PostgreSQL, and alters databases to look
 * older or newer. prepareCase() makes the folder, reads the current engine and calls fresh(),
 * which creates this process's PostgreSQL database once and afterwards only empties it. One named
 * connection is reopened on whichever PostgreSQL database is needed, so a handle from an earlier
 * connectTo() does not stay on its database. dropOwnDatabase() removes at the end what fresh()
 * made.
 */
#include "test_database.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString adminConnection = u"testdb-admin"_s;
// Set once fresh() has created the database; dropOwnDatabase() does nothing without it, so a run
// on SQLite alone never contacts PostgreSQL.
bool ownDatabaseMade = false;

QString env(const char* name, const QString& fallback = {}) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// A connection to a database of the environment's server, for setting up and checking.
QSqlDatabase connectTo(const QString& name, const QString& database, QString* error) {
    // The false keeps Qt from opening the connection with its former database name.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    // Opened anew each time, since a restart of the server in a test cuts an open one.
    db.close();
    // Host, port and user are not set here, so libpq takes them from the PG* environment
    // variables.
    db.setDatabaseName(database);
    // On failure the returned connection is closed, which callers check with isOpen(). On success
    // the session is told to leave out notices, such as those about dropped objects.
    if (!db.open())
        *error = db.lastError().text();
    else
        QSqlQuery(db).exec(u"SET client_min_messages TO warning"_s);
    return db;
}

// Stops at the first failing statement and names it in *error. There is no transaction here, so
// what ran before it stays done.
bool execAll(QSqlDatabase db, const QStringList& statements, QString* error) {
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            *error = statement + u": "_s + query.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

namespace testdb {

void addEngines() {
    QTest::addColumn<QString>("engine");
    // The constant serves as both the row's name and its value, the value that prepareCase()
    // fetches.
    QTest::newRow(sqlite) << QString::fromLatin1(sqlite);
    QTest::newRow(postgresql) << QString::fromLatin1(postgresql);
}

bool postgresqlAvailable() {
    return qEnvironmentVariableIsSet("PGHOST") || qEnvironmentVariableIsSet("PGPORT");
}

QString ownDatabaseName() {
    // Lower case matters because the name is used unquoted in SQL, where PostgreSQL folds it,
    // while the URI must match it exactly. The process id keeps parallel test programs apart:
    // "Accounts" with pid 4711 gives "zachet_accounts_4711".
    return u"zachet_%1_%2"_s.arg(QCoreApplication::applicationName().toLower())
        .arg(QCoreApplication::applicationPid());
}

QString postgresqlUri(const QString& database, const QString& password) {
    QUrl url;
    url.setScheme(u"postgresql"_s);
    url.setHost(env("PGHOST", u"localhost"_s));
    url.setPort(env("PGPORT", u"5432"_s).toInt());
    url.setUserName(env("PGUSER", qEnvironmentVariable("USER")));
    if (!password.isEmpty())
        url.setPassword(password);
    url.setPath(u'/' + database);
    return url.toString();
}

QString fresh(const QString& engine, const QTemporaryDir& dir, QString* error) {
    // Only a path is returned; the database is empty because the folder is new for the case.
    if (engine == QLatin1StringView(sqlite))
        return dir.filePath(u"zachet.sqlite"_s);
    if (!ownDatabaseMade) {
        // PostgreSQL cannot drop the database a session is connected to, so this starts from
        // another one.
        QSqlDatabase admin = connectTo(adminConnection, env("PGDATABASE", u"postgres"_s), error);
        if (!admin.isOpen() ||
            !execAll(admin,
                     {u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(ownDatabaseName()),
                      u"CREATE DATABASE %1"_s.arg(ownDatabaseName())},
                     error))
            return {};
        // Set after both statements succeeded, so a failed attempt is repeated for the next case.
        ownDatabaseMade = true;
    }
    // Emptying the schema is much quicker than a database for each case.
    QSqlDatabase own = connectTo(adminConnection, ownDatabaseName(), error);
    // CASCADE takes the tables with the schema; the new one is empty.
    if (!own.isOpen() ||
        !execAll(own, {u"DROP SCHEMA public CASCADE"_s, u"CREATE SCHEMA public"_s}, error))
        return {};
    return postgresqlUri(ownDatabaseName());
}

void prepareCase(std::unique_ptr<QTemporaryDir>& dir, QString& location, QString& engineName) {
    // QVERIFY and QSKIP return from this function alone, so the cleared location is what tells the
    // caller that preparation did not complete.
    location.clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QFETCH_GLOBAL(QString, engine);
    engineName = engine;
    if (engine == QLatin1StringView(postgresql) && !postgresqlAvailable())
        QSKIP(noPostgresql);
    QString error;
    location = fresh(engine, *dir, &error);
    QVERIFY2(!location.isEmpty(), qPrintable(error));
}

bool execInPostgresql(const QString& location, const QStringList& statements, QString* error) {
    // The path of the URI starts with a slash, which mid(1) removes. User and password come from
    // the environment, not from the URI.
    QSqlDatabase db = connectTo(adminConnection, QUrl(location).path().mid(1), error);
    return db.isOpen() && execAll(db, statements, error);
}

bool makeNewer(const QString& location, QString* error) {
    bool done = false;
    {
        QSqlDatabase db;
        if (location.startsWith(u"postgresql://"_s)) {
            done = execInPostgresql(
                location,
                {u"CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL, "
                 u"applied_at TIMESTAMPTZ NOT NULL DEFAULT now())"_s,
                 u"INSERT INTO schema_version (version) VALUES (99)"_s},
                error);
        } else {
            // The inner block ends the life of this handle before removeDatabase(), which requires
            // that no copy of the connection remains in use.
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"testdb-newer"_s);
            db.setDatabaseName(location);
            done = db.open() && execAll(db, {u"PRAGMA user_version = 99"_s}, error);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(u"testdb-newer"_s);
    return done;
}

bool makeOlder(const QString& location, int version, const QStringList& laterTables, QString* error,
               const QStringList& laterColumns) {
    // Tables are dropped in the order given and without CASCADE, so a table that refers to another
    // has to be listed before it. A column "tests.owner" becomes "ALTER TABLE tests DROP COLUMN
    // owner".
    QStringList statements;
    for (const QString& table : laterTables)
        statements << u"DROP TABLE %1"_s.arg(table);
    for (const QString& column : laterColumns)
        statements << u"ALTER TABLE %1 DROP COLUMN %2"_s.arg(column.section(u'.', 0, 0),
                                                             column.section(u'.', 1));
    bool done = false;
    if (location.startsWith(u"postgresql://"_s)) {
        QSqlDatabase db = connectTo(adminConnection, QUrl(location).path().mid(1), error);
        // PostgreSQL keeps a row per version, so the later rows go; SQLite has a single number in
        // user_version, which is overwritten.
        statements << u"DELETE FROM schema_version WHERE version > %1"_s.arg(version);
        done = db.isOpen() && execAll(db, statements, error);
    } else {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"testdb-older"_s);
            db.setDatabaseName(location);
            statements << u"PRAGMA user_version = %1"_s.arg(version);
            done = db.open() && execAll(db, statements, error);
            db.close();
        }
        QSqlDatabase::removeDatabase(u"testdb-older"_s);
    }
    return done;
}

void dropOwnDatabase() {
    if (!ownDatabaseMade)
        return;
    QString error;
    // Reopening the shared connection on the administrative database also takes it off the one to
    // be dropped. A failure gives a warning and leaves the test results as they are.
    QSqlDatabase admin = connectTo(adminConnection, env("PGDATABASE", u"postgres"_s), &error);
    if (!admin.isOpen() ||
        !execAll(admin, {u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(ownDatabaseName())},
                 &error))
        qWarning("cannot drop the test database: %s", qPrintable(error));
    admin.close();
    ownDatabaseMade = false;
}

} // namespace testdb
