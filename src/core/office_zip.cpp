// Bounded reading and in-memory writing of zip archives with libzip.
#include "office_zip.h"

#include <memory>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// Reading changes nothing, so the archive is discarded rather than closed, which would try to
// write it back. Discarding also releases the source the archive owns.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using MemberFile = std::unique_ptr<zip_file_t, FileCloser>;

// A member's name that would lead out of the folder it is unpacked in.
bool leadsOut(const QString& name) {
    // A backslash is refused anywhere because Windows takes it for a separator. The colon test
    // catches drive names such as "C:x".
    if (name.startsWith(u'/') || name.startsWith(u'\\') || name.contains(u'\\') ||
        (name.size() > 1 && name.at(1) == u':'))
        return true;
    // Only a whole part equal to ".." counts: "a/../b" is refused, "a..b/c" passes.
    for (const QString& part : name.split(u'/')) {
        if (part == u".."_s)
            return true;
    }
    return false;
}

const QString notADocument =
    u"Файл не открывается: это не документ Word или LibreOffice (не архив zip)."_s;

} // namespace

// Checks go from cheap to costly: the file's size, its structure, every entry's name, then the
// contents of the requested members. Members come back in the order asked, names before
// optionalNames, so a caller may pick them by position.
ZipReading readZipMembers(const QByteArray& archive, const QList<QString>& names,
                          const QList<QString>& optionalNames) {
    ZipReading reading;
    if (archive.size() > documentFileLimit) {
        reading.error = u"Файл не открывается: он больше %1 МиБ."_s.arg(documentFileLimit >> 20);
        return reading;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the bytes with the caller: libzip reads them in place, so
    // `archive` must outlive `zip`.
    zip_source_t* source =
        zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    // ZIP_CHECKCONS makes libzip refuse an archive whose headers disagree. On success the archive
    // takes over the source; on failure the source is still ours and is freed below.
    Archive zip(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                       : nullptr);
    zip_error_fini(&error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        reading.error = notADocument;
        return reading;
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // Names of all entries are checked, also of those nobody asked for, so one bad name refuses
    // the whole document.
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(zip.get(), zip_uint64_t(i), 0));
        if (leadsOut(name)) {
            reading.error = u"Файл не открывается: в архиве документа есть файл с путём «%1», "
                            u"ведущим за его пределы."_s.arg(name);
            return reading;
        }
    }
    // Shared by all calls of the lambda, so the limit holds for the sum: after a member of 20 MiB
    // the next may take 12 MiB.
    qint64 total = 0;
    const auto read = [&](const QString& name, bool required) -> bool {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(zip.get(), utf8.constData(), 0, &stat) != 0) {
            if (!required) {
                // An empty placeholder keeps the positions of the members after it.
                reading.members.append({name, {}});
                return true;
            }
            reading.error = u"Файл не открывается: в документе нет части «%1»."_s.arg(name);
            return false;
        }
        const QString tooLarge =
            u"Файл не открывается: его часть «%1» распаковывается больше чем в %2 МиБ (так "
            u"бывает у «zip-бомбы»)."_s.arg(name)
                .arg(zipMemberLimit >> 20);
        // Refuses an honestly declared excess before unpacking anything. The difference cannot be
        // negative, since a total past the limit has already ended the reading.
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(zipMemberLimit - total)) {
            reading.error = tooLarge;
            return false;
        }
        MemberFile file(zip_fopen(zip.get(), utf8.constData(), 0));
        if (!file) {
            reading.error = u"Файл не открывается: часть «%1» не читается."_s.arg(name);
            return false;
        }
        // The size the archive declares may lie: what is read is counted, not what is told.
        QByteArray bytes;
        char chunk[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
            if (got < 0) {
                reading.error = u"Файл не открывается: часть «%1» повреждена."_s.arg(name);
                return false;
            }
            if (got == 0)
                break;
            total += got;
            // Tested after each chunk and before the append, so at most one chunk of 64 KiB is
            // unpacked beyond the limit and none of it is kept.
            if (total > zipMemberLimit) {
                reading.error = tooLarge;
                return false;
            }
            bytes.append(chunk, got);
        }
        reading.members.append({name, bytes});
        return true;
    };
    for (const QString& name : names) {
        // Members read before the failure are dropped: a caller gets all of them or only the
        // error.
        if (!read(name, true))
            return {{}, reading.error};
    }
    for (const QString& name : optionalNames) {
        if (!read(name, false))
            return {{}, reading.error};
    }
    return reading;
}

// Builds the archive in a growing memory buffer. Any failure gives empty bytes, never a partial
// archive.
QByteArray writeZip(const QList<ZipMember>& members, bool firstStored) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (buffer)
            zip_source_free(buffer);
        return {};
    }
    // The buffer outlives the archive: its bytes are the result.
    zip_source_keep(buffer);
    for (qsizetype i = 0; i < members.size(); ++i) {
        const ZipMember& member = members.at(i);
        // The bytes are not copied and are compressed only in zip_close, so `members` must stay
        // unchanged until then.
        zip_source_t* data =
            zip_source_buffer(zip, member.bytes.constData(), zip_uint64_t(member.bytes.size()), 0);
        // Once added, the data source belongs to the archive; if adding fails, as with a name
        // already present, it must be freed here.
        const zip_int64_t index =
            data ? zip_file_add(zip, member.name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data)
                zip_source_free(data);
            // Two references to the buffer exist, the archive's and the one kept above: discarding
            // drops the first, freeing the second.
            zip_discard(zip);
            zip_source_free(buffer);
            return {};
        }
        if (i == 0 && firstStored)
            zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // A failed close leaves the archive open, so it still has to be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        zip_source_free(buffer);
        return {};
    }
    // Closing has written the archive into the buffer. Its length is found by seeking to the end,
    // then it is read from the start in one go.
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(qsizetype(size));
            if (zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) != size)
                bytes.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}
