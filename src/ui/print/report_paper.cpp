// The statistics screen's report on paper.
#include "print/report_paper.h"

#include "print/paper_layout.h"
#include "screens/figure_table_fit.h"

#include <QGraphicsView>
#include <QHeaderView>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTableWidget>
#include <algorithm>
#include <array>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// The table's type, and the smaller ones it takes when its columns' words do not fit the page.
constexpr std::array tablePoints{8.5, 7.5, 6.5, 6.0};

// The widths of a table's columns in `room`: their texts' widths when they fit; otherwise each
// column gives up a like share of what it has beyond its least, the width of its longest word.
// Nothing when even the least widths do not fit.
QList<qreal> fitColumns(const QList<qreal>& natural, const QList<qreal>& least, qreal room) {
    const qreal wide = std::accumulate(natural.begin(), natural.end(), qreal(0));
    if (wide <= room)
        return natural;
    const qreal narrow = std::accumulate(least.begin(), least.end(), qreal(0));
    if (narrow > room)
        return {};
    const qreal kept = (room - narrow) / (wide - narrow);
    QList<qreal> widths;
    for (qsizetype column = 0; column < natural.size(); ++column)
        widths.append(least.at(column) + (natural.at(column) - least.at(column)) * kept);
    return widths;
}

// The width a cell's text cannot be narrower than: its longest word, or the whole of a figure
// («12 (33 %)» reads as one).
qreal leastWidth(const PaperWriter& writer, const QString& text, const QFont& font, bool whole) {
    if (whole)
        return writer.textWidth(text, font);
    qreal widest = 0;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, writer.textWidth(word, font));
    return widest;
}

// One table as rows of cells with borders: the columns get their texts' widths, narrowed to
// the page when wider, a smaller type when even that would break a word; a cell wraps its
// text within its column between words.
PaperBlock tableBlock(const PaperWriter& writer, const QTableWidget& table) {
    const qreal padding = writer.mm(1.2);
    // Beyond the padding, a little room: a word measured to its width fits its line however
    // the layout rounds.
    const qreal edges = 2 * padding + writer.mm(0.3);
    QList<QStringList> lines;
    QList<bool> strong;
    QStringList header;
    for (int column = 0; column < table.columnCount(); ++column)
        header.append(figureTitle(table, column));
    lines.append(header);
    strong.append(true);
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table.columnCount(); ++column)
            cells.append(table.item(row, column) ? table.item(row, column)->text() : QString());
        lines.append(cells);
        strong.append(table.item(row, 0) && table.item(row, 0)->font().bold());
    }

    QFont plain;
    QFont bold;
    QList<qreal> widths;
    for (const qreal points : tablePoints) {
        plain = writer.font(points);
        bold = writer.font(points, true);
        QList<qreal> natural(table.columnCount(), 0);
        QList<qreal> least(table.columnCount(), 0);
        for (qsizetype line = 0; line < lines.size(); ++line) {
            const QStringList& cells = lines.at(line);
            for (int column = 0; column < cells.size(); ++column) {
                const QString& text = cells.at(column);
                natural[column] = std::max(natural[column], writer.textWidth(text, bold) + edges);
                least[column] = std::max(
                    least[column], leastWidth(writer, text, bold, line > 0 && column > 0) + edges);
            }
        }
        widths = fitColumns(natural, least, writer.width());
        if (!widths.isEmpty())
            break;
        // At the smallest type a word is cut rather than the table run off the page.
        if (points == tablePoints.back())
            widths = fitColumns(natural, QList<qreal>(natural.size(), 0), writer.width());
    }

    PaperBlock block;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        const QFont& font = strong.at(line) ? bold : plain;
        QList<QStringList> wrapped;
        qsizetype most = 1;
        for (int column = 0; column < widths.size(); ++column) {
            wrapped.append(
                writer.wrap(lines.at(line).at(column), font, widths.at(column) - 2 * padding));
            most = std::max(most, wrapped.last().size());
        }
        const qreal lineHeight = writer.lineHeight(font);
        const qreal height = most * lineHeight + 2 * padding;
        const bool numbers = line > 0;
        block.rows.append({height, [=](QPainter& p, const QPointF& at) {
                               qreal x = at.x();
                               for (int column = 0; column < widths.size(); ++column) {
                                   const qreal width = widths.at(column);
                                   p.drawRect(QRectF(x, at.y(), width, height));
                                   for (qsizetype i = 0; i < wrapped.at(column).size(); ++i) {
                                       const QString& text = wrapped.at(column).at(i);
                                       // Figures stand at the right of their cells, as on screen.
                                       const qreal shift =
                                           numbers && column > 0
                                               ? width - 2 * padding - writer.textWidth(text, font)
                                               : 0;
                                       drawTextLine(p,
                                                    QPointF(x + padding + shift,
                                                            at.y() + padding + i * lineHeight),
                                                    text, font);
                                   }
                                   x += width;
                               }
                           }});
    }
    return block;
}

} // namespace

