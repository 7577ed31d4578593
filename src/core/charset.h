#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

enum class Charset { Utf8, Latin1, Ascii };

// The charset a registered name or alias stands for, matched without regard to
// case; only UTF-8, ISO-8859-1 and US-ASCII are known. Qt's own lookup accepts
// spellings such as "utf8" that are not registered names, so it is not used.
std::optional<Charset> charsetForName(QByteArrayView name);

// Whether every byte sequence is valid under that charset. ISO-8859-1 takes any byte.
bool isValidUnder(QByteArrayView bytes, Charset charset);

// The text of the bytes under that charset, or no value when a byte sequence is
// not valid there. ISO-8859-1 never fails.
std::optional<QString> decodeStrictly(QByteArrayView bytes, Charset charset);
