#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The zip archive inside a Word or LibreOffice document (and a spreadsheet), read and written
// in memory through libzip. A document from another machine may be hostile, so reading is
// bounded: the file, each member and all members together, whatever the archive declares.

// The largest document file that is opened at all.
inline constexpr qint64 documentFileLimit = 50 * 1024 * 1024;
// The most a member, and all members read, may unpack to.
inline constexpr qint64 zipMemberLimit = 32 * 1024 * 1024;

struct ZipMember {
    QString name;
    QByteArray bytes;
};

// A member read whole, or why it was not: the Russian message says what is wrong with the file.
struct ZipRead {
    std::optional<QByteArray> bytes;
    QString error;
};

// The named members of an archive; one missing reads as empty bytes when `optional`.
// Refused whole: a file past documentFileLimit, not a zip, a member named with a path out of
// the archive ("../", "/", "C:"), a member that unpacks past zipMemberLimit (a zip bomb).
struct ZipReading {
    QList<ZipMember> members;
    QString error;
};
ZipReading readZipMembers(const QByteArray& archive, const QList<QString>& names,
                          const QList<QString>& optionalNames = {});

// An archive of the members in order, the first stored uncompressed (an OpenDocument's
// "mimetype" must be), the others deflated.
QByteArray writeZip(const QList<ZipMember>& members, bool firstStored = false);
