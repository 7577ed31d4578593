// A Word or LibreOffice document of questions: the body's XML (and the lists' or styles' XML as a
// second part) in an archive of its own, or a whole archive read as both formats.
#include "document_questions.h"
#include "office_input.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OfficeInput input = officeInput(data, size, 2);
    if (input.isZip) {
        checkReading(readDocumentFile(input.whole, DocumentFormat::Word, u"1"_s));
        checkReading(readDocumentFile(input.whole, DocumentFormat::OpenDocument, u"1"_s));
        return 0;
    }
    const bool word = input.choice == 0;
    const QByteArray file =
        word ? storedZip(
                   {{"word/document.xml", part(input, 0)}, {"word/numbering.xml", part(input, 1)}})
             : storedZip({{"content.xml", part(input, 0)}, {"styles.xml", part(input, 1)}});
    checkReading(
        readDocumentFile(file, word ? DocumentFormat::Word : DocumentFormat::OpenDocument, u"1"_s));
    return 0;
}
