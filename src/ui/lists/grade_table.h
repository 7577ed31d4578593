#pragma once

#include "grade_order.h"

#include <QAbstractTableModel>
#include <optional>

class GradeViews;
class QTableView;
class QWidget;

// The grades screen's rows as a table, Ученик, Класс, Тест, Оценка, read straight from the
// screen's view (its rows and the places of those on show), so that a million rows cost the
// model nothing but their count: the filter and the order stay the view's.
class GradeTableModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradeTableModel)

public:
    explicit GradeTableModel(const GradeViews& views, QObject* parent = nullptr);

    // The view handed out has changed.
    void viewChanged();
    // While the cards show, the model holds no rows: a new view costs the hidden table nothing.
    void setLive(bool live);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const GradeViews& m_views;
    qsizetype m_rows = 0; // as of the last change, for the view to learn of one
    bool m_live = false;
};

// The order a column's header sorts by, and the column of an order; none for the server's.
GradeOrder columnOrder(int column);
std::optional<int> orderColumn(GradeOrder order);

// The table's view: one line a row, of a height that lets a tall window show many, a cell's
// text cut with «…», whole rows selected, the headers clickable to sort.
QTableView* gradeTableView(GradeTableModel* model, QWidget* parent);
