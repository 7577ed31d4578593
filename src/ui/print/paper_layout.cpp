// Rows, blocks and sections laid out on the pages of a printer or a PDF.
#include "print/paper_layout.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// Works in two passes: rows are first assigned to pages, then painted, so the page counts are
// known before any foot is drawn. Callers build rows with PaperWriter, which measures in the
// device's pixels, and pass them in sections of blocks. paintSections sizes each block with
// blockHeight and has PageFiller choose every row's page and top. Pages hold pointers to rows, so
// the sections must stay unchanged until painting ends. The rows' draw functions then run in page
// order on one shared painter.
constexpr qreal footerPoints = 8;
constexpr qreal continuedPoints = 9;
// 0.3 mm stays black through a photocopier; Qt's default pen is one device pixel, 0.08 mm here.
constexpr qreal inkMm = 0.3;

// Borrows its row from the caller's sections or from the continuations in paintSections.
struct Placed {
    const PaperRow* row;
    qreal top;
};

struct Page {
    qsizetype section;
    QList<Placed> rows;
};

// The room a block asks for: the gaps before its first row, which a page's top drops, and the
// rest up to its last row, whose gaps after it may fall off the page's foot.
struct BlockHeight {
    qreal leading = 0;
    qreal body = 0;
};

// A gap after a row waits in `pending` and counts only if another row follows. Gap 4, row 10, gap
// 2, row 10, gap 5 give a leading of 4 and a body of 10 + 2 + 10 = 22; the last 5 is left out.
BlockHeight blockHeight(const PaperBlock& block) {
    BlockHeight height;
    qreal pending = 0;
    bool started = false;
    for (const PaperRow& row : block.rows) {
        if (row.gap) {
            (started ? pending : height.leading) += row.height;
            continue;
        }
        height.body += pending + row.height;
        pending = 0;
        started = true;
    }
    return height;
}

// Puts rows on pages in order: a row that does not fit opens a page; a gap never does and is
// dropped at a page's top.
class PageFiller final {
public:
    explicit PageFiller(qreal pageHeight)
        : m_height(pageHeight) {}

    // Must be called before the first place(), which adds to the last page.
    void newPage(qsizetype section) {
        m_pages.append(Page{section, {}});
        m_top = 0;
    }
    bool atTop() const { return m_top == 0; }
    bool fits(qreal height) const { return m_top + height <= m_height; }
    void place(const PaperRow& row) {
        if (row.gap) {
            // Capped at the page's height: a gap of 20 from 90 on a page of 100 ends at 100.
            if (m_top > 0)
                m_top = std::min(m_top + row.height, m_height);
            return;
        }
        // A row taller than the page is still placed when it is at the top; opening another page
        // for it would only leave an empty one behind.
        if (!atTop() && !fits(row.height))
            newPage(m_pages.last().section);
        m_pages.last().rows.append({&row, m_top});
        m_top += row.height;
    }
    const QList<Page>& pages() const { return m_pages; }

private:
    qreal m_height;
    qreal m_top = 0;
    QList<Page> m_pages;
};

} // namespace

PaperWriter::PaperWriter(QPaintDevice* device)
    : m_device(device) {}

// At 300 dots per inch, 3 mm is 3 * 300 / 25.4, about 35.4 pixels. The vertical resolution serves
// both directions.
qreal PaperWriter::mm(qreal millimetres) const {
    return millimetres * m_device->logicalDpiY() / 25.4;
}

qreal PaperWriter::width() const {
    return m_device->width();
}

QFont PaperWriter::font(qreal points, bool bold) const {
    QFont font;
    font.setFamilies({u"DejaVu Sans"_s, u"Liberation Sans"_s, u"Noto Sans"_s});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Measured for the device, because the same point size takes a different number of pixels on a
// screen.
qreal PaperWriter::lineHeight(const QFont& font) const {
    return QFontMetricsF(font, m_device).lineSpacing();
}

qreal PaperWriter::textWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, m_device).horizontalAdvance(text);
}

QStringList PaperWriter::wrap(const QString& text, const QFont& font, qreal width) const {
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font, m_device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what lays the line out, so it comes before the start and length
            // are read. The minimum of 1 covers an indent that leaves no room.
            line.setLineWidth(std::max<qreal>(width, 1));
            // The space left at a wrap would otherwise count in textWidth and push a centred line
            // off the middle.
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.append(QString());
    }
    return lines;
}

