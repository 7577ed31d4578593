// The grade rows written out as a spreadsheet: a .xlsx workbook or CSV text.
#include "tools/grade_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <optional>
#include <unistd.h>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace {

const std::array<QString, 4> header = {u"Ученик"_s, u"Класс"_s, u"Тест"_s, u"Оценка"_s};

// Excel in a Russian locale splits lines on ";": with "," a row would stay in one column.
constexpr char csvSeparator = ';';

std::array<const QString*, 4> fields(const GradeRowTexts& row) {
    return {&row.user, &row.classText, &row.testName, &row.grade};
}

// A spreadsheet reads a cell that begins so as a formula: "=HYPERLINK(…)" would be a link.
bool looksLikeFormula(const QString& text) {
    static const QString starts = u"=+-@\t\r"_s;
    return !text.isEmpty() && starts.contains(text.front());
}

void appendCsvField(QByteArray& out, const QString& text) {
    // The apostrophe makes a spreadsheet take the rest as text, as when one types it there.
    const QByteArray bytes = looksLikeFormula(text) ? "'" + text.toUtf8() : text.toUtf8();
    const bool quoted = bytes.contains(csvSeparator) || bytes.contains('"') ||
                        bytes.contains('\n') || bytes.contains('\r');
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
            out += csvSeparator;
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

// A new empty file beside `path` under a name of its own, made with O_EXCL so that no other
// writer shares it; empty when the folder takes no file.
QString reserveNameBeside(const QString& path) {
    const QFileInfo target(path);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = target.dir().filePath(
            u"."_s + target.fileName() + u"."_s +
            QString::number(QRandomGenerator::global()->generate(), 36) + u".tmp"_s);
        QFile file(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        if (!file.exists())
            return {};
    }
    return {};
}

// libxlsxwriter, and the OpenSSL it brings, cost some milliseconds at every start of the client
// for an export few starts make: the library is opened at the first .xlsx export instead.
struct XlsxWriter {
    decltype(&workbook_new_opt) newBook = nullptr;
    decltype(&workbook_add_worksheet) addSheet = nullptr;
    decltype(&workbook_add_format) addFormat = nullptr;
    decltype(&format_set_bold) setBold = nullptr;
    decltype(&worksheet_set_column) setColumn = nullptr;
    decltype(&worksheet_freeze_panes) freezePanes = nullptr;
    decltype(&worksheet_write_string) writeString = nullptr;
    decltype(&worksheet_write_number) writeNumber = nullptr;
    decltype(&workbook_close) close = nullptr;
};

// None when the library cannot be opened: the export then fails as any unwritten file does.
const XlsxWriter* xlsxWriter() {
    static const std::optional<XlsxWriter> opened = []() -> std::optional<XlsxWriter> {
        void* library = dlopen(ZACHET_XLSXWRITER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        XlsxWriter api;
        bool all = true;
        const auto take = [&](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            all = all && function;
        };
        take(api.newBook, "workbook_new_opt");
        take(api.addSheet, "workbook_add_worksheet");
        take(api.addFormat, "workbook_add_format");
        take(api.setBold, "format_set_bold");
        take(api.setColumn, "worksheet_set_column");
        take(api.freezePanes, "worksheet_freeze_panes");
        take(api.writeString, "worksheet_write_string");
        take(api.writeNumber, "worksheet_write_number");
        take(api.close, "workbook_close");
        return all ? std::optional(api) : std::nullopt;
    }();
    return opened ? &*opened : nullptr;
}

// libxlsxwriter writes only to a file name: it writes the temporary file itself, which then
// replaces `path` by a rename, so a failure leaves any earlier file as it was.
bool writeXlsx(const QString& path, const QList<GradeRowTexts>& rows) {
    const XlsxWriter* xlsx = xlsxWriter();
    if (!xlsx)
        return false;
    const QString bookPath = reserveNameBeside(path);
    if (bookPath.isEmpty())
        return false;
    const auto fail = [&] {
        QFile::remove(bookPath);
        return false;
    };
    const QByteArray bookName = QFile::encodeName(bookPath);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    lxw_workbook* book = xlsx->newBook(bookName.constData(), &options);
    if (!book)
        return fail();
    lxw_worksheet* sheet = xlsx->addSheet(book, "Оценки");
    lxw_format* bold = xlsx->addFormat(book);
    xlsx->setBold(bold);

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
        written &= xlsx->setColumn(sheet, lxw_col_t(i), lxw_col_t(i),
                                   double(std::min<qsizetype>(widths[i], maxColumnWidth) + 2),
                                   nullptr) == LXW_NO_ERROR;
    xlsx->freezePanes(sheet, 1, 0);

    for (size_t i = 0; i < header.size(); ++i)
        written &= xlsx->writeString(sheet, 0, lxw_col_t(i), header[i].toUtf8().constData(),
                                     bold) == LXW_NO_ERROR;
    lxw_row_t line = 1;
    for (const GradeRowTexts& row : rows) {
        const auto texts = fields(row);
        for (size_t i = 0; i < texts.size(); ++i) {
            const QString& text = *texts[i];
            const auto number = i == 3 ? wholeNumber(text) : std::nullopt;
            const lxw_error error =
                number ? xlsx->writeNumber(sheet, line, lxw_col_t(i), *number, nullptr)
                       : xlsx->writeString(sheet, line, lxw_col_t(i),
                                           text.left(maxCellText).toUtf8().constData(), nullptr);
            written &= error == LXW_NO_ERROR;
        }
        ++line;
    }
    if (xlsx->close(book) != LXW_NO_ERROR || !written)
        return fail();
    // On disk before the rename, so that a crash cannot leave an empty workbook in its place.
    QFile done(bookPath);
    if (!done.open(QIODevice::ReadOnly) || ::fsync(done.handle()) != 0)
        return fail();
    done.close();
    if (std::rename(bookName.constData(), QFile::encodeName(path).constData()) != 0)
        return fail();
    return true;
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
    return writeXlsx(path, rows);
}
