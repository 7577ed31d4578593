// The grades as a table over the grades screen's view.
#include "lists/grade_table.h"

#include "grade_view.h"

#include <QHeaderView>
#include <QTableView>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct GradeColumnField {
    QString GradeRowTexts::*text;
    const char16_t* title;
    GradeOrder order;
};

// One table for the columns: their fields, titles and the order each header sorts by.
const std::array<GradeColumnField, 4> columns = {{
    {&GradeRowTexts::user, u"Ученик", GradeOrder::Pupil},
    {&GradeRowTexts::classText, u"Класс", GradeOrder::Class},
    {&GradeRowTexts::testName, u"Тест", GradeOrder::Test},
    {&GradeRowTexts::grade, u"Оценка", GradeOrder::Grade},
}};

} // namespace

GradeTableModel::GradeTableModel(const GradeViews& views, QObject* parent)
    : QAbstractTableModel(parent)
    , m_views(views) {}

void GradeTableModel::viewChanged() {
    if (!m_live)
        return;
    // The view's rows are swapped whole: a reset, which a table with a million rows takes in
    // its header's sections alone.
    beginResetModel();
    m_rows = m_views.view().shown.size();
    endResetModel();
}

void GradeTableModel::setLive(bool live) {
    if (live == m_live)
        return;
    beginResetModel();
    m_live = live;
    m_rows = live ? m_views.view().shown.size() : 0;
    endResetModel();
}

int GradeTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows);
}

int GradeTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns.size());
}

QVariant GradeTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= int(columns.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: // a cell cut short shows its whole text there
    case Qt::AccessibleTextRole: {
        const GradeView& view = m_views.view();
        const GradeRowTexts& row = m_views.viewRows().at(view.shown.at(index.row()));
        return row.*columns.at(index.column()).text;
    }
    case Qt::TextAlignmentRole:
        return index.column() == 3 ? QVariant(Qt::AlignCenter)
                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant GradeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromUtf16(columns.at(section).title);
    if (role == Qt::ToolTipRole)
        return u"Сортировать по столбцу «%1»"_s.arg(QString::fromUtf16(columns.at(section).title));
    return {};
}

GradeOrder columnOrder(int column) {
    return column >= 0 && column < int(columns.size()) ? columns.at(column).order
                                                       : GradeOrder::Received;
}

std::optional<int> orderColumn(GradeOrder order) {
    for (int column = 0; column < int(columns.size()); ++column)
        if (columns.at(column).order == order)
            return column;
    return std::nullopt;
}

QTableView* gradeTableView(GradeTableModel* model, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setObjectName(u"gradeTable"_s);
    table->setAccessibleName(u"Оценки"_s);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setAlternatingRowColors(true);
    table->setCornerButtonEnabled(false);
    table->verticalHeader()->hide();
    // Rows of one line and one height: the table lays out none of their texts to scroll.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 10);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false); // the server's order until a header is chosen
    header->setHighlightSections(false);
    // The names share the width; the class and the grade keep theirs, so that each column stays
    // in its place from row to row.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setStretchLastSection(false);
    for (const int column : {1, 3}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, header->sectionSizeHint(column) +
                                          3 * table->fontMetrics().averageCharWidth() + 24);
    }
    return table;
}
