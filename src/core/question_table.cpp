// Rows of a table of questions to the add-question form's seven texts, and back.
#include "question_table.h"

#include "list_items.h"
#include "question_types.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <variant>

using namespace Qt::StringLiterals;

namespace {

enum class Column { Question, Type, Options, Correct, Score, ShownOrder };

struct ColumnNames {
    Column column;
    QStringList names; // lower case, "ё" as "е"; the first is the one written
};

// Built once, on the first call, and shared by all later ones. A title must stand here in the form
// headerKey() gives, or no header will match it.
const std::array<ColumnNames, 6>& columnNames() {
    static const std::array<ColumnNames, 6> names{{
        {Column::Question, {u"вопрос"_s, u"текст вопроса"_s, u"question"_s, u"question text"_s}},
        {Column::Type, {u"тип"_s, u"тип вопроса"_s, u"type"_s, u"question type"_s}},
        {Column::Options,
         {u"варианты"_s, u"варианты ответа"_s, u"варианты ответов"_s, u"options"_s, u"answers"_s,
          u"choices"_s}},
        {Column::Correct,
         {u"верный ответ"_s, u"верные ответы"_s, u"правильный ответ"_s, u"ответ"_s,
          u"correct answer"_s, u"correct"_s, u"answer"_s}},
        {Column::Score, {u"баллы"_s, u"балл"_s, u"score"_s, u"points"_s}},
        {Column::ShownOrder, {u"порядок справа"_s, u"shown order"_s}},
    }};
    return names;
}

// The order of steps lets a colon go even with spaces around it: " Correct  answer : " is trimmed
// and lowered, loses its colon, and simplified() then removes the space left at the end and
// narrows the inner gap. Lowering first means that a capital "Ё" is replaced too.
QString headerKey(const QString& title) {
    QString key = title.trimmed().toLower();
    key.replace(u'ё', u'е');
    if (key.endsWith(u':'))
        key.chop(1);
    return key.simplified();
}

// A list cell's items: ", " or line breaks between them, each trimmed, empty ones left out.
QStringList cellItems(const QString& cell) {
    // Splitting by lines first lets both separators be mixed in one cell: "Paris, Rome" on one
    // line and "Oslo" on the next give three items. Repeated items are kept, since a matching may
    // need the same answer twice.
    QStringList items;
    for (const QString& line : cell.split(u'\n')) {
        for (const QString& item : line.split(listSeparator)) {
            const QString trimmed = item.trimmed();
            if (!trimmed.isEmpty())
                items.append(trimmed);
        }
    }
    return items;
}

// Accepts the type's code or its label in any case. The result points into the list
// questionTypes() gives, so it is good only while that list lives; null means that no type has
// this name.
const QuestionType* typeNamed(const QString& text) {
    const QString key = text.trimmed().toLower();
    for (const QuestionType& type : questionTypes()) {
        if (key == type.code || key == type.label.toLower())
            return &type;
    }
    return nullptr;
}

// One reader serves all rows of a table, since the columns are found once from the header. read()
// changes nothing in it, so a bad row has no effect on the next.
class TableReader {
public:
    TableReader(const QHash<Column, qsizetype>& columns, const QString& defaultScore)
        : m_columns(columns)
        , m_defaultScore(defaultScore) {}

