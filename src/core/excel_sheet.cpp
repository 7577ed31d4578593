// The first sheet of an .xlsx file as rows: xl/workbook.xml names the sheets, its relations give
// the first one's part, and xl/sharedStrings.xml holds the texts that its cells point to.
// Elements are told by their local names, so that both the usual and the strict flavour of the
// format read.
#include "office_zip.h"
#include "spreadsheet_files.h"
#include "xml_guard.h"

#include <QDir>
#include <QHash>

using namespace Qt::StringLiterals;

namespace {

const QString unreadable = u"Файл не открывается: таблица Excel повреждена (её XML не читается)."_s;

// The relation id of the first <sheet> of the workbook.
std::optional<QString> firstSheetId(const QByteArray& workbook) {
    QXmlStreamReader xml(workbook);
    while (nextSafeToken(xml)) {
        if (!xml.isStartElement() || xml.name() != u"sheet")
            continue;
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
            if (attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                return attribute.value().toString();
        }
        return QString();
    }
    return xml.hasError() ? std::nullopt : std::optional(QString());
}

// The part a relation of the workbook leads to, as a name in the archive; the usual one when
// the relations do not say.
std::optional<QString> sheetPart(const QByteArray& relations, const QString& id) {
    const QString usual = u"xl/worksheets/sheet1.xml"_s;
    if (relations.isEmpty() || id.isEmpty())
        return usual;
    QXmlStreamReader xml(relations);
    while (nextSafeToken(xml)) {
        if (!xml.isStartElement() || xml.name() != u"Relationship" ||
            xml.attributes().value(u"Id"_s) != id)
            continue;
        const QString target = xml.attributes().value(u"Target"_s).toString();
        const QString part =
            QDir::cleanPath(target.startsWith(u'/') ? target.sliced(1) : u"xl/"_s + target);
        // Relations are the archive's own names; one out of it names nothing to read.
        if (part.startsWith(u".."_s) || part.isEmpty())
            return std::nullopt;
        return part;
    }
    return xml.hasError() ? std::nullopt : std::optional(usual);
}

// At the start of an <si> or an <is>: its runs' texts joined, the phonetic hints left out;
// ends past its end.
QString richText(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    bool inText = false;
    while (depth > 0 && nextSafeToken(xml)) {
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh") {
                xml.skipCurrentElement();
                continue;
            }
            ++depth;
            inText = xml.name() == u"t";
        } else if (xml.isEndElement()) {
            --depth;
            inText = false;
        } else if (inText && xml.isCharacters()) {
            text += xml.text();
        }
    }
    return text;
}

// A workbook whose cells are all numbers or inline texts has no shared strings.
bool readSharedStrings(const QByteArray& bytes, QList<QString>& strings) {
    if (bytes.isEmpty())
        return true;
    QXmlStreamReader xml(bytes);
    while (nextSafeToken(xml)) {
        if (xml.isStartElement() && xml.name() == u"si")
            strings.append(richText(xml));
    }
    return !xml.hasError();
}

// The 0-based column of a reference such as "C5"; none when it has no letters.
std::optional<qint64> columnOf(QStringView reference) {
    qint64 column = 0;
    qsizetype letters = 0;
    for (const QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        // Past three letters a reference is past any sheet's last column.
        if (++letters > 4)
            return sheetColumnLimit;
        column = column * 26 + (u - u'A' + 1);
    }
    return letters ? std::optional(column - 1) : std::nullopt;
}

// A number as the file holds it, with the noise of binary fractions ("0.30000000000000004")
// cut to the fifteen digits a spreadsheet shows.
QString numberText(const QString& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? QString::number(number, 'g', 15) : value;
}

class SheetReader {
public:
    SheetReader(const QByteArray& bytes, const QList<QString>& strings)
        : m_xml(bytes)
        , m_strings(strings) {}

    bool read(SheetRows& rows) {
        while (nextSafeToken(m_xml)) {
            if (m_xml.isEndElement() && m_xml.name() == u"row") {
                rows.endRow();
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            if (m_xml.name() == u"row") {
                bool numbered = false;
                const qint64 number = m_xml.attributes().value(u"r"_s).toLongLong(&numbered);
                rows.startRow(numbered && number > 0 ? number : rows.nextRow());
            } else if (m_xml.name() == u"c") {
                if (const std::optional<qint64> column = columnOf(m_xml.attributes().value(u"r"_s)))
                    rows.skipTo(*column);
                rows.addCell(cell());
            }
        }
        return !m_xml.hasError();
    }

private:
    // At the start of a <c>: its text as the sheet shows it; ends past its end.
    QString cell() {
        const QString type = m_xml.attributes().value(u"t"_s).toString();
        QString value;
        QString inline_;
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isEndElement()) {
                --depth;
            } else if (m_xml.isStartElement() && m_xml.name() == u"is") {
                inline_ = richText(m_xml);
            } else if (m_xml.isStartElement() && m_xml.name() == u"v") {
                value = m_xml.readElementText(QXmlStreamReader::SkipChildElements);
            } else if (m_xml.isStartElement()) {
                ++depth; // a formula, an extension: its text is not the cell's
            }
        }
        if (type == u"inlineStr")
            return inline_;
        if (type == u"s") {
            bool ok = false;
            const qsizetype index = value.toLongLong(&ok);
            return ok && index >= 0 && index < m_strings.size() ? m_strings.at(index) : QString();
        }
        if (type == u"b")
            return value == u"1" ? u"ИСТИНА"_s : u"ЛОЖЬ"_s;
        if (type.isEmpty() || type == u"n")
            return numberText(value);
        return value; // a formula's text, an error, a date as written
    }

    QXmlStreamReader m_xml;
    const QList<QString>& m_strings;
};

} // namespace

SheetReading readExcelSheet(const QByteArray& file) {
    const ZipReading book = readZipMembers(
        file, {u"xl/workbook.xml"_s}, {u"xl/_rels/workbook.xml.rels"_s, u"xl/sharedStrings.xml"_s});
    if (!book.error.isEmpty())
        return {{}, book.error};
    const std::optional<QString> id = firstSheetId(book.members.at(0).bytes);
    const std::optional<QString> part =
        id ? sheetPart(book.members.at(1).bytes, *id) : std::nullopt;
    QList<QString> strings;
    if (!part || !readSharedStrings(book.members.at(2).bytes, strings))
        return {{}, unreadable};
    const ZipReading sheet = readZipMembers(file, {*part});
    if (!sheet.error.isEmpty())
        return {{}, sheet.error};
    SheetRows rows;
    if (!SheetReader(sheet.members.at(0).bytes, strings).read(rows))
        return {{}, unreadable};
    return rows.take();
}
