#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

struct FormField {
    QString name;
    QString value;
};

// The fields of one application/x-www-form-urlencoded body, in the order sent.
struct Form {
    QList<FormField> fields;

    // A field sent twice counts by its first occurrence.
    std::optional<QString> value(QStringView name) const;
};

// Decodes one name or value: "+" is a space, "%XX" a byte, and the bytes must be UTF-8.
std::optional<QString> decodeFormComponent(QByteArrayView encoded, QString* error);

// Refuses the whole body at the first malformed escape or byte sequence that is not UTF-8.
std::optional<Form> parseForm(QByteArrayView body, QString* error);
