#pragma once

#include "bulk_formats.h"
#include "question_table.h"

#include <QByteArray>

// Spreadsheets of questions saved as CSV: one row per question under a header row
// (question_table.h), cells between ";" or "," (whichever the header has more of), quoted as
// spreadsheets quote them; UTF-8, or Windows-1251 as Russian Excel saves it.

// The records of the text with the line each starts on.
QList<TableRow> csvRows(const QString& text);

ReadQuestions readCsvQuestions(const QByteArray& bytes, const QString& defaultScore);

// The question table as a problem when its first row names no columns.
ReadQuestions readTableQuestions(const QList<TableRow>& rows, const QString& defaultScore);
