// An .odt body as paragraphs and tables: content.xml read with QXmlStreamReader, bold and the
// lists' kinds from the styles of content.xml and styles.xml.
#include "document_blocks.h"
#include "office_zip.h"
#include "xml_guard.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Elements are matched by namespace address, because the prefixes in a file are free to differ.
const QString textNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0"_s;
const QString tableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0"_s;
const QString styleNs = u"urn:oasis:names:tc:opendocument:xmlns:style:1.0"_s;
const QString foNs = u"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"_s;
const QString drawNs = u"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"_s;
const QString officeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0"_s;

// What the styles say: which text styles are bold (through their parents too) and the kind of
// each level of each list style.
struct Styles {
    // A style has an entry only if it sets a weight itself; an explicit "not bold" is stored too
    // and stops the search through the parents.
    QHash<QString, std::optional<bool>> bold;
    QHash<QString, QString> parent;
    // Levels count from 0 here, while the file counts them from 1.
    QHash<QString, QHash<int, ListKind>> lists;

    // The nearest style that sets a weight decides: a style without one, whose parent is bold, is
    // bold. The 16 hops end the walk even if parents form a circle.
    bool isBold(const QString& name) const {
        QString current = name;
        for (int hops = 0; hops < 16 && !current.isEmpty(); ++hops) {
            if (const std::optional<bool> own = bold.value(current))
                return *own;
            current = parent.value(current);
        }
        return false;
    }
};

// "a" and "A" give Lettered; "1", and the Roman "i" and "I", give Numbered. No format means the
// level shows no number.
ListKind kindOfNumbering(const QString& format) {
    if (format.isEmpty())
        return ListKind::None;
    const QChar first = format.at(0);
    return first.isLetter() && first.toLower() != u'i' ? ListKind::Lettered : ListKind::Numbered;
}

// Adds to what `styles` already holds, so it can run over several files, a later one replacing
// entries of the same name. Empty bytes, an absent optional file, count as success.
bool readStyles(const QByteArray& bytes, Styles& styles) {
    if (bytes.isEmpty())
        return true;
    QXmlStreamReader xml(bytes);
    // The style and list opened last. Their properties and levels come as nested elements without
    // the name, so they are filed under these.
    QString style;
    QString list;
    while (nextSafeToken(xml)) {
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QStringView name = xml.name();
        if (xml.namespaceUri() == styleNs && name == u"style") {
            style = attributes.value(styleNs, u"name"_s).toString();
            styles.parent[style] = attributes.value(styleNs, u"parent-style-name"_s).toString();
        } else if (xml.namespaceUri() == styleNs && name == u"text-properties" &&
                   attributes.hasAttribute(foNs, u"font-weight"_s)) {
            const QStringView weight = attributes.value(foNs, u"font-weight"_s);
            // "normal" converts to 0 and so is not bold, "700" is. The result is stored either
            // way, to override a parent.
            styles.bold[style] = weight == u"bold" || weight.toInt() >= 600;
        } else if (xml.namespaceUri() == textNs && name == u"list-style") {
            list = attributes.value(styleNs, u"name"_s).toString();
        } else if (xml.namespaceUri() == textNs && name == u"list-level-style-number") {
            // The file's level 1 becomes key 0, matching the level read() gives a paragraph of an
            // outermost list.
            styles.lists[list][attributes.value(textNs, u"level"_s).toInt() - 1] =
                kindOfNumbering(attributes.value(styleNs, u"num-format"_s).toString());
        } else if (xml.namespaceUri() == textNs && name == u"list-level-style-bullet") {
            styles.lists[list][attributes.value(textNs, u"level"_s).toInt() - 1] =
                ListKind::Bulleted;
        }
    }
    return !xml.hasError();
}

// Walks the body once, forward only. All methods share one reader, and each helper consumes its
// element up to and including the end tag, so its caller must not wait for that tag. The styles
// are held by reference and must outlive the object.
class OdtBody {
public:
    OdtBody(const QByteArray& bytes, const Styles& styles)
        : m_xml(bytes)
        , m_styles(styles) {}

