#include "screens/figure_table.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QLocale>
#include <QSet>
#include <QTableWidget>
#include <algorithm>

using namespace Qt::StringLiterals;

QTableWidget* figureTable(const QString& objectName, const QString& accessibleName,
                          const QStringList& titles, int rows, QWidget* parent) {
    auto* table = new QTableWidget(rows, int(titles.size()), parent);
    table->setObjectName(objectName);
    table->setAccessibleName(accessibleName);
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setTabKeyNavigation(false);
    return table;
}

void setFigureRow(QTableWidget* table, int line, const QStringList& cells) {
    for (int i = 0; i < cells.size(); ++i) {
        auto* item = new QTableWidgetItem(cells.at(i));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (i > 0)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(line, i, item);
    }
}

QString percentText(const std::optional<double>& share) {
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return share ? russian.toString(100 * *share, 'f', 0) + u"\u00a0%"_s : u"—"_s;
}

namespace {

// The cells whose texts are the widest of their column in each font: one of them sets the
// column's width, as it would when every cell is asked.
QList<QModelIndex> widestCells(const QTableWidget* table, int column) {
    struct Widest {
        QFont font;
        qreal advance = -1;
        int row = -1;
        QSet<QString> measured; // figures repeat: each text is measured once
    };
    QList<Widest> widest;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, column);
        if (!item)
            continue;
        const QFont font = item->data(Qt::FontRole).isValid() ? item->font() : table->font();
        auto found = std::find_if(widest.begin(), widest.end(),
                                  [&](const Widest& each) { return each.font == font; });
        if (found == widest.end())
            found = widest.insert(widest.end(), Widest{font, -1, -1, {}});
        const QString text = item->text();
        if (found->measured.contains(text))
            continue;
        found->measured.insert(text);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
        if (advance > found->advance) {
            found->advance = advance;
            found->row = row;
        }
    }
    QList<QModelIndex> cells;
    for (const Widest& each : std::as_const(widest))
        cells.append(table->model()->index(each.row, column));
    return cells;
}

} // namespace

// Qt's own fitting to contents lays out every cell's text twice, which for a district's hundreds
// of lines stood the window still for tens of milliseconds.
void fitFigureTable(QTableWidget* table) {
    const int grid = table->showGrid() ? 1 : 0;
    // The row headers are hidden, but their size still counts, as in Qt's fitting.
    int rowHeight = table->rowCount() > 0 ? table->verticalHeader()->sectionSizeHint(0) : 0;
    for (int column = 0; column < table->columnCount(); ++column) {
        int width = table->horizontalHeader()->sectionSizeHint(column);
        for (const QModelIndex& cell : widestCells(table, column)) {
            const QSize hint = table->sizeHintForIndex(cell);
            width = std::max(width, hint.width() + grid);
            rowHeight = std::max(rowHeight, hint.height() + grid);
        }
        table->horizontalHeader()->resizeSection(column, width);
    }
    if (rowHeight > 0) {
        table->verticalHeader()->setMinimumSectionSize(0);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    int height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    table->setFixedHeight(height);
}
