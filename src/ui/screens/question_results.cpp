// The statistics screen's results per question, from a server that keeps the pupils' answers.
#include "screens/question_results.h"

#include "russian_plural.h"
#include "screens/figure_table.h"
#include "screens/figure_table_fit.h"

#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Fixed rather than taken from the system, so that figures have a decimal comma beside the Russian
// text on any computer.
const QLocale russian(QLocale::Russian, QLocale::Russia);

// The index counts from 0 and the number shown from 1. The question's text is put in last, so a
// "%1" or "%2" inside it stays as written.
QString questionName(const TestResults& results, qsizetype index) {
    return u"%1. %2"_s.arg(index + 1).arg(results.questions.at(index).question);
}

QString rightText(const ItemFigures& item) {
    return u"%1 (%2)"_s.arg(item.right).arg(percentText(item.facility));
}

// With the minus sign of print, «−1,00», as the legend writes it.
QString discriminationText(const ItemFigures& item) {
    // The figure is optional, and a dash keeps "no value" apart from a real 0, which is shown as
    // «0,00».
    if (!item.discrimination)
        return u"—"_s;
    return russian.toString(*item.discrimination, 'f', 2).replace(u'-', u'\u2212');
}

// Gives, for example, «Рим»: 12, «Париж»: 3, in the order of the list, and an empty text for an
// empty list.
QString partsText(const QList<ItemPart>& parts) {
    QStringList texts;
    for (const ItemPart& part : parts)
        texts.append(u"«%1»: %2"_s.arg(part.text).arg(part.count));
    return texts.join(u", "_s);
}

// Serves both the sentences beneath the table and the description of a marked row, so that the two
// give the same reasons.
QStringList concernTexts(const ItemFigures& item) {
    QStringList texts;
    for (const ItemConcern concern : item.concerns)
        texts.append(itemConcernText(concern));
    return texts;
}

// «Вопрос 2 «Столица Италии»», for the sentences beneath the table.
QString questionWords(const TestResults& results, qsizetype index) {
    return u"Вопрос %1 «%2»"_s.arg(index + 1).arg(results.questions.at(index).question);
}

// The marked questions and why, a line each, then the options and pairs given, then what the
// figures mean.
QString detailsText(const TestResults& results) {
    QStringList marked;
    QStringList parts;
    // figures and questions run in parallel: figures.at(i) is about questions.at(i), so there must
    // be a question for each figure.
    for (qsizetype i = 0; i < results.figures.size(); ++i) {
        const ItemFigures& item = results.figures.at(i);
        if (!item.concerns.isEmpty())
            marked.append(questionWords(results, i) + u": "_s + concernTexts(item).join(u"; "_s) +
                          u'.');
        // Options and pairs are gathered apart from the marked questions, so that every reason for
        // concern comes first, even when question 1 has only options to report and question 5 is
        // marked.
        if (!item.options.isEmpty())
            parts.append(questionWords(results, i) + u": выбирали "_s + partsText(item.options) +
                         u'.');
        if (!item.pairs.isEmpty())
            parts.append(questionWords(results, i) + u": верные пары "_s + partsText(item.pairs) +
                         u'.');
    }
    QStringList lines;
    if (!marked.isEmpty())
        lines.append(u"Обратите внимание:"_s);
    lines += marked;
    lines += parts;
    // Added whatever came before, so the text is not empty even with no questions marked. As an
    // example of the second figure, 80 % right among the best and 30 % among the worst make 0,50.
    lines.append(u"Верно — сколько учеников ответили верно и их доля; различение — доля верных "
                 u"ответов у 27\u00a0% лучших по сумме баллов минус доля у 27\u00a0% худших, от "
                 u"−1 до 1."_s);
    return lines.join(u'\n');
}

