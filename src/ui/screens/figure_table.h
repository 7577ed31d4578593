#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QTableWidget;
class QWidget;

// A read-only table of figures, as the statistics and a pupil's grades show them: no row
// numbers, a whole row selected at a time, Tab going on to the next control; `accessibleName`
// is what a screen reader calls it.
QTableWidget* figureTable(const QString& objectName, const QString& accessibleName,
                          const QStringList& titles, int rows, QWidget* parent);
// Row `line`: the first cell a name on the left, the others figures on the right.
void setFigureRow(QTableWidget* table, int line, const QStringList& cells);
// Every column as wide as its widest cell or its title, every row as high as the highest cell,
// as Qt's fitting to contents gives for lines of one line of text each; the table as high as
// all its rows, without a scroll bar of its own, for a page that scrolls instead.
void fitFigureTable(QTableWidget* table);
// A share in whole per cent with a no-break space before the sign, «64 %»; «—» for none.
QString percentText(const std::optional<double>& share);
