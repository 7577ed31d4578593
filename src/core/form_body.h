#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

using FormFields = QList<std::pair<QString, QString>>;

// The urlencoded body of a POST: UTF-8, unreserved bytes as they are, a space
// as "+", every other byte as upper-case %XX; pairs joined by "&" in order.
QByteArray encodeFormBody(const FormFields& fields);
