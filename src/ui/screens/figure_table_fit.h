#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

class QLabel;
class QTableWidget;

// A figure table that keeps every column on screen at its width: as wide as its widest cells
// while they fit, and else narrower, with short titles (explained by `legend`, shown only then),
// a figure and its share on two lines and the first column's names wrapped. The full titles stay
// the headers' tooltips and what figureTitle gives the report. Fitted anew at each change of the
// table's width; the table's height follows its rows, for a page that scrolls instead.
class FigureTableFit final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FigureTableFit)

public:
    // After fitFigureTable: its widths are the wide ones. Owned by the table.
    FigureTableFit(QTableWidget* table, const QStringList& shortTitles, QLabel* legend);

    bool narrow() const { return m_narrow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void measureNarrow();
    void fit(int width);
    void setRowHeights(int nameWidth);

    QTableWidget* m_table;
    QLabel* m_legend;
    QStringList m_titles;
    QStringList m_shortTitles;
    QList<int> m_wideWidths;
    QList<int> m_narrowWidths; // the first column's is its least
    QList<bool> m_twoLines;    // figure columns whose cells break at their space
    int m_rowHeight = 0;
    int m_margin = 0; // beside a cell's text
    int m_width = -1;
    bool m_narrow = false;
};

// The full title of `column`, whichever the header shows.
QString figureTitle(const QTableWidget& table, int column);