    bool read(QList<DocumentBlock>& blocks) {
        // The list styles of the lists open around the paragraph, outermost first.
        QStringList lists;
        while (nextSafeToken(m_xml)) {
            const QString ns = m_xml.namespaceUri().toString();
            const QStringView name = m_xml.name();
            if (m_xml.isEndElement()) {
                // Only lists opened in this loop close here, as paragraph() and table() consume
                // whatever is inside them; the list is therefore never empty at this point.
                if (ns == textNs && name == u"list")
                    lists.removeLast();
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            if (ns == textNs && name == u"list") {
                const QString style = m_xml.attributes().value(textNs, u"style-name"_s).toString();
                lists.append(style.isEmpty() && !lists.isEmpty() ? lists.last() : style);
            } else if (ns == textNs && (name == u"p" || name == u"h")) {
                DocumentBlock block = paragraph();
                if (!lists.isEmpty()) {
                    // Depth counted from 0: a paragraph inside two open lists has level 1. A list
                    // style or level the styles don't describe counts as Numbered.
                    block.level = int(lists.size() - 1);
                    block.list =
                        m_styles.lists.value(lists.first()).value(block.level, ListKind::Numbered);
                }
                // Paragraphs and tables share one numbering from 1, and empty paragraphs count
                // too.
                block.number = int(blocks.size() + 1);
                blocks.append(block);
            } else if (ns == tableNs && name == u"table") {
                DocumentBlock block = table();
                block.number = int(blocks.size() + 1);
                blocks.append(block);
            }
        }
        return !m_xml.hasError();
    }

private:
    // At the start of a <text:p> or <text:h>; ends past its end.
    DocumentBlock paragraph() {
        DocumentBlock block;
        // One entry for each open element, the paragraph's own first, so its size equals `depth`.
        // Every branch that changes one must change the other.
        QList<bool> bold{
            m_styles.isBold(m_xml.attributes().value(textNs, u"style-name"_s).toString())};
        bool anyPlain = false;
        bool anyText = false;
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isCharacters()) {
                const QStringView text = m_xml.text();
                block.text += text;
                // Blank runs have no say in boldness: a plain space between two bold words leaves
                // the paragraph bold.
                if (!text.trimmed().isEmpty()) {
                    anyText = true;
                    anyPlain = anyPlain || !bold.last();
                }
                continue;
            }
            if (m_xml.isEndElement()) {
                --depth;
                bold.removeLast();
                continue;
            }
            if (!m_xml.isStartElement())
                continue;
            ++depth;
            const QString ns = m_xml.namespaceUri().toString();
            const QStringView name = m_xml.name();
            const QString style = m_xml.attributes().value(textNs, u"style-name"_s).toString();
            // An element without a style name, such as a link, takes the weight of the element
            // around it.
            bold.append(style.isEmpty() ? bold.last() : m_styles.isBold(style));
            if (ns == textNs && name == u"s") {
                // The file writes runs of spaces as one element with a count: c="3" gives three
                // spaces, and a missing count reads as 0 and is raised to 1.
                block.text +=
                    QString(qMax(1, m_xml.attributes().value(textNs, u"c"_s).toInt()), u' ');
            } else if (ns == textNs && name == u"tab") {
                block.text += u'\t';
            } else if (ns == textNs && name == u"line-break") {
                block.text += u'\n';
            } else if (ns == drawNs && name == u"frame") {
                // markFrame() has consumed the frame's end tag, so the entry just pushed is taken
                // back here.
                markFrame(block);
                --depth;
                bold.removeLast();
            } else if ((ns == textNs && name == u"note") ||
                       (ns == officeNs && name == u"annotation")) {
                // The text of footnotes and comments must not mix into the paragraph's own.
                skip(depth, bold);
            }
        }
        // Bold only if there is visible text and all of it is bold; an empty paragraph in a bold
        // style is not.
        block.bold = anyText && !anyPlain;
        return block;
    }

    // At the start of a frame, which holds a picture or an object (a formula most often);
    // ends past its end. Its text is not the paragraph's.
    void markFrame(DocumentBlock& block) {
        int depth = 1;
        while (depth > 0 && nextSafeToken(m_xml)) {
            if (m_xml.isEndElement()) {
                --depth;
            } else if (m_xml.isStartElement()) {
                ++depth;
                // Searched at any depth. A frame with both an object and a picture of it sets both
                // flags.
                if (m_xml.namespaceUri() == drawNs && m_xml.name() == u"image")
                    block.picture = true;
                else if (m_xml.namespaceUri() == drawNs && m_xml.name() == u"object")
                    block.formula = true;
            }
        }
    }

    // Jumps to the current element's end tag, which the loop in paragraph() then never sees, so
    // its two counters are stepped back here.
    void skip(int& depth, QList<bool>& bold) {
        m_xml.skipCurrentElement();
        --depth;
        bold.removeLast();
    }

    // At the start of a <table:table>; ends past its end.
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
            const QString ns = m_xml.namespaceUri().toString();
            const QStringView name = m_xml.name();
            // Rows are recognised at any depth, so those inside header or group elements are found
            // too.
            if (ns == tableNs && name == u"table-row") {
                block.rows.append(QStringList{});
            } else if (ns == tableNs && (name == u"table-cell" || name == u"covered-table-cell") &&
                       !block.rows.isEmpty()) {
                // A cell covered by a merged neighbour still adds an empty text, which keeps later
                // cells in their columns.
                block.rows.last().append(QString());
            } else if (ns == textNs && (name == u"p" || name == u"h")) {
                // paragraph() has passed the end tag, so the level counted above is given back;
                // otherwise the loop would run on past the table's end.
                addToLastCell(block, paragraph());
                --depth;
            }
        }
        return block;
    }

    QXmlStreamReader m_xml;
    const Styles& m_styles;
};

const QString unreadable =
    u"Файл не открывается: документ LibreOffice повреждён (его XML не читается)."_s;

} // namespace

// content.xml is required and comes as member 0; styles.xml is optional and comes as member 1,
// empty if absent.
DocumentReading readOpenDocument(const QByteArray& file) {
    DocumentReading reading;
    const ZipReading zip = readZipMembers(file, {u"content.xml"_s}, {u"styles.xml"_s});
    if (!zip.error.isEmpty()) {
        reading.error = zip.error;
        return reading;
    }
    Styles styles;
    // The order matters: shared styles first, then the document's own, which may replace them, and
    // the body last, as it looks up both. content.xml is therefore parsed twice.
    if (!readStyles(zip.members.at(1).bytes, styles) ||
        !readStyles(zip.members.at(0).bytes, styles) ||
        !OdtBody(zip.members.at(0).bytes, styles).read(reading.blocks)) {
        // Blocks read before the damage are dropped, so an error never comes with half a document.
        reading.blocks.clear();
        reading.error = unreadable;
    }
    return reading;
}
