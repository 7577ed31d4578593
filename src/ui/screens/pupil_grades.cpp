// The grades of one pupil, opened from a grade card.
#include "screens/pupil_grades.h"

#include "grade_statistics.h"
#include "russian_plural.h"
#include "screens/figure_table.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Gives the mean its decimal comma whatever the system's locale: 4.25 becomes «4,25».
const QLocale russian(QLocale::Russian, QLocale::Russia);

// «4 оценки, средний балл 4,25. Успеваемость 100 %, качество знаний 75 %, СОУ 66 %.», with the
// grades that are not 2 to 5 said apart, as the school's figures leave them out.
QString summaryText(const GradeFigures& figures) {
    QString text = countOf(figures.total(), Noun::Grade);
    if (figures.mean)
        text += u", средний балл "_s + russian.toString(*figures.mean, 'f', 2);
    text += u'.';
    // With no grade from 2 to 5 there is nothing to take a share of, so the percentages are left
    // out and the text goes straight on to the others, if there are any.
    if (figures.graded()) {
        const SchoolFigures school = schoolFigures(figures);
        text += u" Успеваемость "_s + percentText(school.progress) + u", качество знаний "_s +
                percentText(school.quality) + u", СОУ "_s + percentText(school.learning) + u'.';
    }
    if (figures.others)
        text += u" Не от 2 до 5: "_s + QString::number(figures.others) +
                u", в успеваемость, качество и СОУ не входят."_s;
    return text;
}

QTableWidget* gradesTable(const QList<GradeRowTexts>& rows, QWidget* parent) {
    QTableWidget* table = figureTable(u"pupilGradesTable"_s, u"Оценки ученика"_s,
                                      {u"Тест"_s, u"Оценка"_s}, int(rows.size()), parent);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    for (int line = 0; line < rows.size(); ++line)
        setFigureRow(table, line, {rows.at(line).testName, rows.at(line).grade});
    // Gives the keyboard a cell to start from; an empty table has none.
    if (!rows.isEmpty())
        table->setCurrentCell(0, 0);
    return table;
}

} // namespace

// The rows are neither filtered nor sorted here: the table and the summary cover all that is
// passed in, so the caller must hand over this pupil's rows alone. The pupil argument only
// supplies the title.
PupilGrades::PupilGrades(const QList<GradeRowTexts>& rows, const GradeRowTexts& pupil,
                         QWidget* parent)
    : Screen(pupil.user + u", класс "_s + pupil.classText, parent) {
    setBackButton();
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    m_summary = new QLabel(summaryText(gradeStatistics(rows).all), page);
    m_summary->setObjectName(u"pupilSummary"_s);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_summary);

    m_table = gradesTable(rows, page);
    // Focus goes to the table and not to the summary label, so the summary is repeated as the
    // table's description for screen readers. It is copied once, so a later change to the label
    // would have to be made here too.
    m_table->setAccessibleDescription(m_summary->text());
    column->addWidget(m_table, 1);
    setBody(page);
    setFocusProxy(m_table);
}

PupilGrades::~PupilGrades() = default;
