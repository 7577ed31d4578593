// Spreadsheets of questions from Excel and LibreOffice: one table written by this test as .xlsx,
// as .ods and as CSV, through the same zip library, reads to the same questions on the same rows
// (a skipped column, texts in runs, numbers as the cell shows them, repeated cells and rows);
// a repeat count of billions costs no more than the limits; the hostile files are refused.
#include "office_zip.h"
#include "question_files.h"
#include "question_samples.h"
#include "spreadsheet_files.h"

#include <QTest>
#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// QTest keeps a data row's values by meta-type, so the format can be a column for addColumn and
// QFETCH. The macro specialises a template of Qt's and has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(SpreadsheetFormat)

namespace {

// Joined into the workbook, the shared strings and the sheet. excelStrings and excelSheet are
// built from it at start-up, in the order of their definitions, so it has to stay above them.
const QByteArray excelNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The path to the questions runs from the first sheet's r:id, rId2, through the Target of that Id
// in excelRelations, to the part where xlsx() puts the table. The part sheet1.xml holds an empty
// sheet, so a reader that went by the part's name would find no questions at all.
QByteArray excelWorkbook() {
    // The first sheet is the second part: the workbook's order decides, not the part's name.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<workbook xmlns=\"" +
           excelNs +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/"
           "officeDocument/2006/relationships\"><sheets>"
           "<sheet name=\"Вопросы\" sheetId=\"2\" r:id=\"rId2\"/>"
           "<sheet name=\"Черновик\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// The two targets are written in two ways: rId1 from the archive's root, with a leading slash, and
// rId2 relative to the folder xl of the workbook. Only the target of the first sheet is a
// parameter, so that a test can lead it elsewhere and leave the rest of the file in order.
QByteArray excelRelations(const QByteArray& firstTarget = "worksheets/sheet2.xml") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"worksheet\" Target=\"" +
           firstTarget +
           "\"/>"
           "</Relationships>";
}

// The texts of the cells marked t="s", in order; the second in two runs, with a phonetic hint
// that is not its text.
const QByteArray excelStrings =
    "<sst xmlns=\"" + excelNs +
    "\" count=\"14\" uniqueCount=\"14\">"
    "<si><t>Вопрос</t></si><si><t>Тип</t></si><si><t>Варианты</t></si>"
    "<si><t>Верный ответ</t></si><si><t>Баллы</t></si>"
    "<si><t>Столица  Франции?</t></si><si><t>Произвольный ответ</t></si><si><t>Париж</t></si>"
    "<si><r><rPr><b/></rPr><t>Сущ</t></r><r><t xml:space=\"preserve\">ествительные</t></r>"
    "<rPh sb=\"0\" eb=\"3\"><t>подсказка</t></rPh></si>"
    "<si><t>Выбор ответа</t></si><si><t>стол, синий, радость</t></si>"
    "<si><t>стол, радость</t></si><si><t>3,14</t></si><si><t>Две\nстроки</t></si>"
    "</sst>";

// Row 4 is left out, as Excel leaves out an empty row; column C is never written.
const QByteArray excelSheet =
    "<worksheet xmlns=\"" + excelNs +
    "\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
    "<c r=\"D1\" t=\"s\"><v>2</v></c><c r=\"E1\" t=\"s\"><v>3</v></c>"
    "<c r=\"F1\" t=\"s\"><v>4</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>5</v></c><c r=\"B2\" t=\"s\"><v>6</v></c>"
    "<c r=\"E2\" t=\"s\"><v>7</v></c><c r=\"F2\"><v>2</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>8</v></c><c r=\"B3\" t=\"s\"><v>9</v></c>"
    "<c r=\"D3\" t=\"s\"><v>10</v></c><c r=\"E3\" t=\"s\"><v>11</v></c></row>"
    "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>Страны и столицы</t></is></c>"
    "<c r=\"B5\" t=\"inlineStr\"><is><t>Сопоставление</t></is></c>"
    "<c r=\"D5\" t=\"inlineStr\"><is><t>Германия, Испания</t></is></c>"
    "<c r=\"E5\" t=\"inlineStr\"><is><t>Берлин, Мадрид</t></is></c>"
    "<c r=\"F5\"><f>1+2</f><v>3</v></c></row>"
    "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t>Число пи</t></is></c>"
    "<c r=\"E6\" t=\"s\"><v>12</v></c></row>"
    "<row r=\"7\"><c r=\"A7\" t=\"inlineStr\"><is><t>Число e</t></is></c>"
    "<c r=\"E7\"><v>2.7179999999999999</v></c></row>"
    "<row r=\"8\"><c r=\"A8\" t=\"inlineStr\"><is><t>Без ответа</t></is></c></row>"
    "<row r=\"9\"><c r=\"A9\" t=\"inlineStr\"><is><t>Повтор?</t></is></c>"
    "<c r=\"E9\" t=\"inlineStr\"><is><t>да</t></is></c></row>"
    "<row r=\"10\"><c r=\"A10\" t=\"inlineStr\"><is><t>Повтор?</t></is></c>"
    "<c r=\"E10\" t=\"inlineStr\"><is><t>да</t></is></c></row>"
    "<row r=\"11\"><c r=\"A11\" t=\"s\"><v>13</v></c>"
    "<c r=\"E11\" t=\"inlineStr\"><is><t>да</t></is></c></row>"
    "</sheetData></worksheet>";

// Puts the given sheet in sheet2.xml, where the default relations lead. A t="s" cell in it is an
// index from 0 into excelStrings: <v>12</v> is "3,14" and <v>13</v> the text of two lines, so a
// string added in the middle would shift the cells after it.
QByteArray xlsx(const QByteArray& sheet, const QByteArray& relations = excelRelations()) {
    return writeZip({{u"[Content_Types].xml"_s, "<Types/>"},
                     {u"xl/workbook.xml"_s, excelWorkbook()},
                     {u"xl/_rels/workbook.xml.rels"_s, relations},
                     {u"xl/sharedStrings.xml"_s, excelStrings},
                     {u"xl/worksheets/sheet1.xml"_s, "<worksheet><sheetData/></worksheet>"},
                     {u"xl/worksheets/sheet2.xml"_s, sheet}});
}

// The rows go into the first table. The second table holds a text that must not turn up among the
// questions, which shows that reading stops at the first sheet. The prolog is a parameter because
// a DOCTYPE has to stand before the root element, where the rows cannot put it.
QByteArray odsContent(const QByteArray& rows,
                      const QByteArray& prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    return prolog +
           "<office:document-content "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
           "<office:body><office:spreadsheet><table:table table:name=\"Вопросы\">"
           "<table:table-column table:number-columns-repeated=\"1024\"/>" +
           rows +
           "</table:table><table:table table:name=\"Черновик\"><table:table-row><table:table-cell>"
           "<text:p>не читается</text:p></table:table-cell></table:table-row></table:table>"
           "</office:spreadsheet></office:body></office:document-content>";
}

// The text goes in as XML, unescaped: callers pass it spans, <text:s/> for repeated spaces and
// entity references. A plain text with & or < would have to be escaped by the caller.
QByteArray cell(const QByteArray& text) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + text +
           "</text:p></table:table-cell>";
}

