#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// Certificates for TLS tests, made and read by the openssl command line as an administrator
// makes and reads a school's.
namespace test_certificate {

inline constexpr int opensslTimeoutMs = 20000;

// A self-signed P-256 certificate for one IP address, valid for two days, and its key.
inline bool make(const QString& certificate, const QString& key, const QString& ip) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + ip, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:") + ip, QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    return openssl.waitForFinished(opensslTimeoutMs) && openssl.exitCode() == 0;
}

// The SHA-256 fingerprint openssl prints for the certificate, as bytes; empty on failure.
inline QByteArray sha256(const QString& certificate) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-in"), certificate,
                   QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                   QStringLiteral("-sha256")});
    if (!openssl.waitForFinished(opensslTimeoutMs) || openssl.exitCode() != 0)
        return {};
    const QByteArray line = openssl.readAllStandardOutput().trimmed();
    return QByteArray::fromHex(line.sliced(line.indexOf('=') + 1).replace(':', ""));
}

} // namespace test_certificate
