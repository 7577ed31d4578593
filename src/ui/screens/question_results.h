#pragma once

#include "test_results.h"

#include <QString>
#include <QWidget>

class QLabel;
class QTableWidget;

// «Результаты по вопросам» of one test on the statistics screen: each question's share right
// and discrimination, the questions that deserve a look and why, what was chosen of each choice
// and matched of each matching, then the pupils' attempts; Enter or a double click on a pupil
// opens what they answered.
class QuestionResults final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuestionResults)

public:
    QuestionResults(TestResults results, QWidget* parent = nullptr);
    ~QuestionResults() override;

    const TestResults& results() const { return m_results; }
    QTableWidget* items() const { return m_items; }
    QTableWidget* pupils() const { return m_pupils; }
    // The words beneath the table, for paper: the marked questions, the options and pairs, and
    // what the figures mean.
    QString details() const { return m_details; }
    QString summary() const { return m_summary; }

Q_SIGNALS:
    // The attempt at `index` among the results' attempts.
    void pupilOpened(qsizetype index);

private:
    TestResults m_results;
    QString m_summary;
    QString m_details;
    QTableWidget* m_items = nullptr;
    QTableWidget* m_pupils = nullptr;
};