// Row n is question n of the results. The figures of each row are written first, and then rows
// with concerns are given their marking.
QTableWidget* itemsTable(const TestResults& results, QWidget* parent) {
    QTableWidget* table = figureTable(u"questionResultsTable"_s, u"Результаты по вопросам"_s,
                                      {u"Вопрос"_s, u"Верно"_s, u"Различение"_s},
                                      int(results.figures.size()), parent);
    for (int line = 0; line < results.figures.size(); ++line) {
        const ItemFigures& item = results.figures.at(line);
        setFigureRow(table, line,
                     {questionName(results, line), rightText(item), discriminationText(item)});
        if (item.concerns.isEmpty())
            continue;
        // Marked in bold, on paper too, and said to a screen reader.
        QFont bold = table->font();
        // Starts from the table's own font, so that a marked row differs in weight alone. The
        // cells must exist by now, as item() returns null for a cell that setFigureRow() has not
        // filled.
        bold.setBold(true);
        for (int column = 0; column < table->columnCount(); ++column)
            table->item(line, column)->setFont(bold);
        // The reasons go on the first cell only, so that they are not attached to each figure of
        // the row again.
        table->item(line, 0)->setData(Qt::AccessibleDescriptionRole,
                                      concernTexts(item).join(u"; "_s));
    }
    // Comes after the loop because bold text is wider, and the columns have to be fitted to what
    // the cells finally hold.
    fitFigureTable(table);
    return table;
}

// An attempt still going on has no grade to show, so this word stands in its place, beside a dash
// for the points.
QString stateText(const SittingAttempt& attempt) {
    return attempt.finished() ? attempt.grade : u"отвечает"_s;
}

// Rows follow results.attempts without sorting. The row number is what pupilOpened() sends as the
// attempt's index, so another order in the table would open the wrong pupil.
QTableWidget* pupilsTable(const TestResults& results, QWidget* parent) {
    QTableWidget* table = figureTable(u"questionResultsPupils"_s, u"Ответы учеников"_s,
                                      {u"Ученик"_s, u"Класс"_s, u"Баллы"_s, u"Оценка"_s},
                                      int(results.attempts.size()), parent);
    for (int line = 0; line < results.attempts.size(); ++line) {
        const SittingAttempt& attempt = results.attempts.at(line);
        setFigureRow(table, line,
                     {attempt.pupil, attempt.classNumber,
                      attempt.finished() ? u"%1 из %2"_s.arg(attempt.score, attempt.total) : u"—"_s,
                      stateText(attempt)});
    }
    table->setAccessibleDescription(u"Enter — ответы ученика и ключ"_s);
    fitFigureTable(table);
    return table;
}

// The text can be selected with the mouse, so that the summary and the details can be copied.
QLabel* wrappedLabel(const QString& objectName, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// The results are moved into the member first and all the parts are built from it, so what
// results() returns is what the tables show, row for row.
QuestionResults::QuestionResults(TestResults results, QWidget* parent)
    : QWidget(parent)
    , m_results(std::move(results)) {
    setObjectName(u"questionResults"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The number of pupils is taken from the first question's figures. With no questions there is
    // no first one to ask, and the number is 0.
    const qsizetype finished = m_results.figures.isEmpty() ? 0 : m_results.figures.first().pupils;
    m_summary = u"«%1» — по ответам %2."_s.arg(m_results.test.testName,
                                               countOf(finished, Noun::Pupil, NounCase::Genitive));
    auto* heading = wrappedLabel(u"questionResultsHeading"_s, u"Результаты по вопросам"_s, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(wrappedLabel(u"questionResultsSummary"_s, m_summary, this));

    m_items = itemsTable(m_results, this);
    m_items->setAccessibleDescription(m_summary);
    column->addWidget(m_items);
    QLabel* legend = wrappedLabel(u"questionResultsLegend"_s, u"Разл. — различение."_s, this);
    column->addWidget(legend);
    // One short heading for each column, in the column order of itemsTable(). The legend explains
    // «Разл.», the only one that is cut.
    new FigureTableFit(m_items, {u"Вопрос"_s, u"Верно"_s, u"Разл."_s}, legend);
    m_details = detailsText(m_results);
    column->addWidget(wrappedLabel(u"questionResultsDetails"_s, m_details, this));

    m_pupils = pupilsTable(m_results, this);
    column->addWidget(m_pupils);
    // The variable is used again for the second table's legend; the first label stays alive as a
    // child of this widget.
    legend = wrappedLabel(u"questionResultsPupilsLegend"_s,
                          u"Кл. — класс; Б. — баллы; Оц. — оценка."_s, this);
    column->addWidget(legend);
    new FigureTableFit(m_pupils, {u"Ученик"_s, u"Кл."_s, u"Б."_s, u"Оц."_s}, legend);
    // The signal carries a model index, and its row alone matters, so any cell of a pupil's line
    // opens the same attempt.
    connect(m_pupils, &QTableWidget::activated, this,
            [this](const QModelIndex& index) { Q_EMIT pupilOpened(index.row()); });
}

QuestionResults::~QuestionResults() = default;
