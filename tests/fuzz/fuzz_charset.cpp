// The charset an answer's Content-Type picks and the strict decoding of its body under it, checked
// against each other: the validity test and the decoder must agree.
#include "answer_input.h"
#include "charset.h"
#include "errors.h"
#include "json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const AnswerInput input = answerInput(data, size);
    for (const Charset charset : {Charset::Utf8, Charset::Latin1, Charset::Ascii}) {
        if (isValidUnder(input.body, charset) != decodeStrictly(input.body, charset).has_value())
            __builtin_trap();
    }
    if (input.contentType)
        (void)charsetForName(*input.contentType);
    try {
        (void)answerCharset(input.contentType);
        (void)answerText(input.contentType, input.body);
    } catch (const DecodeError&) {
    }
    return 0;
}
