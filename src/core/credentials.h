#pragma once

#include "server_address.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Logins: the HTTP Basic value of a name and password, and passwords kept in the desktop's
// keyring (Secret Service or KWallet, through QtKeychain) and nowhere else. Where there is no
// keyring nothing is written, and every start asks again.
QByteArray basicLoginValue(const QString& name, const QString& password);

// Whether the desktop has a keyring to hold passwords.
QCoro::Task<bool> keyringAvailable();
// The password kept for that name on that server; none when none is kept or there is no keyring.
QCoro::Task<std::optional<QString>> keptPassword(ServerAddress server, QString name);
// False when it could not be kept (no keyring, or the keyring refused).
QCoro::Task<bool> keepPassword(ServerAddress server, QString name, QString password);
QCoro::Task<> forgetPassword(ServerAddress server, QString name);
