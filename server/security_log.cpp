/*
 * Writes lines to syslog and names the user the process runs as.
 */
#include "security_log.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

void writeSecurityLine(const QString& line) {
    // A static local's initializer runs once, even when several threads log their first line
    // together.
    static const bool opened = [] {
        ::openlog("zachet-server", LOG_PID, LOG_AUTHPRIV);
        return true;
    }();
    Q_UNUSED(opened);
    ::syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", line.toUtf8().constData());
}

QString localUser() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : u"uid %1"_s.arg(::getuid());
}
