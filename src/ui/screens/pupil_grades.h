#pragma once

#include "data.h"
#include "screen.h"

#include <QList>

class QLabel;
class QTableWidget;

// Every grade of one pupil (a name within a class) as a table of tests and grades, under a
// line with their number, their mean and the school's figures of them.
class PupilGrades final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PupilGrades)

public:
    // `rows`: the pupil's rows, in the order they arrived; `pupil`: any one of them.
    PupilGrades(const QList<GradeRowTexts>& rows, const GradeRowTexts& pupil,
                QWidget* parent = nullptr);
    ~PupilGrades() override;

    QLabel* summary() const { return m_summary; }
    QTableWidget* table() const { return m_table; }

private:
    QLabel* m_summary = nullptr;
    QTableWidget* m_table = nullptr;
};
