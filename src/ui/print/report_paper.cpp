// The statistics screen's report on paper.
#include "print/report_paper.h"

#include "print/paper_layout.h"

#include <QGraphicsView>
#include <QHeaderView>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTableWidget>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal tablePoints = 8.5;

// One table as rows of cells with borders: the columns get their texts' widths, scaled down
// to the page when wider, and a cell wraps its text within its column.
PaperBlock tableBlock(const PaperWriter& writer, const QTableWidget& table) {
    const QFont plain = writer.font(tablePoints);
    const QFont bold = writer.font(tablePoints, true);
    const qreal padding = writer.mm(1.2);
    QList<QStringList> lines;
    QList<bool> strong;
    QStringList header;
    for (int column = 0; column < table.columnCount(); ++column)
        header.append(table.horizontalHeaderItem(column)
                          ? table.horizontalHeaderItem(column)->text()
                          : QString());
    lines.append(header);
    strong.append(true);
    for (int row = 0; row < table.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table.columnCount(); ++column)
            cells.append(table.item(row, column) ? table.item(row, column)->text() : QString());
        lines.append(cells);
        strong.append(table.item(row, 0) && table.item(row, 0)->font().bold());
    }

    QList<qreal> widths(table.columnCount(), 0);
    for (const QStringList& cells : lines) {
        for (int column = 0; column < cells.size(); ++column)
            widths[column] =
                std::max(widths[column], writer.textWidth(cells.at(column), bold) + 2 * padding);
    }
    const qreal natural = std::accumulate(widths.begin(), widths.end(), qreal(0));
    if (natural > writer.width()) {
        for (qreal& width : widths)
            width *= writer.width() / natural;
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
    }
    table(u"Успеваемость, качество знаний и СОУ"_s, report.figures);
    section.blocks.append(PaperBlock{writer.paragraph(report.note, writer.font(9))});
    paintSections(device, {section});
}
