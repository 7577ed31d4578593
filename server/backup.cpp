/*
 * Makes a copy of the database and thins out old copies. backUp has the engine write into a
 * private hidden file, forces it to disk and only then gives it its final name, so an interrupted
 * run leaves no half copy under a name that keepNewestBackups counts. That function relies on the
 * time inside the names backUp forms.
 */
#include "backup.h"

#include "private_file.h"
#include "storage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int dumpTimeoutMs = 60 * 60 * 1000;

// The copy is on disk before its name says it is whole, and the name before this returns.
bool syncToDisk(const QString& path) {
    // Opened for reading only, since backUp also passes the folder, which cannot be opened for
    // writing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool dumpPostgreSQL(const QString& location, const QString& path, QString* error) {
    QProcess dump;
    dump.setProcessChannelMode(QProcess::SeparateChannels);
    dump.start(u"pg_dump"_s, {u"--format=custom"_s, u"--file"_s, path, u"--dbname"_s, location});
    // A pg_dump that never started also ends here, with nothing on its standard error, so the
    // reason then comes from QProcess.
    if (!dump.waitForFinished(dumpTimeoutMs) || dump.exitStatus() != QProcess::NormalExit ||
        dump.exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(dump.readAllStandardError()).simplified();
        *error = u"pg_dump failed: "_s + (reason.isEmpty() ? dump.errorString() : reason);
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> backUp(Storage& storage, const QString& location, const QString& folder,
                              QString* error) {
    if (!QDir().mkpath(folder)) {
        *error = u"cannot create the folder %1"_s.arg(folder);
        return std::nullopt;
    }
    const bool sqlite = storage.engine() == Storage::Engine::SQLite;
    // Every part of the time has a fixed width and is in UTC, so sorting by name sorts by time:
    // 2026-09-01 08:30:05.007 gives zachet-20260901T083005007Z.
    const QString name = u"zachet-%1.%2"_s.arg(
        QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmsszzz'Z'"_s),
        sqlite ? u"sqlite"_s : u"dump"_s);
    const QString path = QDir(folder).filePath(name);
    const QString partial = QDir(folder).filePath(u'.' + name + u".partial"_s);
    QFile::remove(partial);
    // Both SQLite and pg_dump write into an empty file that is there, which keeps its mode.
    if (!createPrivateFile(partial)) {
        *error = u"cannot create %1"_s.arg(partial);
        return std::nullopt;
    }
    const bool written =
        sqlite ? storage.copyInto(partial) : dumpPostgreSQL(location, partial, error);
    if (!written) {
        // dumpPostgreSQL has filled *error itself; copyInto leaves its reason in the storage.
        if (sqlite)
            *error = storage.lastError();
        QFile::remove(partial);
        return std::nullopt;
    }
    if (!syncToDisk(partial) || !QFile::rename(partial, path) || !syncToDisk(folder)) {
        *error = u"cannot write %1 whole"_s.arg(path);
        QFile::remove(partial);
        return std::nullopt;
    }
    return path;
}

bool keepNewestBackups(const QString& folder, int keep, QString* error) {
    // The names hold the time, so their order is the copies' age.
    QStringList copies =
        QDir(folder).entryList({u"zachet-*.sqlite"_s, u"zachet-*.dump"_s}, QDir::Files, QDir::Name);
    // With keep 3 and five copies the two oldest go. Both engines' copies count together.
    while (copies.size() > keep) {
        const QString oldest = QDir(folder).filePath(copies.takeFirst());
        if (!QFile::remove(oldest)) {
            *error = u"cannot delete the old copy %1"_s.arg(oldest);
            return false;
        }
    }
    return true;
}