QList<PaperRow> PaperWriter::paragraph(const QString& text, const QFont& font, qreal indent,
                                       qreal right, Qt::Alignment align) const {
    const qreal room = width() - indent - right;
    QList<PaperRow> rows;
    for (const QString& line : wrap(text, font, room)) {
        // Centring is the one alignment acted on: in a room of 1000 a line of 600 is shifted by
        // 200.
        const qreal shift = align & Qt::AlignHCenter ? (room - textWidth(line, font)) / 2 : 0;
        // The row keeps its own copies of the line and font, since it is drawn after this call has
        // returned.
        rows.append(
            {lineHeight(font), [line, font, x = indent + shift](QPainter& p, const QPointF& at) {
                 drawTextLine(p, at + QPointF(x, 0), line, font);
             }});
    }
    return rows;
}

PaperRow PaperWriter::gap(qreal millimetres) const {
    return {mm(millimetres), [](QPainter&, const QPointF&) {}, true};
}

void drawTextLine(QPainter& painter, const QPointF& topLeft, const QString& text,
                  const QFont& font) {
    painter.setFont(font);
    // drawText takes the baseline, so the ascent leads down to it from the top. The font must be
    // set first, as the metrics are those of the painter's current font.
    painter.drawText(topLeft + QPointF(0, painter.fontMetrics().ascent()), text);
}

QPen inkPen(const PaperWriter& writer) {
    QPen pen(Qt::black, writer.mm(inkMm));
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

QList<SectionPages> paintSections(QPagedPaintDevice& device, const QList<PaperSection>& sections) {
    const PaperWriter writer(&device);
    const QFont footer = writer.font(footerPoints);
    QFont continuedFont = writer.font(continuedPoints);
    continuedFont.setItalic(true);
    const qreal footerHeight = writer.lineHeight(footer) + writer.mm(3);
    const qreal pageHeight = device.height() - footerHeight;

    // First the pages, so that each foot can say how many there are.
    PageFiller filler(pageHeight);
    std::deque<PaperRow> continuations; // stays where it is as it grows: pages point into it
    for (qsizetype section = 0; section < sections.size(); ++section) {
        // Done even for a section without blocks, so every section has at least one page.
        filler.newPage(section);
        for (const PaperBlock& block : sections.at(section).blocks) {
            const BlockHeight height = blockHeight(block);
            // With 70 of 100 used, a block of leading 5 and body 30 would end at 105, so it moves
            // whole and loses its leading gap at the new top. A body taller than a page must be
            // split anyway and starts where it is.
            if (!filler.atTop() && !filler.fits(height.leading + height.body) &&
                height.body <= pageHeight)
                filler.newPage(section);
            bool begun = false;
            for (const PaperRow& row : block.rows) {
                // Breaks the page before place() would, so that the heading goes in above the row.
                // `begun` keeps the heading away until a row of the block has been placed.
                if (begun && !row.gap && !filler.fits(row.height) && !block.continued.isEmpty()) {
                    filler.newPage(section);
                    const QString text = block.continued;
                    continuations.push_back({writer.lineHeight(continuedFont) + writer.mm(1.5),
                                             [text, continuedFont](QPainter& p, const QPointF& at) {
                                                 drawTextLine(p, at, text, continuedFont);
                                             }});
                    filler.place(continuations.back());
                }
                filler.place(row);
                begun = begun || !row.gap;
            }
        }
    }

    const QList<Page>& pages = filler.pages();
    QList<SectionPages> taken(sections.size());
    for (qsizetype page = 0; page < pages.size(); ++page) {
        SectionPages& own = taken[pages.at(page).section];
        // 0 means not yet set, since pages count from 1.
        if (own.first == 0)
            own.first = int(page + 1);
        own.last = int(page + 1);
    }

    QPainter painter(&device);
    const QPen ink = inkPen(writer);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        // The device is already on its first page when painting begins.
        if (page > 0)
            device.newPage();
        for (const Placed& placed : pages.at(page).rows) {
            // Set again for each row, because an earlier draw function may have changed the shared
            // painter's pen.
            painter.setPen(ink);
            placed.row->draw(painter, QPointF(0, placed.top));
        }
        painter.setPen(ink);
        const SectionPages& own = taken.at(pages.at(page).section);
        // For a section on pages 3 to 5, the page with index 3 gives 3 + 1 - 3 + 1 = 2 of 5 - 3 +
        // 1 = 3.
        const QString foot = u"%1 — стр. %2 из %3"_s.arg(sections.at(pages.at(page).section).title)
                                 .arg(page + 1 - own.first + 1)
                                 .arg(own.last - own.first + 1);
        const qreal x = (device.width() - writer.textWidth(foot, footer)) / 2;
        drawTextLine(painter, QPointF(x, device.height() - writer.lineHeight(footer)), foot,
                     footer);
    }
    painter.end();
    return taken;
}
