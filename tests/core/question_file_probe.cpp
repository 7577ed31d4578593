// Prints the questions of files of questions as the import screen reads them, a line each
// (its place and seven texts, or a problem with "!"), so that two readings compare with diff.
// With --write-fixtures DIR it first writes there two .docx files for a round trip through
// another office program (scripts/libreoffice-roundtrip): table.docx, a test of one question of
// each kind as the export writes it, and lists.docx, questions as a teacher types them in a
// numbered list, options a level below, the right ones in bold or marked with «+».
//   question_file_probe [--write-fixtures DIR] [FILE...]
#include "document_export.h"
#include "office_zip.h"
#include "question_files.h"
#include "question_samples.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

QList<NewQuestion> fixtureQuestions() {
    return {
        question(u"wr"_s, u"Столица Франции?"_s, u"2"_s, u""_s, u"Париж, Paris"_s),
        question(u"ch"_s, u"Выберите существительные"_s, u"1"_s, u"стол, синий, радость"_s,
                 u"стол, радость"_s),
        question(u"co"_s, u"Соотнесите страну и столицу"_s, u"3"_s, u""_s, u"Берлин, Мадрид"_s,
                 u"Германия, Испания"_s, u"Мадрид, Берлин"_s),
    };
}

// A paragraph, at a level of the one numbered list when `level` is not negative.
QByteArray paragraph(const QString& text, int level = -1, bool bold = false) {
    const QString list =
        level < 0 ? QString()
                  : u"<w:pPr><w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"1\"/></w:numPr>"
                    u"</w:pPr>"_s.arg(level);
    const QString weight = bold ? u"<w:rPr><w:b/></w:rPr>"_s : QString();
    return u"<w:p>%1<w:r>%2<w:t xml:space=\"preserve\">%3</w:t></w:r></w:p>"_s
        .arg(list, weight, text.toHtmlEscaped())
        .toUtf8();
}

QByteArray pairsTable(const QList<QStringList>& rows) {
    QByteArray table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/>"
                       "</w:tblGrid>";
    for (const QStringList& row : rows) {
        table += "<w:tr>";
        for (const QString& cell : row)
            table += "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" +
                     paragraph(cell) + "</w:tc>";
        table += "</w:tr>";
    }
    return table + "</w:tbl>";
}

const QByteArray xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const QByteArray wordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
const QByteArray relationTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

QByteArray relationships(const QByteArray& type, const QByteArray& target) {
    return xmlDeclaration +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\"><Relationship Id=\"rId1\" Type=\"" +
           relationTypes + type + "\" Target=\"" + target + "\"/></Relationships>";
}

// A whole package, with the numbering part its list needs, that an office program opens.
QByteArray listsDocument() {
    const QByteArray body =
        paragraph(u"Контрольная работа"_s) + paragraph(u"Столица Италии?"_s, 0) +
        paragraph(u"Милан"_s, 1) + paragraph(u"Рим"_s, 1, true) + paragraph(u"Неаполь"_s, 1) +
        paragraph(u"Столица Франции?"_s, 0) + paragraph(u"Ответ: Париж"_s) +
        paragraph(u"Баллы: 2"_s) + paragraph(u"Соотнесите страну и столицу"_s, 0) +
        pairsTable({{u"Германия"_s, u"Берлин"_s}, {u"Испания"_s, u"Мадрид"_s}}) +
        paragraph(u"Выберите чётные числа"_s, 0) + paragraph(u"+2"_s, 1) + paragraph(u"3"_s, 1) +
        paragraph(u"+4"_s, 1);
    const QByteArray level0 = "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
                              "w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind "
                              "w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl>";
    const QByteArray level1 = "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt "
                              "w:val=\"russianLower\"/><w:lvlText w:val=\"%2)\"/><w:pPr><w:ind "
                              "w:left=\"1440\" w:hanging=\"360\"/></w:pPr></w:lvl>";
    const QByteArray wordTypes = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    return writeZip({
        {u"[Content_Types].xml"_s,
         xmlDeclaration +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" "
             "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" ContentType=\"" +
             wordTypes +
             "document.main+xml\"/><Override PartName=\"/word/numbering.xml\" ContentType=\"" +
             wordTypes + "numbering+xml\"/></Types>"},
        {u"_rels/.rels"_s, relationships("officeDocument", "word/document.xml")},
        {u"word/_rels/document.xml.rels"_s, relationships("numbering", "numbering.xml")},
        {u"word/document.xml"_s, xmlDeclaration + "<w:document " + wordNs + "><w:body>" + body +
                                     "<w:sectPr/></w:body></w:document>"},
        {u"word/numbering.xml"_s,
         xmlDeclaration + "<w:numbering " + wordNs + "><w:abstractNum w:abstractNumId=\"0\">" +
             level0 + level1 +
             "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
             "</w:numbering>"},
    });
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList paths = app.arguments().mid(1);
    if (paths.size() >= 2 && paths.first() == u"--write-fixtures"_s) {
        const QDir dir(paths.at(1));
        const QByteArray table =
            writeQuestionDocument(u"Проверка переноса"_s, fixtureQuestions(), DocumentFormat::Word)
                .bytes;
        if (!write(dir.filePath(u"table.docx"_s), table) ||
            !write(dir.filePath(u"lists.docx"_s), listsDocument())) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(paths.at(1)));
            return 2;
        }
        paths = paths.mid(2);
    }
    int status = 0;
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            status = 2;
            continue;
        }
        const ReadQuestions read =
            readQuestionFile(file.readAll(), questionFileKind(QFileInfo(path).fileName()), u"1"_s);
        for (const QString& line : readingLines(read))
            std::printf("%s\n", line.toUtf8().constData());
    }
    return status;
}
