// A .docx body as paragraphs and tables: word/document.xml read with QXmlStreamReader, the
// lists' kinds from word/numbering.xml.
#include "document_blocks.h"
#include "office_zip.h"
#include "xml_guard.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Elements are matched by namespace address and local name, so the prefix a file picks for them
// does not matter.
const QString wordNs = u"http://schemas.openxmlformats.org/wordprocessingml/2006/main"_s;
const QString mathNs = u"http://schemas.openxmlformats.org/officeDocument/2006/math"_s;

QString wordValue(const QXmlStreamReader& xml) {
    return xml.attributes().value(wordNs, u"val"_s).toString();
}

// "lowerLetter" and "russianLower" give Lettered. "decimal", "upperRoman" and an absent value fall
// through to Numbered.
ListKind kindOfFormat(const QString& format) {
    if (format == u"bullet"_s)
        return ListKind::Bulleted;
    if (format == u"none"_s)
        return ListKind::None;
    if (format.contains(u"Letter"_s) || format.startsWith(u"russian"_s))
        return ListKind::Lettered;
    return ListKind::Numbered;
}

// The kind of every list level, by the list's number and the level.
using Numbering = QHash<QString, QHash<int, ListKind>>;

// Formats belong to abstract definitions, and a list's number points to one of them. Both are
// gathered first and joined after the loop. For example, abstractNum 0 with level 0 "bullet" and
// num 3 pointing to 0 give numbering["3"][0] = Bulleted.
bool readNumbering(const QByteArray& bytes, Numbering& numbering) {
    // Empty bytes count as a document without list definitions, not as a failure.
    if (bytes.isEmpty())
        return true;
    QXmlStreamReader xml(bytes);
    QHash<QString, QHash<int, ListKind>> abstracts;
    QHash<QString, QString> abstractOf;
    QString abstract;
    QString number;
    int level = 0;
    while (nextSafeToken(xml)) {
        if (!xml.isStartElement() || xml.namespaceUri() != wordNs)
            continue;
        const QStringView name = xml.name();
        if (name == u"abstractNum") {
            abstract = xml.attributes().value(wordNs, u"abstractNumId"_s).toString();
            // An empty `number` marks that the reader is inside an abstract definition. Without
            // this, a definition placed after a num would have its formats ignored.
            number.clear();
        } else if (name == u"lvl") {
            level = xml.attributes().value(wordNs, u"ilvl"_s).toInt();
        } else if (name == u"numFmt" && number.isEmpty()) {
            // A numFmt met after a num has started is passed over, since `abstract` would still
            // name the last definition and its level would be overwritten.
            abstracts[abstract][level] = kindOfFormat(wordValue(xml));
        } else if (name == u"num") {
            number = xml.attributes().value(wordNs, u"numId"_s).toString();
        } else if (name == u"abstractNumId" && !number.isEmpty()) {
            abstractOf[number] = wordValue(xml);
        }
    }
    if (xml.hasError())
        return false;
    // A list pointing to an undefined abstract gets an empty map of levels, which the paragraph
    // reader later takes as Numbered.
    for (auto it = abstractOf.cbegin(); it != abstractOf.cend(); ++it)
        numbering[it.key()] = abstracts.value(it.value());
    return true;
}

// A switch such as <w:b/> is on by its mere presence; "0", "false" or "off" turns it off.
bool isOn(const QXmlStreamReader& xml) {
    const QString value = wordValue(xml);
    return value.isEmpty() || !(value == u"0"_s || value == u"false"_s || value == u"off"_s);
}

class WordBody {
public:
    WordBody(const QByteArray& bytes, const Numbering& numbering)
        : m_xml(bytes)
        , m_numbering(numbering) {}

