#include "json_answer.h"

#include "charset.h"
#include "errors.h"
#include "media_type.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

} // namespace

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
    if (startsWithContainer(utf8)) {
        const QJsonDocument document = parseDocument(utf8);
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    // A scalar at the top: parse it as the one element of an array around it.
    const QJsonArray wrapped = parseDocument('[' + utf8 + ']').array();
    if (wrapped.size() != 1)
        throw DecodeError("answer is not JSON: not one value");
    return wrapped.first();
}

QJsonValue decodeJsonAnswer(const std::optional<QByteArray>& contentType, const QByteArray& body) {
    return parseJson(answerText(contentType, body));
}
