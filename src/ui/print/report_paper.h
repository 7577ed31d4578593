#pragma once

#include <QDate>
#include <QString>

class QGraphicsView;
class QPagedPaintDevice;
class QTableWidget;

// What the statistics screen shows, for paper: the widgets are read as they are when painted,
// so the report is the screen's own tables and chart.
struct GradeReport {
    QString caption; // which rows, in words
    QDate date;
    QString summary;
    const QTableWidget* counts = nullptr;
    QGraphicsView* chart = nullptr; // the chart view; none without a test
    QString chartKey;               // the tests its bars' numbers stand for, when numbered
    const QTableWidget* figures = nullptr;
    QString note;
    // The results per question of the rows' one test; none without them.
    const QTableWidget* items = nullptr;
    QString itemsSummary;
    QString itemsDetails; // paragraphs one a line
};

// Paints the report: its heading with the caption and the date, the counts' table, the chart,
// the school's figures and the note, the results per question; a table row is never cut across
// pages.
void paintGradeReport(QPagedPaintDevice& device, const GradeReport& report);