    // The question of a row, or why not.
    std::variant<NewQuestion, QString> read(const QStringList& cells) const {
        // A column missing from the header and a row too short to reach it both read as an empty
        // text, so the checks below need not tell them apart.
        const auto cell = [&](Column column) {
            const qsizetype index = m_columns.value(column, -1);
            return index >= 0 && index < cells.size() ? cells.at(index).trimmed() : QString();
        };
        NewQuestion question;
        question.question = cell(Column::Question);
        if (question.question.isEmpty())
            return u"нет текста вопроса в столбце «Вопрос»"_s;
        const QStringList options = cellItems(cell(Column::Options));
        const QStringList correct = cellItems(cell(Column::Correct));
        if (correct.isEmpty())
            return u"нет верного ответа в столбце «Верный ответ»"_s;
        const QString typeText = cell(Column::Type);
        // An empty type is allowed and guessed below, while a type that is written but not known
        // refuses the row, so a misspelt one is not silently taken for another kind.
        const QuestionType* type = typeNamed(typeText);
        if (!typeText.isEmpty() && !type)
            return u"тип «%1» не известен: напишите «Произвольный ответ», «Выбор ответа» или "
                   u"«Сопоставление»"_s.arg(typeText);
        // A named type wins. Otherwise a row with options is a choice and one without is a free
        // answer; a matching is never guessed and must be named.
        const QuestionKind kind = type                ? type->kind
                                  : options.isEmpty() ? QuestionKind::FreeAnswer
                                                      : QuestionKind::Choice;
        question.type = typeCode(kind);
        question.score = cell(Column::Score);
        // Only a score written in the cell is checked, and "1,5" or "-2" is refused because each
        // character must be a digit. The default score is taken as it is.
        if (question.score.isEmpty())
            question.score = m_defaultScore;
        else if (!std::ranges::all_of(question.score, [](QChar c) { return c.isDigit(); }))
            return u"баллы «%1» — не целое число"_s.arg(question.score);

        switch (kind) {
        case QuestionKind::FreeAnswer:
            question.answers = options.join(listSeparator);
            question.correctAnswer = correct.join(listSeparator);
            break;
        case QuestionKind::Choice:
            if (options.isEmpty())
                return u"у выбора ответа нет вариантов в столбце «Варианты»"_s;
            // The comparison is exact after trimming, so "rome" is refused when the option is
            // "Rome".
            for (const QString& item : correct) {
                if (!options.contains(item))
                    return u"верного ответа «%1» нет среди вариантов"_s.arg(item);
            }
            question.answers = options.join(listSeparator);
            question.correctAnswer = correct.join(listSeparator);
            break;
        case QuestionKind::Matching: {
            // Pairs are made by position: options "France, Italy" with answers "Paris, Rome" pair
            // France with Paris. Unequal counts would leave a side without its partner.
            if (options.size() != correct.size())
                return u"у сопоставления в «Вариантах» %1 левых сторон, а в «Верном ответе» %2 "
                       u"правых: нужно поровну, пара за парой"_s.arg(options.size())
                           .arg(correct.size());
            // The shown order is optional, and without it the right side takes the order of the
            // answers. Its items are not compared with the answers, so it may hold extra ones.
            const QStringList shown = cellItems(cell(Column::ShownOrder));
            question.comparable = options.join(listSeparator);
            question.correctAnswer = correct.join(listSeparator);
            question.comparableTo =
                shown.isEmpty() ? question.correctAnswer : shown.join(listSeparator);
            break;
        }
        }
        return question;
    }

private:
    // Both members are references, so the column map and the default score must outlive the
    // reader; a temporary passed to the constructor would leave them dangling.
    const QHash<Column, qsizetype>& m_columns;
    const QString& m_defaultScore;
};

} // namespace

QStringList questionTableHeader() {
    return {u"Вопрос"_s,       u"Тип"_s,   u"Варианты"_s,
            u"Верный ответ"_s, u"Баллы"_s, u"Порядок справа"_s};
}

// An empty result means that the rows are not a table of questions at all; a table with faulty
// rows still gives a result, with its problems listed.
std::optional<ReadQuestions> readQuestionTable(const QList<TableRow>& rows,
                                               const QString& defaultScore) {
    if (rows.isEmpty())
        return std::nullopt;
    QHash<Column, qsizetype> columns;
    const QStringList& header = rows.first().cells;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString key = headerKey(header.at(i));
        for (const ColumnNames& names : columnNames()) {
            // When two titles name the same column, the leftmost is used and the later one
            // ignored. Titles that match nothing are skipped, so extra columns do no harm.
            if (names.names.contains(key) && !columns.contains(names.column))
                columns.insert(names.column, i);
        }
    }
    // Only these two columns are required, because read() has a fallback for each of the others.
    if (!columns.contains(Column::Question) || !columns.contains(Column::Correct))
        return std::nullopt;

    ReadQuestions out;
    out.place = ProblemPlace::Row;
    const TableReader reader(columns, defaultScore);
    for (const TableRow& row : rows.sliced(1)) {
        // Blank rows are passed over without a problem. A row with no cells counts as blank too,
        // as all_of is true for an empty list.
        if (std::ranges::all_of(row.cells, [](const QString& c) { return c.trimmed().isEmpty(); }))
            continue;
        // A refused row adds its reason and the reading goes on. Both outcomes carry the row's own
        // place, so skipped blank rows do not shift the places reported.
        const std::variant<NewQuestion, QString> read = reader.read(row.cells);
        if (const QString* reason = std::get_if<QString>(&read))
            out.problems.append({row.place, *reason});
        else
            out.questions.append({std::get<NewQuestion>(read), row.place, {}});
    }
    return out;
}

// The cells must keep the order of questionTableHeader(). A type that is not known is written as
// its raw text. The shown order is left blank when it equals the answers, and read() fills it in
// again from them.
QStringList questionTableRow(const NewQuestion& question) {
    const QuestionType* type = questionTypeOf(question.type);
    const bool matching = type && type->kind == QuestionKind::Matching;
    return {question.question,
            type ? type->label : question.type,
            matching ? question.comparable : question.answers,
            question.correctAnswer,
            question.score,
            matching && question.comparableTo != question.correctAnswer ? question.comparableTo
                                                                        : QString()};
}
