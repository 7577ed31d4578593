// The grade rows written out as a spreadsheet: a .xlsx workbook or CSV text.
#include "tools/grade_export.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace {

const std::array<QString, 4> header = {u"Ученик"_s, u"Класс"_s, u"Тест"_s, u"Оценка"_s};

std::array<const QString*, 4> fields(const GradeRowTexts& row) {
    return {&row.user, &row.classText, &row.testName, &row.grade};
}

void appendCsvField(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const bool quoted =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!quoted) {
        out += bytes;
        return;
    }
    out += '"';
    for (const char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendCsvRow(QByteArray& out, const std::array<const QString*, 4>& row) {
    for (size_t i = 0; i < row.size(); ++i) {
        if (i)
            out += ',';
        appendCsvField(out, *row[i]);
    }
    out += "\r\n";
}

bool saveBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A cell holds at most this many characters.
constexpr qsizetype maxCellText = 32767;
// Widths in characters, so a long text does not make a column wider than a screen.
constexpr int maxColumnWidth = 80;

// A grade that is a whole number in its plain spelling ("5", not "05" or "+5") becomes a number.
std::optional<double> wholeNumber(const QString& text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || QString::number(value) != text || value > (1LL << 53) || value < -(1LL << 53))
        return std::nullopt;
    return double(value);
}

// The workbook goes to a file of its own first: libxlsxwriter writes only to a file name.
QByteArray xlsxBytes(const QList<GradeRowTexts>& rows, bool* ok) {
    *ok = false;
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString bookPath = dir.filePath(u"grades.xlsx"_s);
    const QByteArray bookName = QFile::encodeName(bookPath);
    const QByteArray tmpdir = QFile::encodeName(dir.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(bookName.constData(), &options);
    if (!book)
        return {};
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Оценки");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);

    // Widths first: a sheet written row by row takes its columns before its first row.
    std::array<qsizetype, 4> widths{};
    for (size_t i = 0; i < header.size(); ++i)
        widths[i] = header[i].size();
    for (const GradeRowTexts& row : rows) {
        const auto texts = fields(row);
        for (size_t i = 0; i < texts.size(); ++i)
            widths[i] = std::max(widths[i], texts[i]->size());
    }
    bool written = true;
    for (size_t i = 0; i < widths.size(); ++i)
        written &= worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i),
                                        double(std::min<qsizetype>(widths[i], maxColumnWidth) + 2),
                                        nullptr) == LXW_NO_ERROR;
    worksheet_freeze_panes(sheet, 1, 0);

    for (size_t i = 0; i < header.size(); ++i)
        written &= worksheet_write_string(sheet, 0, lxw_col_t(i), header[i].toUtf8().constData(),
                                          bold) == LXW_NO_ERROR;
    lxw_row_t line = 1;
    for (const GradeRowTexts& row : rows) {
        const auto texts = fields(row);
        for (size_t i = 0; i < texts.size(); ++i) {
            const QString& text = *texts[i];
            const auto number = i == 3 ? wholeNumber(text) : std::nullopt;
            const lxw_error error =
                number
                    ? worksheet_write_number(sheet, line, lxw_col_t(i), *number, nullptr)
                    : worksheet_write_string(sheet, line, lxw_col_t(i),
                                             text.left(maxCellText).toUtf8().constData(), nullptr);
            written &= error == LXW_NO_ERROR;
        }
        ++line;
    }
    if (workbook_close(book) != LXW_NO_ERROR || !written)
        return {};
    QFile file(bookPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    *ok = true;
    return file.readAll();
}

} // namespace

QByteArray gradesCsv(const QList<GradeRowTexts>& rows) {
    QByteArray out = "\xEF\xBB\xBF";
    out.reserve(rows.size() * 64);
    appendCsvRow(out, {&header[0], &header[1], &header[2], &header[3]});
    for (const GradeRowTexts& row : rows)
        appendCsvRow(out, fields(row));
    return out;
}

bool exportGrades(const QString& path, GradeExportFormat format, const QList<GradeRowTexts>& rows) {
    if (format == GradeExportFormat::Csv)
        return saveBytes(path, gradesCsv(rows));
    bool ok = false;
    const QByteArray book = xlsxBytes(rows, &ok);
    return ok && saveBytes(path, book);
}
