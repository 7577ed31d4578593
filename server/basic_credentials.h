#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The credentials of an HTTP Basic "Authorization" header (RFC 7617) in UTF-8, as the realm's
// charset="UTF-8" asks of clients.
struct BasicCredentials {
    QString name;
    QString password;
};

// Nothing for another scheme, malformed base64, no colon, or bytes that are not UTF-8.
std::optional<BasicCredentials> parseBasicAuthorization(QByteArrayView header);
