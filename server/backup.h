#pragma once

#include <QString>
#include <optional>

class Storage;

// A consistent copy of the database, taken while servers go on writing to it: SQLite's VACUUM INTO
// (a file that --db serves as it is), or pg_dump's custom format for PostgreSQL (pg_restore reads
// it back). Written under a temporary name and renamed, so that a copy in the folder is always
// whole. The copy's path, or nothing and *error.
std::optional<QString> backUp(Storage& storage, const QString& location, const QString& folder,
                              QString* error);

// Deletes all but the newest keep copies in folder that backUp wrote; *error for one it could not.
bool keepNewestBackups(const QString& folder, int keep, QString* error);
