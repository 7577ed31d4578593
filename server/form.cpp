/*
 * Turns the raw body of a form post into names and values held as text. parseForm cuts the body at
 * "&" and each piece at its first "=", and only then decodes the two halves, so an escaped
 * separator such as %26 stays inside the value it was sent in. A failure leaves its reason in
 * *error and returns nothing.
 */
#include "form.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<QString> Form::value(QStringView name) const {
    for (const FormField& field : fields) {
        if (field.name == name)
            return field.value;
    }
    return std::nullopt;
}

std::optional<QString> decodeFormComponent(QByteArrayView encoded, QString* error) {
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // The length is checked before each digit is read, and an absent digit becomes -1 like
            // a bad one, so "%4" at the end is refused. "%4A" gives 4 * 16 + 10 = 74, the byte of
            // "J".
            const int high = i + 1 < encoded.size() ? hexValue(encoded[i + 1]) : -1;
            const int low = i + 2 < encoded.size() ? hexValue(encoded[i + 2]) : -1;
            if (high < 0 || low < 0) {
                *error = u"malformed %-escape"_s;
                return std::nullopt;
            }
            bytes.append(char(high * 16 + low));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    // PostgreSQL's text cannot hold U+0000, so neither engine is given one.
    if (bytes.contains('\0')) {
        *error = u"form text contains a NUL character"_s;
        return std::nullopt;
    }
    // A leading byte order mark is part of the text as sent, so it is kept rather than skipped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = u"form text is not valid UTF-8"_s;
        return std::nullopt;
    }
    return text;
}

std::optional<Form> parseForm(QByteArrayView body, QString* error) {
    Form form;
    qsizetype start = 0;
    // A trailing "&" leaves start equal to the size, where the piece is empty and skipped; after
    // the last piece start is size + 1, which ends the loop.
    while (start <= body.size()) {
        qsizetype end = body.indexOf('&', start);
        if (end < 0)
            end = body.size();
        const QByteArrayView pair = body.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArrayView rawName = equals < 0 ? pair : pair.first(equals);
        // A piece without "=" is a field with an empty value, not an error.
        const QByteArrayView rawValue = equals < 0 ? QByteArrayView() : pair.sliced(equals + 1);
        std::optional<QString> name = decodeFormComponent(rawName, error);
        if (!name)
            return std::nullopt;
        std::optional<QString> value = decodeFormComponent(rawValue, error);
        if (!value)
            return std::nullopt;
        form.fields.append({std::move(*name), std::move(*value)});
    }
    return form;
}
