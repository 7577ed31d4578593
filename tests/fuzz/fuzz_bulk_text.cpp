// Questions as text, GIFT or Aiken or either as detected (the first byte picks), read; what it
// gave written as GIFT and read again.
#include "bulk_formats.h"
#include "office_input.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const OfficeInput input = officeInput(data, size, 3);
    const auto format = QuestionTextFormat(input.choice);
    const ReadQuestions read =
        readQuestionText(QString::fromUtf8(input.whole.mid(1)), format, u"1"_s);
    checkReading(read);
    QList<NewQuestion> questions;
    for (const DraftQuestion& draft : read.questions)
        questions.append(draft.fields);
    checkReading(readQuestionText(writeGift(questions).text, QuestionTextFormat::Gift, u"1"_s));
    return 0;
}