void paintGradeReport(QPagedPaintDevice& device, const GradeReport& report) {
    const PaperWriter writer(&device);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    PaperSection section{u"Отчёт об оценках"_s, {}};

    PaperBlock heading;
    heading.rows +=
        writer.paragraph(u"Отчёт об оценках"_s, writer.font(15, true), 0, 0, Qt::AlignHCenter);
    heading.rows += writer.paragraph(report.caption, writer.font(11, true), 0, 0, Qt::AlignHCenter);
    heading.rows +=
        writer.paragraph(u"Дата: "_s + russian.toString(report.date, u"d MMMM yyyy 'г.'"_s),
                         writer.font(10), 0, 0, Qt::AlignHCenter);
    heading.rows.append(writer.gap(4));
    heading.rows += writer.paragraph(report.summary, writer.font(10));
    heading.rows.append(writer.gap(3));
    section.blocks.append(heading);

    const auto table = [&](const QString& title, const QTableWidget* widget) {
        if (!widget)
            return;
        PaperBlock caption{writer.paragraph(title, writer.font(11, true))};
        caption.rows.append(writer.gap(1.5));
        // The title goes with the table's first rows: a header alone at a page's foot helps nobody.
        PaperBlock body = tableBlock(writer, *widget);
        for (qsizetype i = 0; i < std::min<qsizetype>(2, body.rows.size()); ++i)
            caption.rows.append(body.rows.takeFirst());
        section.blocks.append(caption);
        for (const PaperRow& row : body.rows)
            section.blocks.append(PaperBlock{{row}});
        section.blocks.append(PaperBlock{{writer.gap(5)}});
    };
    table(u"Оценки по тестам"_s, report.counts);
    if (report.chart) {
        const qreal height = writer.mm(80);
        QGraphicsView* chart = report.chart;
        section.blocks.append(
            PaperBlock{{{height,
                         [chart, width = writer.width(), height](QPainter& p, const QPointF& at) {
                             // The view draws on any painter: the bars stay vectors.
                             chart->render(&p, QRectF(at, QSizeF(width, height)));
                         }},
                        writer.gap(5)}});
        if (!report.chartKey.isEmpty()) {
            section.blocks.append(PaperBlock{writer.paragraph(report.chartKey, writer.font(9))});
            section.blocks.append(PaperBlock{{writer.gap(5)}});
        }
    }
    table(u"Успеваемость, качество знаний и СОУ"_s, report.figures);
    section.blocks.append(PaperBlock{writer.paragraph(report.note, writer.font(9))});
    if (report.items) {
        section.blocks.append(PaperBlock{{writer.gap(5)}});
        section.blocks.append(PaperBlock{writer.paragraph(report.itemsSummary, writer.font(10))});
        section.blocks.append(PaperBlock{{writer.gap(2)}});
        table(u"Результаты по вопросам"_s, report.items);
        for (const QString& line : report.itemsDetails.split(u'\n', Qt::SkipEmptyParts)) {
            section.blocks.append(PaperBlock{writer.paragraph(line, writer.font(9))});
            section.blocks.append(PaperBlock{{writer.gap(1.5)}});
        }
    }
    paintSections(device, {section});
}
