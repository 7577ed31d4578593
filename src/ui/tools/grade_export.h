#pragma once

#include "data.h"

#include <QByteArray>
#include <QList>

class QString;

enum class GradeExportFormat { Xlsx, Csv };

// The rows as CSV for a Russian-locale spreadsheet: UTF-8 with a byte order mark, fields
// separated by ";", CRLF line ends, a field quoted (RFC 4180) when it holds a ";", a quote or
// a line break, and one that begins with "=", "+", "-", "@", a tab or a carriage return written
// after an apostrophe, so that it stays text; a header row first.
QByteArray gradesCsv(const QList<GradeRowTexts>& rows);

// Writes the rows with the header "Ученик", "Класс", "Тест", "Оценка" to `path`. The file
// is written as a temporary file beside it that replaces `path` only once complete: a failure
// leaves no file and any earlier one as it was. False when the file cannot be written.
bool exportGrades(const QString& path, GradeExportFormat format, const QList<GradeRowTexts>& rows);
