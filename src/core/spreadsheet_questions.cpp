// CSV text to rows of the question table.
#include "spreadsheet_questions.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

// The separator the header line uses more, outside quotes.
QChar separatorOf(const QString& text) {
    // Counts up to the first line break outside quotes. A doubled quote flips the state twice and
    // so leaves it unchanged. A tie, as in a header of one column, goes to the semicolon.
    qsizetype semicolons = 0;
    qsizetype commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u'\n')
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
    }
    return semicolons >= commas ? u';' : u',';
}

QString decoded(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Bytes that are not valid UTF-8 are decoded again from the start as Windows-1251. Where that
    // codec is not available, the UTF-8 result stays.
    if (utf8.hasError()) {
        QStringDecoder cyrillic("windows-1251");
        if (cyrillic.isValid())
            text = cyrillic(bytes);
    }
    // A byte order mark left in place would become part of the first column's name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace

// Reads character by character, with `quoted` deciding whether separators and line breaks are text
// or structure.
QList<TableRow> csvRows(const QString& text) {
    const QChar separator = separatorOf(text);
    QList<TableRow> rows;
    TableRow row{1, {}};
    QString cell;
    bool quoted = false;
    // Set by a quote, so that a line holding only "" counts as a row with one empty cell, while a
    // blank line gives no row.
    bool any = false;
    int line = 1;
    const auto endRow = [&] {
        if (any || !cell.isEmpty() || !row.cells.isEmpty()) {
            row.cells.append(cell);
            rows.append(row);
        }
        cell.clear();
        // Takes the current line as the next row's start, so `line` must already be raised when
        // this runs.
        row = TableRow{line, {}};
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Must be tested before the single quote: two in a row are one quote of the text, and
            // the second is skipped.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                if (c != u'\r')
                    cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == separator) {
            row.cells.append(cell);
            cell.clear();
            any = true;
        } else if (c == u'\n') {
            ++line;
            endRow();
        } else if (c != u'\r') {
            cell += c;
        }
    }
    // Adds a last row that has no line break after it; after a final break there is nothing to
    // add.
    endRow();
    return rows;
}

ReadQuestions readTableQuestions(const QList<TableRow>& rows, const QString& defaultScore) {
    // An empty result means the first row named no columns, which is reported below as a problem
    // of row 1.
    if (std::optional<ReadQuestions> read = readQuestionTable(rows, defaultScore))
        return *read;
    ReadQuestions out;
    out.place = ProblemPlace::Row;
    out.problems.append({1, u"первая строка не называет столбцы: нужны «Вопрос» и «Верный "
                            u"ответ», можно и «Тип», «Варианты», «Баллы»"_s});
    return out;
}

ReadQuestions readCsvQuestions(const QByteArray& bytes, const QString& defaultScore) {
    return readTableQuestions(csvRows(decoded(bytes)), defaultScore);
}
