/*
 * Makes and verifies Argon2id strings, starting libsodium on first use. Both directions put the
 * password through normalizedCredential(), so that equal text typed in different Unicode forms
 * gives the same bytes.
 */
#include "password_hash.h"

#include <sodium.h>

namespace {

constexpr unsigned long long passes = 2;
constexpr size_t memoryBytes = 19u * 1024 * 1024;

bool sodiumReady() {
    // A local static is initialized once, even when several threads arrive together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::optional<QByteArray> hashPassword(const QString& password) {
    if (!sodiumReady())
        return std::nullopt;
    QByteArray bytes = normalizedCredential(password).toUtf8();
    char hash[crypto_pwhash_STRBYTES] = {};
    const int result = crypto_pwhash_str_alg(hash, bytes.constData(), size_t(bytes.size()), passes,
                                             memoryBytes, crypto_pwhash_ALG_ARGON2ID13);
    // Wiped before the result is looked at, so that a failed hash clears the bytes too.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    if (result != 0)
        return std::nullopt;
    return QByteArray(hash);
}

bool passwordMatches(const QByteArray& storedHash, const QString& password) {
    if (!sodiumReady() || storedHash.isEmpty())
        return false;
    QByteArray bytes = normalizedCredential(password).toUtf8();
    const bool matches = crypto_pwhash_str_verify(storedHash.constData(), bytes.constData(),
                                                  size_t(bytes.size())) == 0;
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return matches;
}

const QByteArray& decoyHash() {
    static const QByteArray hash = [] {
        if (!sodiumReady())
            return QByteArray();
        char random[32];
        randombytes_buf(random, sizeof random);
        // Hex turns the random bytes into 64 ASCII characters, which normalization and UTF-8 leave
        // as they are.
        return hashPassword(QString::fromLatin1(QByteArray(random, sizeof random).toHex()))
            .value_or(QByteArray());
    }();
    return hash;
}
