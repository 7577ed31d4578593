// The JSON reader the client decodes answers with (simdjson, with Qt's reader where simdjson
// refuses what JSON allows) on any UTF-8 text, against Qt's reader alone: where both take a text,
// they read the same value. Qt's reader also takes some texts that are not JSON
// (".5e3"), so a refusal by the client's reader alone is no fault. Only UTF-8 reaches the reader
// (answerText sees to it), and on other bytes Qt's reader takes what simdjson refuses, so those
// inputs are left out.
#include "charset.h"
#include "errors.h"
#include "json_answer.h"
#include "json_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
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

// Equal as JSON values, numbers within the last bits of a double: the two readers round a
// number past 64 bits (9949999999999999995) each its own way, and that is no fault.
bool sameValue(const QJsonValue& a, const QJsonValue& b) {
    if (a.type() != b.type())
        return false;
    if (a.isDouble()) {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || std::abs(x - y) <= 1e-12 * std::max(std::abs(x), std::abs(y));
    }
    if (a.isArray()) {
        const QJsonArray left = a.toArray(), right = b.toArray();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameValue(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (a.isObject()) {
        const QJsonObject left = a.toObject(), right = b.toObject();
        if (left.keys() != right.keys())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!sameValue(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!isValidUnder(text, Charset::Utf8))
        return -1; // not kept in the corpus
    const std::optional<QJsonValue> value = orNothing(parseJson, text);
    if (!value)
        return 0;
    // Qt's reader refuses some JSON too (a number that underflows, 1.5e-400, which is read as 0):
    // where both take the text, they must agree.
    const std::optional<QJsonValue> qt = orNothing(readQtJson, text);
    if (qt && !sameValue(*value, *qt))
        __builtin_trap();
    return 0;
}
