// An answer (Content-Type and body) read into tests, questions and grade rows as the client reads
// it (simdjson, answer_records.h), and again through Qt's JSON document and the records of data.h:
// both readings must make the same records and fail in the same way.
#include "answer_input.h"
#include "answer_records.h"
#include "data.h"
#include "errors.h"
#include "json_answer.h"

#include <QJsonArray>

namespace {

bool isDecodeError(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DecodeError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// The records of an array element by element, up to the first that makes none.
template <typename Record>
void compareList(const RecordList<Record>& list, const QJsonValue& value,
                 Record (*fromJson)(const QJsonValue&)) {
    if (!value.isArray()) {
        check(list.records.isEmpty() && list.failure && isDecodeError(list.failure));
        return;
    }
    QList<Record> expected;
    bool failed = false;
    for (const QJsonValue& element : value.toArray()) {
        try {
            expected.append(fromJson(element));
        } catch (const RecordError&) {
            failed = true;
            break;
        }
    }
    check(list.records == expected && bool(list.failure) == failed);
}

// The batched reading of grade rows: it reads no rows where the whole reading refuses.
void batchedRows(const AnswerInput& input) {
    for (const qsizetype batchBytes : {1, 7, 64}) {
        if (readGradeRowsInBatches(input.contentType, input.body, batchBytes))
            __builtin_trap();
    }
    throw DecodeError("no rows in batches either");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const AnswerInput input = answerInput(data, size);
    QJsonValue value;
    try {
        value = decodeJsonAnswer(input.contentType, input.body);
    } catch (const DecodeError&) {
        for (const auto& read :
             {+[](const AnswerInput& in) { readTestList(in.contentType, in.body); },
              +[](const AnswerInput& in) { readQuestionList(in.contentType, in.body); },
              +[](const AnswerInput& in) { readGradeRows(in.contentType, in.body); },
              +[](const AnswerInput& in) { batchedRows(in); }}) {
            try {
                read(input);
                __builtin_trap();
            } catch (const DecodeError&) {
            }
        }
        return 0;
    }
    compareList(readTestList(input.contentType, input.body), value, testFromJson);
    compareList(readQuestionList(input.contentType, input.body), value, questionFromJson);
    try {
        const QList<GradeRowTexts> rows = readGradeRows(input.contentType, input.body);
        QList<GradeRowTexts> expected;
        for (const QJsonValue& element : value.toArray()) {
            if (const std::optional<GradeRowTexts> texts = gradeRowTexts(element))
                expected.append(*texts);
        }
        check(value.isArray() && rows == expected);
        // Batched as a large answer is, the same rows, or none where the whole reading judges.
        for (const qsizetype batchBytes : {1, 7, 64}) {
            const auto batched = readGradeRowsInBatches(input.contentType, input.body, batchBytes);
            check(!batched || *batched == rows);
        }
    } catch (const DecodeError&) {
        check(!value.isArray());
    }
    return 0;
}
