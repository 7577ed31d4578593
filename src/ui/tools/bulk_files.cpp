// Choosing, reading and writing the files of the bulk import and export.
#include "tools/bulk_files.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

// A cancelled dialog returns a null string, which callers see as the empty answer.
FileChooser openFileDialog() {
    return
        [](QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
            return QFileDialog::getOpenFileName(parent, title, suggested, filter);
        };
}

FileChooser saveFileDialog() {
    return
        [](QWidget* parent, const QString& title, const QString& suggested, const QString& filter) {
            return QFileDialog::getSaveFileName(parent, title, suggested, filter);
        };
}

// Replaces one for one in its own copy, so "7А: тест/1" gives "7А__тест_1". A name made only of
// refused characters becomes underscores; just an empty one takes the fallback.
QString fileNameOf(QString name, const QString& fallback) {
    static const QString refused = u"/\\:*?\"<>|"_s;
    for (QChar& c : name) {
        if (refused.contains(c) || c.isSpace())
            c = u'_';
    }
    return name.isEmpty() ? fallback : name;
}

QString inDocuments(const QString& name) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

bool saveFileWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // After a short write the temporary file is dropped, and whatever stood at `path` remains.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

std::optional<QByteArray> readFileWhole(const QString& path, qint64 limit) {
    QFile file(path);
    // The size is checked before reading, so a file that is too big is not loaded; one of exactly
    // `limit` bytes passes.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error, so only the error state tells a partial
    // read.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}
