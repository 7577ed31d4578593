#pragma once

#include "data.h"
#include "grade_statistics.h"
#include "note_line.h"
#include "print/paper_output.h"
#include "screen.h"
#include "tools/bulk_files.h"

#include <QDate>
#include <QList>
#include <chrono>
#include <qcoro/qcorotask.h>

class QGraphicsView;
class QLabel;
class QTableWidget;
class QuestionResults;

// How the grades shown split into 5, 4, 3 and 2, per test and for all of them: a table
// of the figures, which a screen reader reads, and a bar chart of the same figures; then the
// school's figures («успеваемость», «качество знаний», «СОУ») per test, per class and per
// class within a test. Its "Ещё" menu prints the two tables and the chart as a report, or
// saves them as PDF, headed by the rows' description in words and the date. The figures of a
// district's rows are worked out on a worker: the screen says so meanwhile, and the report
// waits for them. When the rows are of one test and the server keeps its pupils' answers, the
// results per question follow, in the report too.
class GradeStatisticsScreen final : public Screen {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradeStatisticsScreen)

public:
    // `filter`: the words the grades screen's filter held, for the report's heading.
    explicit GradeStatisticsScreen(const QList<GradeRowTexts>& rows, const QString& filter = {},
                                   QWidget* parent = nullptr);
    ~GradeStatisticsScreen() override;

    // The figures of the rows at `shown` among `rows`: the rows are picked with the figures, on
    // a worker for many, so that the grades screen hands over a million rows on show as they are.
    GradeStatisticsScreen(const QList<GradeRowTexts>& rows, const QList<qsizetype>& shown,
                          const QString& filter, QWidget* parent = nullptr);

    // Other rows: their figures replace these once worked out, the latest rows' alone.
    void setRows(const QList<GradeRowTexts>& rows, const QString& filter = {});
    void setRows(const QList<GradeRowTexts>& rows, const QList<qsizetype>& shown,
                 const QString& filter);
    // False while the figures are being worked out; then figuresShown comes.
    bool figuresReady() const { return m_table != nullptr; }

    // None while the figures are being worked out.
    QTableWidget* table() const { return m_table; }
    QTableWidget* schoolTable() const { return m_schoolTable; }

    // Stand-ins for the file dialog, the print preview and today, for a test.
    void setFileChooser(FileChooser chooser);
    void setPreview(PaperPreview preview);
    void setDate(QDate date);

    // "Печать отчёта…" and "Отчёт в PDF…".
    void printReport();
    void saveReport();

    void attach(AppLogic& shared) override;
    // The results per question on show; none before they came, or from a server without them.
    QuestionResults* questionResults() const { return m_results; }
    // Each read of the results fails when its answer has not come in this time.
    void setResultsLimit(std::chrono::milliseconds limit) { m_resultsLimit = limit; }

Q_SIGNALS:
    void figuresShown();
    // The read of the results per question has ended, whether they are shown, absent or failed.
    void resultsRead();

private:
    // For rows of one test, its results per question, once for each test.
    void askResults(const GradeStatistics& statistics);
    QCoro::Task<> readResults(QString testName);
    void openPupil(qsizetype index);
    void build();
    // After a request: the figures at once, or the note that they are being worked out.
    void asked(bool atOnce);
    void showFigures(const GradeReportFigures& figures);
    PaperPainter reportPainter() const;
    void say(const QString& text, NoteKind kind = NoteKind::Problem);

    QString m_caption;
    QString m_summary;
    QString m_note;
    QDate m_date;
    FileChooser m_choose;
    PaperPreview m_preview;
    GradeReportWork m_work;
    QLabel* m_total = nullptr;
    QWidget* m_figures = nullptr; // the tables, the chart and the note, once worked out
    QList<QAction*> m_reportActions;
    QTableWidget* m_table = nullptr;
    QTableWidget* m_schoolTable = nullptr;
    QGraphicsView* m_chart = nullptr; // the reports' module's chart view
    QLabel* m_chartKey = nullptr;     // shown while the chart numbers its bars
    QLabel* m_status = nullptr;
    QuestionResults* m_results = nullptr;
    QString m_resultsAsked; // the test whose results were last asked for
    quint64 m_resultsRound = 0;
    std::chrono::milliseconds m_resultsLimit{30000};
    std::optional<GradeStatistics> m_statistics; // of the figures on show, for a late attach
};