// As LibreOffice writes a sheet: runs of alike cells and rows as one element with a count, to
// the sheet's last column and row; a number's value beside the text it shows.
const QByteArray odsRows =
    "<table:table-header-rows><table:table-row>" + cell("Вопрос") + cell("Тип") +
    "<table:table-cell/>" + cell("Варианты") + cell("Верный ответ") + cell("Баллы") +
    "<table:table-cell table:number-columns-repeated=\"16378\"/></table:table-row>"
    "</table:table-header-rows>"
    "<table:table-row>" +
    cell("Столица<text:s text:c=\"2\"/>Франции?") + cell("Произвольный ответ") +
    "<table:table-cell table:number-columns-repeated=\"2\"/>" +
    cell("<text:span>Пар</text:span>иж") +
    "<table:table-cell office:value-type=\"float\" office:value=\"2\"><text:p>2</text:p>"
    "</table:table-cell>"
    "<table:table-cell table:number-columns-repeated=\"2000000000\" office:value-type=\"string\">"
    "<text:p>лишнее</text:p></table:table-cell></table:table-row>"
    "<table:table-row>" +
    cell("Существительные") + cell("Выбор ответа") + "<table:covered-table-cell/>" +
    cell("стол, синий, радость") + cell("стол, радость") +
    "<table:table-cell><office:annotation><text:p>заметка</text:p></office:annotation>"
    "</table:table-cell></table:table-row>"
    "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>"
    "</table:table-row>"
    "<table:table-row>" +
    cell("Страны и столицы") + cell("Сопоставление") + "<table:table-cell/>" +
    cell("Германия, Испания") + cell("Берлин, Мадрид") +
    "<table:table-cell office:value-type=\"float\" office:value=\"3\" table:formula=\"of:=1+2\">"
    "<text:p>3</text:p></table:table-cell></table:table-row>"
    "<table:table-row>" +
    cell("Число пи") + "<table:table-cell table:number-columns-repeated=\"3\"/>" + cell("3,14") +
    "</table:table-row>"
    "<table:table-row>" +
    cell("Число e") +
    "<table:table-cell table:number-columns-repeated=\"3\"/>"
    "<table:table-cell office:value-type=\"float\" office:value=\"2.71828\"><text:p>2.718"
    "</text:p></table:table-cell></table:table-row>"
    "<table:table-row>" +
    cell("Без ответа") +
    "</table:table-row>"
    "<table:table-row table:number-rows-repeated=\"2\">" +
    cell("Повтор?") + "<table:table-cell table:number-columns-repeated=\"3\"/>" + cell("да") +
    "</table:table-row>"
    "<table:table-row><table:table-cell><text:p>Две</text:p><text:p>строки</text:p>"
    "</table:table-cell><table:table-cell table:number-columns-repeated=\"3\"/>" +
    cell("да") +
    "</table:table-row>"
    "<table:table-row table:number-rows-repeated=\"1048565\">"
    "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>";

