#include "screens/figure_table.h"

#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>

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
