// The table of a test's questions written as .docx and .odt with QXmlStreamWriter and libzip.
#include "document_export.h"

#include "office_zip.h"
#include "question_table.h"

#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace {

// Turns a test's questions into one table and packs it as a .docx or .odt. Every question becomes
// a row that is read straight back by the table reader, and only a row giving equal fields enters
// the table; the rest are listed as skipped with a reason. The kept rows, header first, go to
// docx() or odt(), which build the body's XML in memory and pass it to writeZip beside the fixed
// parts of the package. Elements are closed strictly in the reverse of the order they were opened.
const QString wordNs = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main"_s;
const QString textNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0"_s;
const QString tableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0"_s;
const QString officeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0"_s;

// A text's lines with the element of a line break between them.
template <typename Break>
void writeLines(QXmlStreamWriter& xml, const QString& text, Break lineBreak) {
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            lineBreak();
        xml.writeCharacters(lines.at(i));
    }
}

// The whole text goes into one run, so bold covers all of it. "a\nb" becomes a text element, a
// break and a second text element.
void wordParagraph(QXmlStreamWriter& xml, const QString& text, bool bold) {
    xml.writeStartElement(wordNs, u"p"_s);
    xml.writeStartElement(wordNs, u"r"_s);
    // Run properties have to precede the run's text, or Word does not accept them.
    if (bold) {
        xml.writeStartElement(wordNs, u"rPr"_s);
        xml.writeEmptyElement(wordNs, u"b"_s);
        xml.writeEndElement();
    }
    // Splitting an empty text still gives one empty line, so an empty cell gets its paragraph,
    // which Word requires in every cell.
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            xml.writeEmptyElement(wordNs, u"br"_s);
        xml.writeStartElement(wordNs, u"t"_s);
        // Without this attribute Word drops the spaces at the ends of a text element.
        xml.writeAttribute(u"xml:space"_s, u"preserve"_s);
        xml.writeCharacters(lines.at(i));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
}

