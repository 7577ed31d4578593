// The JSON reader the client decodes answers with (simdjson, with Qt's reader where simdjson
// refuses what JSON allows) on any UTF-8 text, against Qt's reader alone: what it takes, Qt's
// reader takes too, as the same value. Qt's reader also takes some texts that are not JSON
// (".5e3"), so a refusal by the client's reader alone is no fault. Only UTF-8 reaches the reader
// (answerText sees to it), and on other bytes Qt's reader takes what simdjson refuses, so those
// inputs are left out.
#include "charset.h"
#include "errors.h"
#include "json_answer.h"
#include "json_reader.h"

#include <cstddef>
#include <cstdint>

namespace {

std::optional<QJsonValue> orNothing(QJsonValue (*read)(const QByteArray&), const QByteArray& text) {
    try {
        return read(text);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!isValidUnder(text, Charset::Utf8))
        return -1; // not kept in the corpus
    const std::optional<QJsonValue> value = orNothing(parseJson, text);
    if (value && value != orNothing(readQtJson, text))
        __builtin_trap();
    return 0;
}
