#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// How a screen asks for a file: the standard dialog, or a stand-in that a test hands in.
// It gets the dialog's title, a suggested path and the filter; an empty answer means none.
using FileChooser = std::function<QString(QWidget* parent, const QString& title,
                                          const QString& suggested, const QString& filter)>;

FileChooser openFileDialog();
FileChooser saveFileDialog();

// `name` as a suggested file's name: the characters a file system may refuse become "_";
// `fallback` when nothing is left.
QString fileNameOf(QString name, const QString& fallback);

// The user's documents folder, where the dialogs start, with `name` in it.
QString inDocuments(const QString& name);

// Writes `bytes` to a temporary file beside `path` that replaces it only once complete:
// a failure leaves no half-written file and any earlier one as it was.
bool saveFileWhole(const QString& path, const QByteArray& bytes);

// The whole file, or none when it cannot be read; files above `limit` bytes are refused.
std::optional<QByteArray> readFileWhole(const QString& path, qint64 limit = 64 * 1024 * 1024);
