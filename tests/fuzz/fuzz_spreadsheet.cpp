// A spreadsheet of questions: an .xlsx sheet (with its shared strings as a second part) or an
// .ods content.xml in an archive of its own, a CSV text, or a whole archive read as both kinds.
// However many cells and rows the XML repeats, the rows read stay within the limits.
#include "office_input.h"
#include "spreadsheet_files.h"
#include "spreadsheet_questions.h"

using namespace Qt::StringLiterals;

namespace {

void checkBounds(const SheetReading& reading) {
    if (reading.rows.size() > sheetRowLimit)
        __builtin_trap();
    for (const TableRow& row : reading.rows) {
        if (row.cells.size() > sheetColumnLimit)
            __builtin_trap();
    }
    checkReading(readTableQuestions(reading.rows, u"1"_s));
}

const QByteArray workbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OfficeInput input = officeInput(data, size, 3);
    if (input.isZip) {
        checkBounds(readExcelSheet(input.whole));
        checkBounds(readOpenDocumentSheet(input.whole));
        return 0;
    }
    switch (input.choice) {
    case 0:
        checkBounds(readExcelSheet(storedZip({{"xl/workbook.xml", workbook},
                                              {"xl/worksheets/sheet1.xml", part(input, 0)},
                                              {"xl/sharedStrings.xml", part(input, 1)}})));
        break;
    case 1:
        checkBounds(readOpenDocumentSheet(storedZip({{"content.xml", part(input, 0)}})));
        break;
    default:
        checkReading(readCsvQuestions(input.whole.mid(1), u"1"_s));
        break;
    }
    return 0;
}
