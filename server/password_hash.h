#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Argon2id through libsodium, at OWASP's minimum cost or more: 19 MiB and 2 passes a hash.
// Names and passwords are compared as RFC 7617 asks of UTF-8 credentials: in Unicode's NFC.

// libsodium's own self-describing string ("$argon2id$v=19$m=…"), or nothing when libsodium
// cannot start or the memory cannot be had.
std::optional<QByteArray> hashPassword(const QString& password);

// Constant-time in the password's bytes, as libsodium compares them.
bool passwordMatches(const QByteArray& storedHash, const QString& password);

// A hash of a password nobody has: verifying an unknown account against it costs what a known one
// costs, so the time of a refusal does not tell which names exist.
const QByteArray& decoyHash();

// The form in which names and passwords are stored and compared.
inline QString normalizedCredential(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}
