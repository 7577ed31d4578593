#pragma once

#include "data.h"

#include <QByteArray>
#include <QList>

class QString;

enum class GradeExportFormat { Xlsx, Csv };

// The rows as CSV (RFC 4180): UTF-8 with a byte order mark, commas, CRLF line ends,
// a field quoted when it holds a comma, a quote or a line break; a header row first.
QByteArray gradesCsv(const QList<GradeRowTexts>& rows);

// Writes the rows with the header "Ученик", "Класс", "Тест", "Оценка" to `path`. The bytes
// go to a temporary file beside it that replaces `path` only once complete: a failure
// leaves no file and any earlier one as it was. False when the file cannot be written.
bool exportGrades(const QString& path, GradeExportFormat format, const QList<GradeRowTexts>& rows);
