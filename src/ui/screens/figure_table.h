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
// A share in whole per cent with a no-break space before the sign, «64 %»; «—» for none.
QString percentText(const std::optional<double>& share);
