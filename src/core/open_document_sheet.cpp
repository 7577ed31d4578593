// The first table of an .ods file as rows: content.xml read with QXmlStreamReader. A cell's text
// is its paragraphs as shown, a number as the sheet displays it rather than its stored value.
#include "office_zip.h"
#include "spreadsheet_files.h"
#include "xml_guard.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString textNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0"_s;
const QString tableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0"_s;
const QString officeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0"_s;

const QString unreadable =
    u"Файл не открывается: таблица LibreOffice повреждена (её XML не читается)."_s;

class TableReader {
public:
    explicit TableReader(const QByteArray& bytes)
        : m_xml(bytes) {}

    bool read(SheetRows& rows) {
        while (nextSafeToken(m_xml)) {
            if (m_xml.isStartElement() && isTable(u"table")) {
                table(rows);
                break; // the first sheet only
            }
        }
        return !m_xml.hasError();
    }

private:
    bool isTable(QStringView name) const {
        return m_xml.namespaceUri() == tableNs && m_xml.name() == name;
    }

    qint64 repeated(const QString& attribute) const {
        return m_xml.attributes().value(tableNs, attribute).toLongLong();
    }

    // At the start of the <table:table>; ends past its end. Rows may sit in header and group
    // elements, cells may be covered by a merged one: each still takes its place.
    void table(SheetRows& rows) {
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isEndElement()) {
                --depth;
                if (isTable(u"table-row"))
                    rows.endRow(m_rowRepeats);
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            if (isTable(u"table-row")) {
                ++depth;
                m_rowRepeats = repeated(u"number-rows-repeated"_s);
                rows.startRow(rows.nextRow());
            } else if (isTable(u"table-cell") || isTable(u"covered-table-cell")) {
                const qint64 times = repeated(u"number-columns-repeated"_s);
                rows.addCell(cell(), times);
            } else {
                ++depth;
            }
        }
    }

    // At the start of a cell; its paragraphs joined by line breaks, a note left out; ends past
    // its end.
    QString cell() {
        QStringList paragraphs;
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isEndElement()) {
                --depth;
            } else if (m_xml.isStartElement() && m_xml.namespaceUri() == textNs &&
                       (m_xml.name() == u"p" || m_xml.name() == u"h")) {
                paragraphs.append(paragraph());
            } else if (m_xml.isStartElement()) {
                if (m_xml.namespaceUri() == officeNs && m_xml.name() == u"annotation")
                    m_xml.skipCurrentElement();
                else
                    ++depth;
            }
        }
        return paragraphs.join(u'\n');
    }

    // At the start of a <text:p>; its text with the spaces, tabs and line breaks its elements
    // stand for; ends past its end.
    QString paragraph() {
        QString text;
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isCharacters()) {
                text += m_xml.text();
            } else if (m_xml.isEndElement()) {
                --depth;
            } else if (m_xml.isStartElement()) {
                ++depth;
                if (m_xml.namespaceUri() != textNs)
                    continue;
                if (m_xml.name() == u"s") {
                    // A run of spaces is as long as the cell could show, no longer.
                    const int count = m_xml.attributes().value(textNs, u"c"_s).toInt();
                    text += QString(std::clamp(count, 1, 1024), u' ');
                } else if (m_xml.name() == u"tab") {
                    text += u'\t';
                } else if (m_xml.name() == u"line-break") {
                    text += u'\n';
                } else if (m_xml.name() == u"note") {
                    m_xml.skipCurrentElement();
                    --depth;
                }
            }
        }
        return text;
    }

    QXmlStreamReader m_xml;
    qint64 m_rowRepeats = 1;
};

} // namespace

SheetReading readOpenDocumentSheet(const QByteArray& file) {
    const ZipReading zip = readZipMembers(file, {u"content.xml"_s});
    if (!zip.error.isEmpty())
        return {{}, zip.error};
    SheetRows rows;
    if (!TableReader(zip.members.at(0).bytes).read(rows))
        return {{}, unreadable};
    return rows.take();
}
