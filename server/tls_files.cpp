/*
 * Turns a certificate file and a key file into a server's TLS configuration. Each step runs only
 * if the one before succeeded, and the first failure fills the caller's error text and ends the
 * load. The key is parsed by Qt before OpenSSL compares it with the certificate.
 */
#include "tls_files.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace Qt::StringLiterals;

namespace {

std::optional<QByteArray> readAll(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    return file.readAll();
}

// Qt has no way to ask whether a private key belongs to a certificate, so OpenSSL, which Qt's TLS
// runs on, is asked.
bool keyMatches(const QByteArray& certificatePem, const QByteArray& keyPem) {
    // These BIOs read the arrays' memory without copying it, so both arrays must outlive them.
    BIO* certificateBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    // With no callback OpenSSL would ask for a passphrase on the terminal; privateKey has refused
    // such keys before this runs.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool matches = certificate && key && X509_check_private_key(certificate, key) == 1;
    // The OpenSSL free functions accept null, so a failed parse needs no branch of its own.
    EVP_PKEY_free(key);
    X509_free(certificate);
    BIO_free(keyBio);
    BIO_free(certificateBio);
    return matches;
}

// QSslKey must be told the algorithm, so each is tried until one gives a key; a null key means
// none fitted.
QSslKey privateKey(const QByteArray& pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

std::optional<QSslConfiguration> loadTlsFiles(const QString& certificateFile,
                                              const QString& keyFile, QString* error) {
    const std::optional<QByteArray> certificatePem = readAll(certificateFile, error);
    // Skipped when the certificate was unreadable, so that its error is not overwritten.
    const std::optional<QByteArray> keyPem =
        certificatePem ? readAll(keyFile, error) : std::nullopt;
    if (!keyPem)
        return std::nullopt;
    // The server's own certificate must come first in the file: keyMatches reads only that one.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificatePem, QSsl::Pem);
    if (chain.isEmpty() || chain.constFirst().isNull()) {
        *error = u"%1 holds no PEM certificate"_s.arg(certificateFile);
        return std::nullopt;
    }
    const QSslKey key = privateKey(*keyPem);
    if (key.isNull()) {
        *error = u"%1 holds no PEM private key without a passphrase"_s.arg(keyFile);
        return std::nullopt;
    }
    if (!keyMatches(*certificatePem, *keyPem)) {
        *error = u"the key in %1 is not the one of the certificate in %2"_s.arg(keyFile,
                                                                              certificateFile);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients log in by password
    return configuration;
}
