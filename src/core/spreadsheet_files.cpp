// A sheet's rows kept within bounds, and a spreadsheet file to questions.
#include "spreadsheet_files.h"

#include "spreadsheet_questions.h"

#include <algorithm>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Row numbers and counts as a file gives them, cut to where no sum of two overflows; a place
// past the last int is past any sheet's last row anyway.
constexpr qint64 countLimit = std::numeric_limits<int>::max();

// Keeps 0 as it is, while the row counters below start from 1.
int rowPlace(qint64 number) {
    return int(std::clamp<qint64>(number, 0, countLimit));
}

} // namespace

void SheetRows::startRow(qint64 number) {
    m_number = std::clamp<qint64>(number, 1, countLimit);
    m_row = TableRow{rowPlace(number), {}};
    m_emptyBefore = 0;
}

// Moves forward only: with 2 cells and 1 pending empty one, column 5 adds 2 more, and column 3 or
// less changes nothing.
void SheetRows::skipTo(qint64 column) {
    column = std::min(column, qint64(sheetColumnLimit));
    const qint64 reached = m_row.cells.size() + m_emptyBefore;
    if (column > reached)
        m_emptyBefore += column - reached;
}

void SheetRows::addCell(const QString& text, qint64 repeated) {
    repeated = std::clamp<qint64>(repeated, 1, countLimit);
    if (text.isEmpty()) {
        // Only counted here, so empty cells at the end of a row are never stored. The cap keeps
        // the sum small however often repeats are added.
        m_emptyBefore = std::min<qint64>(m_emptyBefore + repeated, sheetColumnLimit);
        return;
    }
    // A text follows, so the pending empty cells become real ones and the text lands in its own
    // column.
    while (m_emptyBefore > 0 && m_row.cells.size() < sheetColumnLimit) {
        m_row.cells.append(QString());
        --m_emptyBefore;
    }
    m_emptyBefore = 0;
    for (qint64 i = 0; i < repeated && m_row.cells.size() < sheetColumnLimit; ++i)
        m_row.cells.append(text);
}

// Row 5 repeated 3 times gives rows 5, 6 and 7, and the next row is 8.
void SheetRows::endRow(qint64 repeated) {
    repeated = std::clamp<qint64>(repeated, 1, countLimit);
    // Set before the return for an empty row, so a long empty stretch still moves the numbering
    // on.
    m_next = m_number + repeated;
    if (m_row.cells.isEmpty())
        return;
    for (qint64 i = 0; i < repeated; ++i) {
        // Reached only when one more row is due, so a sheet of exactly the limit passes.
        if (m_rows.size() >= sheetRowLimit) {
            m_tooMany = true;
            break;
        }
        m_rows.append(TableRow{rowPlace(m_number + i), m_row.cells});
    }
    // Without this a second endRow would add the same cells again.
    m_row.cells.clear();
}

SheetReading SheetRows::take() {
    if (m_tooMany)
        return {{},
                u"Файл не открывается: в таблице больше %1 строк с текстом. Разделите её "
                u"на несколько файлов."_s.arg(sheetRowLimit)};
    // The rows are moved out, leaving this object's list empty.
    return {std::exchange(m_rows, {}), {}};
}

ReadQuestions readSpreadsheetFile(const QByteArray& file, SpreadsheetFormat format,
                                  const QString& defaultScore) {
    const SheetReading reading =
        format == SpreadsheetFormat::Excel ? readExcelSheet(file) : readOpenDocumentSheet(file);
    if (!reading.error.isEmpty())
        return unreadableFile(reading.error, ProblemPlace::Row);
    return readTableQuestions(reading.rows, defaultScore);
}