// The mimetype part comes first in the list, where an OpenDocument package has it. The content is
// taken whole, so a test can wrap a damaged or oversized document in an ordinary archive.
QByteArray ods(const QByteArray& content) {
    return writeZip({{u"mimetype"_s, "application/vnd.oasis.opendocument.spreadsheet"},
                     {u"content.xml"_s, content}},
                    true);
}

// The separator is the semicolon, so commas within a cell need no quotes; only the line break in
// the last record does. That record takes two lines of the file yet is still row 11. The empty
// third field stands for the column Excel never writes, and the record of bare semicolons keeps
// the blank row 4, so the rows after it have the same numbers as in the spreadsheets.
const QByteArray csv = "Вопрос;Тип;;Варианты;Верный ответ;Баллы\n"
                       "Столица  Франции?;Произвольный ответ;;;Париж;2\n"
                       "Существительные;Выбор ответа;;стол, синий, радость;стол, радость;\n"
                       ";;;;;\n"
                       "Страны и столицы;Сопоставление;;Германия, Испания;Берлин, Мадрид;3\n"
                       "Число пи;;;;3,14;\n"
                       "Число e;;;;2.718;\n"
                       "Без ответа;;;;;\n"
                       "Повтор?;;;;да;\n"
                       "Повтор?;;;;да;\n"
                       "\"Две\nстроки\";;;;да;\n";

} // namespace

