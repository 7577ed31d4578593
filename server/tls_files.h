#pragma once

#include <QSslConfiguration>
#include <QString>
#include <optional>

// The server's side of TLS from a PEM certificate (its chain may follow) and a PEM private key
// without a passphrase: TLS 1.2 and 1.3 only. Nothing and *error when a file cannot be read, is
// not PEM, or the key is not the certificate's.
std::optional<QSslConfiguration> loadTlsFiles(const QString& certificateFile,
                                              const QString& keyFile, QString* error);
