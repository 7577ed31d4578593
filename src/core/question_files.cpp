// A file of questions to its reader, by the file's kind.
#include "question_files.h"

#include "document_questions.h"
#include "moodle_xml.h"
#include "spreadsheet_files.h"
#include "spreadsheet_questions.h"

#include <QHash>

using namespace Qt::StringLiterals;

QuestionFileKind questionFileKind(const QString& fileName) {
    // Keys are in lower case because the suffix is lowered before the lookup; a new key with a
    // capital would never be found.
    static const QHash<QString, QuestionFileKind> kinds{
        {u"docx"_s, QuestionFileKind::Word},     {u"odt"_s, QuestionFileKind::OpenDocument},
        {u"xml"_s, QuestionFileKind::MoodleXml}, {u"csv"_s, QuestionFileKind::Csv},
        {u"xlsx"_s, QuestionFileKind::Excel},    {u"ods"_s, QuestionFileKind::OpenDocumentSheet}};
    // Only what follows the last dot counts: "test.v2.DOCX" is looked up as "docx". A name with no
    // dot, with nothing after it or with an unlisted suffix is a text file.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QuestionFileKind::Text
                   : kinds.value(fileName.sliced(dot + 1).toLower(), QuestionFileKind::Text);
}

ReadQuestions readQuestionFile(const QByteArray& bytes, QuestionFileKind kind,
                               const QString& defaultScore) {
    switch (kind) {
    case QuestionFileKind::Word:
        return readDocumentFile(bytes, DocumentFormat::Word, defaultScore);
    case QuestionFileKind::OpenDocument:
        return readDocumentFile(bytes, DocumentFormat::OpenDocument, defaultScore);
    case QuestionFileKind::MoodleXml:
        return readMoodleXml(bytes, defaultScore);
    case QuestionFileKind::Csv:
        return readCsvQuestions(bytes, defaultScore);
    case QuestionFileKind::Excel:
        return readSpreadsheetFile(bytes, SpreadsheetFormat::Excel, defaultScore);
    case QuestionFileKind::OpenDocumentSheet:
        return readSpreadsheetFile(bytes, SpreadsheetFormat::OpenDocument, defaultScore);
    // Text leaves the switch for the return below, which also serves a value outside the enum.
    case QuestionFileKind::Text:
        break;
    }
    // Bytes that are not valid UTF-8 do not stop the reading: fromUtf8 puts replacement characters
    // in their place.
    return readQuestionText(QString::fromUtf8(bytes), QuestionTextFormat::Automatic, defaultScore);
}