// QTest calls a slot named with _data before the slot of the same name, then runs that slot once
// for each row. The files are built in memory, so the rows depend on nothing on disk.
class SpreadsheetImportTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The suffix is in capitals in one row, so that the choice of reader is also tried with a file
    // name in another case.
    void readsTheSameTableInEachFormat_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx") << xlsx(excelSheet) << u"XLSX"_s;
        QTest::newRow("ods") << ods(odsContent(odsRows)) << u"ods"_s;
        QTest::newRow("csv") << csv << u"csv"_s;
    }

    // One list of lines is expected of all three files, so a difference between the readers fails
    // the row of that format. The "1" given to the reader is the score of a question whose points
    // cell is empty: row 2 has 2 points and keeps them, row 3 has none and reads as 1.
    void readsTheSameTableInEachFormat() {
        QFETCH(QByteArray, file);
        QFETCH(QString, suffix);
        // As the import screen reads a file: its reader chosen by the file's name.
        const ReadQuestions read =
            readQuestionFile(file, questionFileKind(u"Вопросы."_s + suffix), u"1"_s);
        // The numbers that begin the lines below are rows of the table, not ordinals of the
        // questions: after row 3 comes row 5, as the blank row takes a number but gives neither a
        // question nor a problem.
        QCOMPARE(read.place, ProblemPlace::Row);
        // Problems follow the questions, so row 8 comes after row 11. An empty type reads as wr,
        // and the equal rows 9 and 10 both stay. Row 7 is 2.718 in each format, though Excel
        // stores 2.7179999999999999 and LibreOffice has 2.71828 beside the text 2.718: what the
        // cell shows wins over the stored value. In row 5 the options become the left column of
        // the pairs, and the answers stand both as answers and as the right column.
        QCOMPARE(readingLines(read),
                 (QStringList{
                     u"2: wr | Столица  Франции? | 2 |  | Париж |  | "_s,
                     u"3: ch | Существительные | 1 | стол, синий, радость | стол, радость |  | "_s,
                     u"5: co | Страны и столицы | 3 |  | Берлин, Мадрид | Германия, Испания | "
                     u"Берлин, Мадрид"_s,
                     u"6: wr | Число пи | 1 |  | 3,14 |  | "_s,
                     u"7: wr | Число e | 1 |  | 2.718 |  | "_s,
                     u"9: wr | Повтор? | 1 |  | да |  | "_s,
                     u"10: wr | Повтор? | 1 |  | да |  | "_s,
                     u"11: wr | Две\nстроки | 1 |  | да |  | "_s,
                     u"8! нет верного ответа в столбце «Верный ответ»"_s,
                 }));
    }

    // A million empty rows and two billion repeated cells are counts, not cells.
    void repeatsCostNoMoreThanTheLimits() {
        // The same rows as in the test above, now looked at before they become questions, where
        // the number of cells and the row numbers can be seen.
        const SheetReading reading = readOpenDocumentSheet(ods(odsContent(odsRows)));
        QVERIFY(reading.error.isEmpty());
        // Rows 1 to 11 without the blank row 4. The row with a count of 2 gives two rows, 9 and
        // 10, while the 1048565 empty rows at the end add none.
        QCOMPARE(reading.rows.size(), 10);
        QCOMPARE(reading.rows.last().place, 11);
        // Index 1 is row 2 of the sheet: six cells up to the points, then one cell with text
        // repeated 2000000000 times. The repeats fill the row up to the limit and stop there, so
        // the size equals the limit exactly.
        QCOMPARE(reading.rows.at(1).cells.size(), qsizetype(sheetColumnLimit));
        QVERIFY(std::ranges::all_of(reading.rows, [](const TableRow& row) {
            return row.cells.size() <= sheetColumnLimit;
        }));

        // Counts past any sheet's add up to a row number past any sheet's, and no further.
        const QByteArray past =
            "<table:table-row table:number-rows-repeated=\"9223372036854775807\">"
            "<table:table-cell/></table:table-row>";
        // Each count is the largest signed 64-bit number, so adding the two without a bound would
        // overflow. They are followed by one row with text, whose number depends on both counts.
        const SheetReading far = readOpenDocumentSheet(ods(
            odsContent(past + past + "<table:table-row>" + cell("Да?") + "</table:table-row>")));
        // The empty rows are only counted; the row with text is the one that is kept, and its
        // number stops at the largest int instead of wrapping round to a negative one.
        QCOMPARE(far.rows.size(), 1);
        QCOMPARE(far.rows.first().place, std::numeric_limits<int>::max());
    }

    // The error column holds the words alone; the test itself adds the "0! " that readingLines
    // puts before a problem of the whole file.
    void hostileFilesRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<SpreadsheetFormat>("format");
        QTest::addColumn<QString>("error");
        // Nothing in the workbook refers to the part with the bad path, and the relations are
        // absent too. The refusal has to come from the names in the archive, and its words quote
        // the path.
        QTest::newRow("a path out of the archive")
            << writeZip({{u"xl/workbook.xml"_s, excelWorkbook()}, {u"../evil.xml"_s, "x"}})
            << SpreadsheetFormat::Excel
            << u"Файл не открывается: в архиве документа есть файл с путём «../evil.xml», "
               u"ведущим за его пределы."_s;
        // The target is relative to xl: the first ".." reaches the archive's root and the second
        // leaves it. The names in the archive are in order here, so the target itself has to be
        // refused; the words are those of a damaged table.
        QTest::newRow("a sheet's relation out of the archive")
            << xlsx(excelSheet, excelRelations("../../etc/passwd")) << SpreadsheetFormat::Excel
            << u"Файл не открывается: таблица Excel повреждена (её XML не читается)."_s;
        // Here b stands for ten times a, 100 characters, and the cell for four times b, only 400.
        // So small a text would pass a limit on size: the refusal has to come from the entities
        // themselves.
        QTest::newRow("billion laughs")
            << ods(odsContent(cell("&b;&b;&b;&b;"),
                              "<?xml version=\"1.0\"?>\n<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"))
            << SpreadsheetFormat::OpenDocument
            << u"Файл не открывается: таблица LibreOffice повреждена (её XML не читается)."_s;
        // Unlike the empty rows of repeatsCostNoMoreThanTheLimits, which are merely counted, these
        // have text and each would be a question. Going past the limit refuses the whole file
        // instead of giving its first 10000 rows.
        QTest::newRow("a row of text repeated a billion times")
            << ods(odsContent("<table:table-row>" + cell("Вопрос") + cell("Ответ") +
                              "</table:table-row><table:table-row "
                              "table:number-rows-repeated=\"1000000000\">" +
                              cell("Да?") + cell("да") + "</table:table-row>"))
            << SpreadsheetFormat::OpenDocument
            << u"Файл не открывается: в таблице больше 10000 строк с текстом. Разделите её на "
               u"несколько файлов."_s;
    }

    // The whole reading has to be this one line. Place 0 stands for the file and not a row of it,
    // and a question read before the refusal would add a line and fail the comparison.
    void hostileFilesRefused() {
        QFETCH(QByteArray, file);
        QFETCH(SpreadsheetFormat, format);
        QFETCH(QString, error);
        QCOMPARE(readingLines(readSpreadsheetFile(file, format, u"1"_s)),
                 QStringList{u"0! "_s + error});
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// after the class because Q_OBJECT is used in a .cpp file, and the code moc makes has to see the
// class's definition.
QTEST_GUILESS_MAIN(SpreadsheetImportTest)
#include "test_spreadsheet_import.moc"
