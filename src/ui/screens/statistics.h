#pragma once

#include "data.h"
#include "screen.h"

#include <QList>

class QTableWidget;

// How the grades shown split into 5, 4, 3 and 2, per test and for all of them: a table
// of the figures, which a screen reader reads, and a bar chart of the same figures.
class GradeStatisticsScreen final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradeStatisticsScreen)

public:
    explicit GradeStatisticsScreen(const QList<GradeRowTexts>& rows, QWidget* parent = nullptr);
    ~GradeStatisticsScreen() override;

    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
};
