// Moodle XML of questions read, and what it gave written and read again.
#include "moodle_xml.h"
#include "office_input.h"

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    const ReadQuestions read = readMoodleXml(xml, u"1"_s);
    checkReading(read);
    QList<NewQuestion> questions;
    for (const DraftQuestion& draft : read.questions)
        questions.append(draft.fields);
    checkReading(readMoodleXml(writeMoodleXml(u"тест"_s, questions).xml, u"1"_s));
    return 0;
}
