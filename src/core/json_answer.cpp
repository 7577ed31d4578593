#include "json_answer.h"

#include "charset.h"
#include "errors.h"
#include "json_reader.h"
#include "media_type.h"
#include "memory_trim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>

namespace {

constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF");

// QJsonDocument takes only an array or an object at the top.
bool startsWithContainer(const QByteArray& text) {
    for (const char c : text) {
        if (c == '[' || c == '{')
            return true;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return false;
}

QJsonDocument parseDocument(const QByteArray& text) {
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError("answer is not JSON: " + error.errorString().toStdString() +
                          " at offset " + std::to_string(error.offset));
    return document;
}

// simdjson nests at most 1 024 levels deep, as Qt's reader does, so this recursion is bounded.
QJsonValue toQJsonValue(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
    case element_type::ARRAY: {
        const simdjson::dom::array items = element.get_array().value_unsafe();
        QJsonArray array;
        for (const simdjson::dom::element item : items)
            array.append(toQJsonValue(item));
        return array;
    }
    case element_type::OBJECT: {
        const simdjson::dom::object fields = element.get_object().value_unsafe();
        QJsonObject object;
        // A key given twice keeps its last value, as Qt's reader does.
        for (const simdjson::dom::key_value_pair field : fields)
            object.insert(QString::fromUtf8(field.key.data(), qsizetype(field.key.size())),
                          toQJsonValue(field.value));
        return object;
    }
    case element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case element_type::INT64:
        return qint64(element.get_int64().value_unsafe());
    case element_type::UINT64:
        return double(element.get_uint64().value_unsafe());
    case element_type::DOUBLE:
        return element.get_double().value_unsafe();
    case element_type::BOOL:
        return element.get_bool().value_unsafe();
    case element_type::NULL_VALUE:
        return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(QJsonValue::Null);
}

// From this size up, the parser's buffers are asked for on huge pages.
constexpr qsizetype hugePageAnswerBytes = qsizetype(4) * 1024 * 1024;

// A fresh parser's buffers (the tape, the strings, the structural indexes) come to several
// times the answer's size, and on a virtual machine touching them page by page costs more than
// the parsing itself: on huge pages, where the system has them on request, they fault in 2 MiB
// at a time. The sizes below are the parts of each buffer that the allocation surely spans.
void allocateOnHugePages(simdjson::dom::parser& parser, std::size_t length) {
    if (parser.allocate(length) != simdjson::SUCCESS ||
        parser.doc.allocate(length) != simdjson::SUCCESS)
        return; // parse() reports the failure
    adviseHugePages(parser.doc.tape.get(), length * sizeof(std::uint64_t));
    adviseHugePages(parser.doc.string_buf.get(), 5 * length / 3);
    adviseHugePages(parser.implementation->structural_indexes.get(),
                    length * sizeof(std::uint32_t));
}

} // namespace

std::optional<simdjson::dom::element> readJson(simdjson::dom::parser& parser, QByteArray& text) {
    // simdjson reads up to SIMDJSON_PADDING bytes past the end; what they hold does not matter.
    if (text.capacity() - text.size() < qsizetype(simdjson::SIMDJSON_PADDING))
        text.reserve(text.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    if (text.size() >= hugePageAnswerBytes)
        allocateOnHugePages(parser, std::size_t(text.size()));
    simdjson::dom::element root;
    const simdjson::error_code error =
        parser.parse(text.constData(), size_t(text.size()), false).get(root);
    switch (error) {
    case simdjson::SUCCESS:
        return root;
    case simdjson::NUMBER_ERROR:
    case simdjson::STRING_ERROR:
    case simdjson::UNESCAPED_CHARS:
        return std::nullopt;
    default:
        throw DecodeError(std::string("answer is not JSON: ") + simdjson::error_message(error));
    }
}

QJsonValue readQtJson(const QByteArray& text) {
    if (startsWithContainer(text)) {
        const QJsonDocument document = parseDocument(text);
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    // A scalar at the top: parse it as the one element of an array around it.
    const QJsonArray wrapped = parseDocument('[' + text + ']').array();
    if (wrapped.size() != 1)
        throw DecodeError("answer is not JSON: not one value");
    return wrapped.first();
}

Charset answerCharset(const std::optional<QByteArray>& contentType) {
    if (!contentType)
        return Charset::Latin1;
    const std::optional<MediaType> mediaType = parseMediaType(*contentType);
    if (!mediaType)
        throw DecodeError("Content-Type \"" + contentType->toStdString() +
                          "\" is not a media type");
    const std::optional<QByteArray> name = mediaType->parameter("charset");
    if (!name)
        return Charset::Latin1;
    return charsetForName(*name).value_or(Charset::Latin1);
}

QByteArray answerText(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    switch (answerCharset(contentType)) {
    case Charset::Utf8:
        if (!isValidUnder(body, Charset::Utf8))
            throw DecodeError("answer is not valid UTF-8");
        // Valid UTF-8 is its own UTF-8 text; only a byte order mark goes.
        return body.startsWith(utf8Bom) ? body.sliced(utf8Bom.size()) : body;
    case Charset::Ascii:
        if (!isValidUnder(body, Charset::Ascii))
            throw DecodeError("answer is not valid US-ASCII");
        return body;
    case Charset::Latin1:
        // Bytes that are ASCII are already their own UTF-8 text.
        return isValidUnder(body, Charset::Ascii) ? body : QString::fromLatin1(body).toUtf8();
    }
    return body;
}

QJsonValue parseJson(const QByteArray& utf8) {
    QByteArray text = utf8;
    simdjson::dom::parser parser;
    if (const std::optional<simdjson::dom::element> root = readJson(parser, text))
        return toQJsonValue(*root);
    return readQtJson(text);
}

QJsonValue decodeJsonAnswer(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    return parseJson(answerText(contentType, body));
}
