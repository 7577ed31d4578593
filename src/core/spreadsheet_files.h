#pragma once

#include "bulk_formats.h"
#include "question_table.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Spreadsheets of questions saved by Excel (.xlsx) or LibreOffice (.ods): the first sheet's rows
// as the question table reads them (question_table.h), the same as a CSV file's. Cells as the
// file holds their text: a number as written in it, not as a locale would show it. The archive
// is read within office_zip's bounds and its XML without a DTD; a sheet's repeated cells and
// rows (one element may stand for a million) are taken only as far as the limits below.

// Columns past this one are not read: a table of questions has six.
inline constexpr int sheetColumnLimit = 256;
// A sheet with more rows of text than this is refused whole rather than read in part.
inline constexpr int sheetRowLimit = 10000;

enum class SpreadsheetFormat { Excel, OpenDocument };

struct SheetReading {
    QList<TableRow> rows; // rows with text only, each with its number in the sheet
    QString error;        // why the file cannot be read at all, in Russian
};

SheetReading readExcelSheet(const QByteArray& file);
SheetReading readOpenDocumentSheet(const QByteArray& file);

// A file read whole; one that cannot be read is one problem at row 0.
ReadQuestions readSpreadsheetFile(const QByteArray& file, SpreadsheetFormat format,
                                  const QString& defaultScore);

// The rows of a sheet as a reader meets its cells, kept within the limits: empty cells cost
// nothing until a cell with text follows them, and empty rows only move the row number on.
class SheetRows final {
public:
    void startRow(qint64 number);
    // Empty cells up to the 0-based column, when the cells so far stop before it.
    void skipTo(qint64 column);
    void addCell(const QString& text, qint64 repeated = 1);
    void endRow(qint64 repeated = 1);
    // The number of the row after the last one ended.
    qint64 nextRow() const { return m_next; }
    SheetReading take();

private:
    TableRow m_row;
    qint64 m_number = 1;
    qint64 m_next = 1;
    qint64 m_emptyBefore = 0; // empty cells not yet added, before the next one with text
    bool m_tooMany = false;
    QList<TableRow> m_rows;
};
