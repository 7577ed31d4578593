#pragma once

// A table read as a person sees it in the window.

#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QTableWidget>

namespace probe {

// Whether every column lies inside the table's viewport and the last row above its bottom: the
// table neither scrolls sideways nor hides a row under a scroll bar.
inline QString outsideViewport(const QTableWidget* table) {
    const int width = table->viewport()->width();
    for (int column = 0; column < table->columnCount(); ++column) {
        const int left = table->columnViewportPosition(column);
        if (left < 0 || left + table->columnWidth(column) > width)
            return QStringLiteral("column %1 at %2 + %3 of %4")
                .arg(column)
                .arg(left)
                .arg(table->columnWidth(column))
                .arg(width);
    }
    const int last = table->rowCount() - 1;
    if (table->rowViewportPosition(last) + table->rowHeight(last) > table->viewport()->height())
        return QStringLiteral("the last row below the viewport");
    if (table->horizontalScrollBar()->isVisible())
        return QStringLiteral("a scroll bar sideways");
    // Nor wider than the page that holds it.
    const QWidget* ancestor = table->parentWidget();
    while (ancestor && !qobject_cast<const QScrollArea*>(ancestor))
        ancestor = ancestor->parentWidget();
    if (const auto* page = qobject_cast<const QScrollArea*>(ancestor);
        !page ||
        table->mapTo(page->viewport(), QPoint(table->width(), 0)).x() > page->viewport()->width())
        return QStringLiteral("wider than the page");
    return {};
}

} // namespace probe
