#pragma once

#include "charset.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>

// The charset an answer is decoded with, from its Content-Type header: the one
// its charset parameter names, or ISO-8859-1 when it names none we know or there
// is no header. Throws DecodeError when the header is not a media type.

Charset answerCharset(const std::optional<QByteArray>& contentType);

// The answer's text as UTF-8 bytes, decoded strictly; throws DecodeError on
// bytes that are not valid under the charset.
QByteArray answerText(const std::optional<QByteArray>& contentType, const QByteArray& body);

// Any JSON value, a top-level text, number or null included; throws DecodeError
// when the text is not JSON (the empty text included).
QJsonValue parseJson(const QByteArray& utf8);

// Both steps: what an answer of a fetching endpoint holds.
QJsonValue decodeJsonAnswer(const std::optional<QByteArray>& contentType, const QByteArray& body);
