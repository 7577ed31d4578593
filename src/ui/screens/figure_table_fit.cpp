// A figure table narrowed to the width it is given.
#include "screens/figure_table_fit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// Below this the names would wrap a word to a line.
constexpr int leastNameWidth = 96;

// What a cell asks for beside its text: the style's padding (the style sheet's too) and the
// grid, as the table itself measures a cell.
int textMargin(const QTableWidget* table) {
    // The first cell of the name column that has text serves as the sample for the whole table. A
    // hint of 70 for a text 58 wide, with the grid shown, gives 70 - 58 + 1 = 13.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (const QTableWidgetItem* item = table->item(row, 0); item && !item->text().isEmpty()) {
            const QFontMetrics metrics(item->data(Qt::FontRole).isValid() ? item->font()
                                                                          : table->font());
            return table->sizeHintForIndex(table->model()->index(row, 0)).width() -
                   metrics.horizontalAdvance(item->text()) + (table->showGrid() ? 1 : 0);
        }
    }
    // With no text to measure, the style's focus margin plus one is taken for each side, and one
    // more for the grid: a margin of 2 gives 7.
    return 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
}

// An item without a font of its own would answer with the application's default font, so the
// table's font is used for it.
QFont cellFont(const QTableWidget* table, const QTableWidgetItem* item) {
    return item->data(Qt::FontRole).isValid() ? item->font() : table->font();
}

int sum(const QList<int>& widths) {
    return std::accumulate(widths.begin(), widths.end(), 0);
}

} // namespace

// The order matters: the full titles, wide widths and row height are read while the table is still
// wide, and the margin is known before measureNarrow uses it. Every column must have a header
// item. The first fit comes with the table's first resize.
FigureTableFit::FigureTableFit(QTableWidget* table, const QStringList& shortTitles, QLabel* legend)
    : QObject(table)
    , m_table(table)
    , m_legend(legend)
    , m_shortTitles(shortTitles) {
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem* header = table->horizontalHeaderItem(column);
        m_titles.append(header->text());
        // fit() overwrites the header's text, so the tooltip is where figureTitle finds the full
        // title later.
        header->setToolTip(header->text());
        m_wideWidths.append(table->horizontalHeader()->sectionSize(column));
    }
    m_rowHeight = table->verticalHeader()->defaultSectionSize();
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideRight);
    m_margin = textMargin(table);
    measureNarrow();
    if (m_legend)
        m_legend->hide();
    table->installEventFilter(this);
}

// Each figure column as wide as the wider half of its widest cell, split at its space
// («12» over «(33 %)»), or its short title.
void FigureTableFit::measureNarrow() {
    const int margin = m_margin;
    QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics headerMetrics(header->font());
    // The header's own padding: its hint less its title's width.
    for (int column = 0; column < m_table->columnCount(); ++column) {
        // Holds only while the header still shows the full title, so this must run before the
        // first fit. A hint of 90 for a title 70 wide leaves 20, and a short title of 30 then
        // needs 50.
        const int padding =
            header->sectionSizeHint(column) - headerMetrics.horizontalAdvance(m_titles.at(column));
        int width = headerMetrics.horizontalAdvance(m_shortTitles.value(column)) + padding;
        bool twoLines = false;
        // The names' cells are not measured, because names wrap to whatever width is left.
        if (column == 0) {
            m_narrowWidths.append(std::max(width, leastNameWidth));
            m_twoLines.append(false);
            continue;
        }
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const QTableWidgetItem* item = m_table->item(row, column);
            if (!item)
                continue;
            const QFontMetrics metrics(cellFont(m_table, item));
            const QString text = item->text();
            // Only an ordinary space splits the text; the no-break space that percentText puts
            // before the sign does not, so the share stays in one piece.
            const qsizetype space = text.indexOf(u' ');
            twoLines = twoLines || space >= 0;
            const int widest = space < 0 ? metrics.horizontalAdvance(text)
                                         : std::max(metrics.horizontalAdvance(text.left(space)),
                                                    metrics.horizontalAdvance(text.mid(space + 1)));
            width = std::max(width, widest + margin);
        }
        m_narrowWidths.append(width);
        m_twoLines.append(twoLines);
    }
}