    // Containers around paragraphs and tables are simply walked through. paragraph() and table()
    // consume everything up to their own end, so a paragraph inside a table is not met again here.
    // Both kinds of block share one numbering from 1.
    bool read(QList<DocumentBlock>& blocks) {
        while (nextSafeToken(m_xml)) {
            if (!m_xml.isStartElement() || m_xml.namespaceUri() != wordNs)
                continue;
            if (m_xml.name() == u"p") {
                DocumentBlock block = paragraph();
                block.number = int(blocks.size() + 1);
                blocks.append(block);
            } else if (m_xml.name() == u"tbl") {
                DocumentBlock block = table();
                block.number = int(blocks.size() + 1);
                blocks.append(block);
            }
        }
        // The loop stops alike at the end of the document and at an error, so the two are told
        // apart here.
        return !m_xml.hasError();
    }

private:
    // At the start of a <w:p>; ends past its end.
    DocumentBlock paragraph() {
        DocumentBlock block;
        QString numId;
        bool inRun = false;
        bool runBold = false;
        bool anyPlain = false;
        bool anyText = false;
        // Counts the open elements, the paragraph itself being the first. Each start adds one and
        // each end takes one away, so zero means that the paragraph has closed. Any call that
        // consumes an end element itself must take one off as well.
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isEndElement()) {
                --depth;
                if (m_xml.name() == u"r")
                    inRun = false;
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            // Counted before the namespace is looked at, because the ends of foreign elements are
            // counted too.
            ++depth;
            const QStringView name = m_xml.name();
            if (m_xml.namespaceUri() == mathNs) {
                block.formula = true;
                // The formula's own text stays out of the block; the flag is what tells of it.
                skip(depth);
                continue;
            }
            if (m_xml.namespaceUri() != wordNs)
                continue;
            if (name == u"r") {
                inRun = true;
                // Each run starts plain, so bold does not carry over from the run before. A <w:b>
                // outside a run, as in the paragraph mark's properties, is ignored.
                runBold = false;
            } else if (name == u"b" && inRun) {
                runBold = isOn(m_xml);
            } else if (name == u"t") {
                // Reads through the closing </w:t>, hence the decrement that follows.
                const QString text = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                block.text += text;
                // Blank runs do not count: a bold heading with a plain space between its words is
                // still bold.
                if (!text.trimmed().isEmpty()) {
                    anyText = true;
                    anyPlain = anyPlain || !runBold;
                }
            } else if (name == u"tab") {
                block.text += u'\t';
            } else if (name == u"br" || name == u"cr") {
                block.text += u'\n';
            } else if (name == u"drawing" || name == u"pict" || name == u"object") {
                block.picture = true;
                // Text inside the drawing, such as a text box's, is left out along with it.
                skip(depth);
            } else if (name == u"delText" || name == u"instrText") {
                // Deleted text and field codes are not part of what the reader of the document
                // sees.
                skip(depth);
            } else if (name == u"ilvl") {
                block.level = wordValue(m_xml).toInt();
            } else if (name == u"numId") {
                numId = wordValue(m_xml);
            }
        }
        // A paragraph without visible text is not bold, whatever its runs say.
        block.bold = anyText && !anyPlain;
        // Number "0" takes a paragraph out of any list. An unknown list or level is taken as
        // Numbered.
        if (!numId.isEmpty() && numId != u"0"_s)
            block.list = m_numbering.value(numId).value(block.level, ListKind::Numbered);
        return block;
    }

    // At the start of a <w:tbl>; ends past its end. A nested table's text joins its cell.
    DocumentBlock table() {
        DocumentBlock block;
        block.isTable = true;
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            ++depth;
            if (m_xml.namespaceUri() != wordNs)
                continue;
            const QStringView name = m_xml.name();
            // The table is at depth 1, its rows at 2, its cells at 3. A table nested in a cell
            // starts at 4 and its rows at 5, so these add no rows or cells to the outer one.
            if (name == u"tr" && depth == 2) {
                block.rows.append(QStringList{});
            } else if (name == u"tc" && depth == 3 && !block.rows.isEmpty()) {
                block.rows.last().append(QString());
            } else if (name == u"p") {
                // paragraph() has consumed the paragraph's end, so its start is uncounted next.
                addToLastCell(block, paragraph());
                --depth;
            }
        }
        return block;
    }

    // Past the end of the element just started, which `depth` counted.
    void skip(int& depth) {
        m_xml.skipCurrentElement();
        --depth;
    }

    QXmlStreamReader m_xml;
    // Held by reference: the numbering must outlive this reader.
    const Numbering& m_numbering;
};

const QString unreadable = u"Файл не открывается: документ Word повреждён (его XML не читается)."_s;

} // namespace

DocumentReading readWordDocument(const QByteArray& file) {
    DocumentReading reading;
    // The members are used by position below: 0 is the document's body, 1 the numbering.
    const ZipReading zip =
        readZipMembers(file, {u"word/document.xml"_s}, {u"word/numbering.xml"_s});
    if (!zip.error.isEmpty()) {
        reading.error = zip.error;
        return reading;
    }
    Numbering numbering;
    // The numbering is read first because paragraphs look up their list's kind as they are read.
    // If it fails, the body is not read at all.
    if (!readNumbering(zip.members.at(1).bytes, numbering) ||
        !WordBody(zip.members.at(0).bytes, numbering).read(reading.blocks)) {
        // Blocks read before the error are dropped, so an error does not come with half a
        // document.
        reading.blocks.clear();
        reading.error = unreadable;
    }
    return reading;
}
