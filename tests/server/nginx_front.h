#pragma once

#include <QProcess>
#include <QString>
#include <memory>

class QTemporaryDir;

// A port on 127.0.0.1 that nothing listens on just now, or 0.
quint16 freePort();

// Debian's nginx as a child in the foreground, its pid, logs and temporary files in dir, serving
// the configuration of the README (tests/server/nginx/zachet.conf) with its three ports changed:
// nginx on port, the instances on first and second. Null with *error when it did not come up.
std::unique_ptr<QProcess> startNginx(const QTemporaryDir& dir, quint16 port, quint16 first,
                                     quint16 second, QString* error);