// fit() sets the table's height, which brings another resize event; comparing widths keeps that
// from starting a new fit. The event itself still goes on to the table.
bool FigureTableFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table && event->type() == QEvent::Resize && m_table->width() != m_width)
        fit(m_table->width());
    return QObject::eventFilter(watched, event);
}

void FigureTableFit::fit(int width) {
    // Stored before anything is resized, so that a resize caused below finds the width already
    // handled.
    m_width = width;
    const int room = width - 2 * m_table->frameWidth();
    m_narrow = sum(m_wideWidths) > room;
    QHeaderView* header = m_table->horizontalHeader();
    int nameWidth = m_wideWidths.value(0);
    for (int column = 0; column < m_table->columnCount(); ++column) {
        m_table->horizontalHeaderItem(column)->setText(m_narrow ? m_shortTitles.value(column)
                                                                : m_titles.at(column));
        // The name column waits until the others are set, as its narrow width depends on them.
        if (column > 0)
            header->resizeSection(column, (m_narrow ? m_narrowWidths : m_wideWidths).at(column));
    }
    // The names take what the figures leave, but not less than their least width. With a room of
    // 340 and narrow widths of 96, 50 and 50 they get 340 - 100 = 240; with a room of 180 they
    // stay at 96, and the columns, 196 in all, overflow.
    if (m_narrow)
        nameWidth = std::max(m_narrowWidths.value(0),
                             room - (sum(m_narrowWidths) - m_narrowWidths.value(0)));
    header->resizeSection(0, nameWidth);
    setRowHeights(nameWidth);
    if (m_legend)
        m_legend->setVisible(m_narrow);

    int height = header->sizeHint().height() + 2 * m_table->frameWidth();
    for (int row = 0; row < m_table->rowCount(); ++row)
        height += m_table->rowHeight(row);
    // Narrower still than the narrow columns: the table scrolls sideways, its last row above the
    // scroll bar.
    if (header->length() > room) {
        // The bar is forced on or off rather than left to Qt, so that it agrees with the height
        // reckoned here.
        m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        height += m_table->horizontalScrollBar()->sizeHint().height();
    } else {
        m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    m_table->setFixedHeight(height);
}

// One line a row while wide; narrow, the figures' two lines or the lines its name wraps to.
void FigureTableFit::setRowHeights(int nameWidth) {
    QHeaderView* rows = m_table->verticalHeader();
    const int lineSpacing = m_table->fontMetrics().lineSpacing();
    // One column with a split cell gives every row two lines, so the rows do not differ by their
    // figures.
    const bool figuresBreak =
        std::find(m_twoLines.begin(), m_twoLines.end(), true) != m_twoLines.end();
    const int textWidth = nameWidth - m_margin;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        int lines = 1;
        if (m_narrow) {
            lines = figuresBreak ? 2 : 1;
            if (const QTableWidgetItem* name = m_table->item(row, 0)) {
                const QFontMetrics metrics(cellFont(m_table, name));
                // Only the width limits the wrapping; the height is set far beyond what a name
                // needs.
                const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 100000),
                                                          Qt::TextWordWrap, name->text());
                // Rounded up to whole lines: a text 45 high with a spacing of 16 gives 60 / 16, so
                // 3 lines.
                lines = std::max(lines, (bounds.height() + lineSpacing - 1) / lineSpacing);
            }
        }
        // The one-line height already holds the padding, so only further lines add to it: 24 with
        // 3 lines of 16 gives 24 + 32 = 56.
        rows->resizeSection(row, m_rowHeight + (lines - 1) * lineSpacing);
    }
}

QString figureTitle(const QTableWidget& table, int column) {
    const QTableWidgetItem* header = table.horizontalHeaderItem(column);
    if (!header)
        return {};
    const QString full = header->toolTip();
    // A table that was never given a FigureTableFit may have no tooltips, and its header text is
    // then the full title.
    return full.isEmpty() ? header->text() : full;
}
