#pragma once

#include <QString>

// A count with its noun in the Russian plural form the count asks for:
// 1 строка, 2 строки, 5 строк, 11 строк, 21 строка.
QString russianCount(qint64 count, const QString& one, const QString& few, const QString& many);