QByteArray wordDocument(const QString& testName, const QList<QStringList>& rows) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    // Declared before the root is started, so the declaration lands on the root and all elements
    // below share the prefix.
    xml.writeNamespace(wordNs, u"w"_s);
    xml.writeStartElement(wordNs, u"document"_s);
    xml.writeStartElement(wordNs, u"body"_s);
    wordParagraph(xml, testName, true);
    xml.writeStartElement(wordNs, u"tbl"_s);
    xml.writeStartElement(wordNs, u"tblPr"_s);
    xml.writeEmptyElement(wordNs, u"tblStyle"_s);
    // An empty element stays open for attributes until the next write, so this one belongs to the
    // style element just above.
    xml.writeAttribute(wordNs, u"val"_s, u"TableGrid"_s);
    // The borders are spelled out because the package has no styles part to define the named
    // style. Widths are in eighths of a point: 4 is half a point.
    xml.writeStartElement(wordNs, u"tblBorders"_s);
    for (const QString& side :
         {u"top"_s, u"left"_s, u"bottom"_s, u"right"_s, u"insideH"_s, u"insideV"_s}) {
        xml.writeEmptyElement(wordNs, side);
        xml.writeAttribute(wordNs, u"val"_s, u"single"_s);
        xml.writeAttribute(wordNs, u"sz"_s, u"4"_s);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        xml.writeStartElement(wordNs, u"tr"_s);
        for (const QString& cell : rows.at(r)) {
            xml.writeStartElement(wordNs, u"tc"_s);
            // Row 0 is the header that writeQuestionDocument puts first, hence the bold.
            wordParagraph(xml, cell, r == 0);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    // Section properties must be the last child of the body, after the table.
    xml.writeEmptyElement(wordNs, u"sectPr"_s);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// The path word/document.xml appears three times: in the content types, as the relation's target
// and as the member's name. All three must agree, or Word cannot find the body.
QByteArray docx(const QString& testName, const QList<QStringList>& rows) {
    return writeZip({
        {u"[Content_Types].xml"_s,
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {u"_rels/.rels"_s,
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
         "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {u"word/document.xml"_s, wordDocument(testName, rows)},
    });
}

void odtParagraph(QXmlStreamWriter& xml, const QString& text) {
    xml.writeStartElement(textNs, u"p"_s);
    writeLines(xml, text, [&] { xml.writeEmptyElement(textNs, u"line-break"_s); });
    xml.writeEndElement();
}

QByteArray odtContent(const QString& testName, const QList<QStringList>& rows) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(officeNs, u"office"_s);
    xml.writeNamespace(textNs, u"text"_s);
    xml.writeNamespace(tableNs, u"table"_s);
    xml.writeStartElement(officeNs, u"document-content"_s);
    xml.writeAttribute(officeNs, u"version"_s, u"1.2"_s);
    xml.writeStartElement(officeNs, u"body"_s);
    xml.writeStartElement(officeNs, u"text"_s);
    // The test's name stands outside the table, so the import, which looks for the first table,
    // passes over it.
    xml.writeStartElement(textNs, u"h"_s);
    xml.writeAttribute(textNs, u"outline-level"_s, u"1"_s);
    xml.writeCharacters(testName);
    xml.writeEndElement();
    xml.writeStartElement(tableNs, u"table"_s);
    xml.writeAttribute(tableNs, u"name"_s, u"Вопросы"_s);
    // One column element stands for all columns by its repeat count, taken from the header; rows
    // are expected to have as many cells.
    xml.writeEmptyElement(tableNs, u"table-column"_s);
    xml.writeAttribute(tableNs, u"number-columns-repeated"_s,
                       QString::number(questionTableHeader().size()));
    for (const QStringList& row : rows) {
        xml.writeStartElement(tableNs, u"table-row"_s);
        for (const QString& cell : row) {
            xml.writeStartElement(tableNs, u"table-cell"_s);
            xml.writeAttribute(officeNs, u"value-type"_s, u"string"_s);
            odtParagraph(xml, cell);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// OpenDocument wants the mimetype member first in the archive and stored uncompressed, so keep it
// at the head of the list. The manifest has to name content.xml exactly as the member is called.
QByteArray odt(const QString& testName, const QList<QStringList>& rows) {
    return writeZip(
        {
            {u"mimetype"_s, "application/vnd.oasis.opendocument.text"},
            {u"META-INF/manifest.xml"_s,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
             "manifest:1.0\" manifest:version=\"1.2\">"
             "<manifest:file-entry manifest:full-path=\"/\" "
             "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
             "<manifest:file-entry manifest:full-path=\"content.xml\" "
             "manifest:media-type=\"text/xml\"/></manifest:manifest>"},
            {u"content.xml"_s, odtContent(testName, rows)},
        },
        true);
}

} // namespace

QuestionDocument writeQuestionDocument(const QString& testName, const QList<NewQuestion>& questions,
                                       DocumentFormat format) {
    QuestionDocument out;
    QList<QStringList> rows{questionTableHeader()};
    for (const NewQuestion& question : questions) {
        // Written only when its row reads back to the very same texts.
        const QStringList row = questionTableRow(question);
        // Each question is read alone under its own header, so a bad one cannot affect its
        // neighbours. No value at all means the rows were not taken for a table of questions.
        const std::optional<ReadQuestions> back =
            readQuestionTable({{1, questionTableHeader()}, {2, row}}, question.score);
        if (back && back->problems.isEmpty() && back->questions.size() == 1 &&
            back->questions.first().fields == question) {
            rows.append(row);
            continue;
        }
        // The reader's first problem is the reason when there is one; a row that read without
        // problems but came back as different texts gets the general reason about lost spaces and
        // empty items.
        out.skipped.append(
            {question.question, back && !back->problems.isEmpty()
                                    ? back->problems.first().reason
                                    : u"таблица не передаёт его без потерь (пробелы по краям или "
                                      u"пустые пункты)"_s});
    }
    // With every question skipped, the document still has the title and the header row.
    out.bytes = format == DocumentFormat::Word ? docx(testName, rows) : odt(testName, rows);
    return out;
}
