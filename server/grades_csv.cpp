/*
 * Reads a grades file in three passes: decodeLines turns its bytes into text, splitRecords cuts
 * the text into records of fields, and parseGradesCsv checks the header and field counts and
 * builds the rows. The first failure in any pass ends the reading with *error set, so no caller
 * gets part of a file. Both helpers count lines from 1 at each line feed, which keeps their
 * numbers in agreement.
 */
#include "grades_csv.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

struct CsvRecord {
    QStringList fields;
    int line = 0;
};

// Decoding line by line lets the error name the line that holds the bad bytes.
std::optional<QString> decodeLines(QByteArrayView data, QString* error) {
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    QString text;
    int line = 1;
    qsizetype start = 0;
    while (start < data.size()) {
        // Cutting at the line feed byte cannot split a character, since no multibyte UTF-8
        // sequence contains it. The feed stays with its line, so splitRecords still sees it.
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text += decoder.decode(data.sliced(start, end - start));
        if (decoder.hasError()) {
            *error = u"line %1: not valid UTF-8"_s.arg(line);
            return std::nullopt;
        }
        start = end;
        ++line;
    }
    return text;
}

std::optional<QList<CsvRecord>> splitRecords(const QString& text, QString* error) {
    const auto fail = [error](int line, const QString& reason) {
        *error = u"line %1: %2"_s.arg(line).arg(reason);
        return std::nullopt;
    };
    QList<CsvRecord> records;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        // The line is noted before the fields are read, because a quoted field may run over
        // several lines; later errors then name the line where the record starts.
        CsvRecord record{{}, line};
        for (;;) {
            QString field;
            if (i < n && text[i] == u'"') {
                const int quoteLine = line;
                for (++i;; ++i) {
                    if (i >= n)
                        return fail(quoteLine, u"quoted field is not closed"_s);
                    if (text[i] == u'"') {
                        // For a doubled quote, i moves to the second one, which is added below:
                        // "a""b" in quotes reads as a"b. A single quote ends the field, with i
                        // left just after it.
                        if (i + 1 < n && text[i + 1] == u'"') {
                            ++i;
                        } else {
                            ++i;
                            break;
                        }
                    } else if (text[i] == u'\n') {
                        ++line;
                    }
                    field += text[i];
                }
            } else {
                for (; i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n'; ++i) {
                    if (text[i] == u'"')
                        return fail(line, u"quote inside an unquoted field"_s);
                    field += text[i];
                }
            }
            record.fields.append(field);
            // A comma promises another field, so "a," has two fields, the second empty. An empty
            // line is one empty field, which the count check later refuses.
            if (i < n && text[i] == u',') {
                ++i;
                continue;
            }
            break;
        }
        // The last record may end with the text instead of a line end.
        if (i < n) {
            if (text[i] == u'\r' && (i + 1 >= n || text[i + 1] != u'\n'))
                return fail(line, u"carriage return without line feed"_s);
            if (text[i] == u'\r')
                ++i;
            else if (text[i] != u'\n')
                return fail(line, u"text after a closing quote"_s);
            ++i;
            ++line;
        }
        records.append(record);
    }
    return records;
}

} // namespace

std::optional<QList<GradeRow>> parseGradesCsv(QByteArrayView data, QString* error) {
    const std::optional<QString> text = decodeLines(data, error);
    if (!text)
        return std::nullopt;
    const std::optional<QList<CsvRecord>> records = splitRecords(*text, error);
    if (!records)
        return std::nullopt;
    static const QStringList header = {u"user"_s, u"class"_s, u"testName"_s, u"grade"_s};
    // The names must match in order and in case; an empty file also stops here.
    if (records->isEmpty() || records->first().fields != header) {
        *error = u"line 1: the header must be user,class,testName,grade"_s;
        return std::nullopt;
    }
    QList<GradeRow> rows;
    // A file with only its header gives an empty list, which is a success.
    for (qsizetype r = 1; r < records->size(); ++r) {
        const CsvRecord& record = records->at(r);
        if (record.fields.size() != header.size()) {
            *error =
                u"line %1: %2 fields where 4 belong"_s.arg(record.line).arg(record.fields.size());
            return std::nullopt;
        }
        rows.append({record.fields[0], record.fields[1], record.fields[2], record.fields[3]});
    }
    return rows;
}
