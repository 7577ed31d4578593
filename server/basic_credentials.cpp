/*
 * Takes a Basic header apart in order: scheme, base64, the colon, then UTF-8, giving nothing at
 * the first step that fails. The name passes through the same normalizedCredential as in the
 * account commands, so both spell it alike.
 */
#include "basic_credentials.h"

#include "password_hash.h"

#include <QByteArray>
#include <QStringDecoder>

std::optional<BasicCredentials> parseBasicAuthorization(QByteArrayView header) {
    const QByteArrayView trimmed = header.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    if (space < 0 || trimmed.first(space).compare("Basic", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Without the abort option Qt would skip foreign characters and decode the rest.
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(trimmed.sliced(space + 1).trimmed().toByteArray(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    const QByteArray* decoded = &result.decoded;
    // The name cannot hold a colon; the password can.
    const qsizetype colon = decoded->indexOf(':');
    if (colon < 0)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(QByteArrayView(*decoded).first(colon));
    const QString password = utf8(QByteArrayView(*decoded).sliced(colon + 1));
    if (utf8.hasError() || name.isEmpty())
        return std::nullopt;
    return BasicCredentials{normalizedCredential(name), normalizedCredential(password)};
}
