// Rows, blocks and sections laid out on the pages of a printer or a PDF.
#include "print/paper_layout.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal footerPoints = 8;

struct Placed {
    const PaperRow* row;
    qreal top;
};

} // namespace

PaperWriter::PaperWriter(QPaintDevice* device)
    : m_device(device) {}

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
            line.setLineWidth(std::max<qreal>(width, 1));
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
        const qreal shift = align & Qt::AlignHCenter ? (room - textWidth(line, font)) / 2 : 0;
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
    painter.drawText(topLeft + QPointF(0, painter.fontMetrics().ascent()), text);
}

QList<SectionPages> paintSections(QPagedPaintDevice& device, const QList<PaperSection>& sections) {
    const PaperWriter writer(&device);
    const QFont footer = writer.font(footerPoints);
    const qreal footerHeight = writer.lineHeight(footer) + writer.mm(3);
    const qreal pageHeight = device.height() - footerHeight;

    // First the pages, so that each foot can say how many there are.
    QList<QList<Placed>> pages;
    QList<QString> titles;
    QList<SectionPages> taken;
    qreal top = 0;
    const auto newPage = [&](const QString& title) {
        pages.append(QList<Placed>());
        titles.append(title);
        top = 0;
    };
    const auto place = [&](const PaperRow& row, const QString& title) {
        if (top > 0 && top + row.height > pageHeight)
            newPage(title);
        if (row.gap && top == 0)
            return;
        pages.last().append({&row, top});
        top += row.height;
    };
    for (const PaperSection& section : sections) {
        newPage(section.title);
        const int first = int(pages.size());
        for (const PaperBlock& block : section.blocks) {
            qreal height = 0;
            for (const PaperRow& row : block.rows)
                height += row.gap ? 0 : row.height;
            if (top > 0 && top + height > pageHeight && height <= pageHeight)
                newPage(section.title);
            for (const PaperRow& row : block.rows)
                place(row, section.title);
        }
        taken.append({first, int(pages.size())});
    }

    QPainter painter(&device);
    for (qsizetype page = 0; page < pages.size(); ++page) {
        if (page > 0)
            device.newPage();
        for (const Placed& placed : pages.at(page))
            placed.row->draw(painter, QPointF(0, placed.top));
        const QString foot =
            u"%1 — стр. %2 из %3"_s.arg(titles.at(page)).arg(page + 1).arg(pages.size());
        const qreal x = (device.width() - writer.textWidth(foot, footer)) / 2;
        drawTextLine(painter, QPointF(x, device.height() - writer.lineHeight(footer)), foot,
                     footer);
    }
    painter.end();
    return taken;
}
