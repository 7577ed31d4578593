#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

// A parsed HTTP media type such as `application/json; charset="utf-8"`.
struct MediaType {
    QByteArray type;
    QByteArray subtype;
    QList<std::pair<QByteArray, QByteArray>> parameters; // values unquoted

    // The value of the first parameter of that name, matched without regard to case.
    std::optional<QByteArray> parameter(QByteArrayView name) const;
};

// Parses type "/" subtype *( ";" name "=" token-or-quoted-string ), white space
// allowed around the parts. Anything else gives no value.
std::optional<MediaType> parseMediaType(QByteArrayView header);
