#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

// The engines every server test runs on, from one table: SQLite always, PostgreSQL where the
// environment names a server (PGHOST or PGPORT, with PGUSER and PGPASSWORD as libpq reads them).
// scripts/test starts a throw-away one with pg_virtualenv; a quick run without it skips PostgreSQL.
namespace testdb {

inline constexpr char sqlite[] = "sqlite";
inline constexpr char postgresql[] = "postgresql";

// Adds the global column "engine" with a row per engine; call from initTestCase_data().
void addEngines();
bool postgresqlAvailable();
// Why a PostgreSQL case is skipped, for QSKIP.
inline constexpr char noPostgresql[] =
    "no PostgreSQL in the environment (PGHOST/PGPORT); scripts/test starts one with pg_virtualenv";

// An empty database for one case: an SQLite file in dir, or this test process's own PostgreSQL
// database emptied, as a postgresql:// URI without a password. Empty and *error when it fails.
QString fresh(const QString& engine, const QTemporaryDir& dir, QString* error);
// The database of the case about to run, from init(): a new temporary folder in `dir`, and in
// `location` an empty database on the engine of the case's row (its name in `engine`), or the
// case skipped where there is no PostgreSQL. `location` stays empty when the case is not to run,
// its skip or failure recorded.
void prepareCase(std::unique_ptr<QTemporaryDir>& dir, QString& location, QString& engineName);
// The URI of a database in the environment's PostgreSQL server, with a password when given.
QString postgresqlUri(const QString& database, const QString& password = {});
// The name of this process's own PostgreSQL database.
QString ownDatabaseName();
// Runs statements, one after another, in the PostgreSQL database a postgresql:// URI names.
bool execInPostgresql(const QString& location, const QStringList& statements, QString* error);
// Takes a database back to what a server of this schema version made, dropping the later tables
// and the later columns ("table.column") of earlier ones.
bool makeOlder(const QString& location, int version, const QStringList& laterTables, QString* error,
               const QStringList& laterColumns = {});
// Marks a database as made by a server newer than this one.
bool makeNewer(const QString& location, QString* error);
// Drops this process's PostgreSQL database, if it made one; call from cleanupTestCase().
void dropOwnDatabase();

} // namespace testdb
