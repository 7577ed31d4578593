#pragma once

#include <QString>

// The security log: logins, their failures and lockouts, and the command line's changes of
// accounts, owners, restores and backups, one line each with the account and the address. It goes
// to syslog's authpriv facility, kept apart from the request log and rotated by the journal
// ("journalctl SYSLOG_FACILITY=10 -t zachet-server").
void writeSecurityLine(const QString& line);

// Who runs a command on the server's own machine, as its security lines name them.
QString localUser();
