#pragma once

// Logins against a school's directory (OpenLDAP, Samba AD, FreeIPA): a simple bind as the user,
// whose DN is made from a template and the name, and roles from membership of two groups.

#include <QString>
#include <QStringView>

struct DirectoryOptions {
    QString url; // ldap://HOST:PORT or ldaps://HOST:PORT; empty: no directory
    bool startTls = false;
    // "uid=%s,ou=people,dc=school,dc=test": %s stands for the name, escaped as a DN value.
    QString userDnTemplate;
    // Groups whose member attribute lists the user's DN (groupOfNames); empty: none.
    QString viewerGroup;
    QString adminGroup;

    bool enabled() const { return !url.isEmpty(); }
};

struct DirectoryVerdict {
    enum class Outcome { Accepted, Rejected, Unavailable };
    Outcome outcome = Outcome::Unavailable;
    QString role;   // of Accepted
    QString detail; // of Unavailable: the library's reason, for the log
};

// A value as it may stand in a DN (RFC 4514): the characters a DN gives a meaning to, a leading
// "#" or space, a trailing space, NUL and the other control characters escaped with a backslash.
QString escapedDnValue(QStringView value);
// The template with its %s replaced by the escaped name; empty when the result is not a DN of as
// many parts as the template's, which escaping should never let happen.
QString userDn(const QString& dnTemplate, const QString& name);

// Binds as the user and reads the groups; blocks for up to a few seconds, so it runs on a login
// worker. An empty password is always rejected: a directory takes it as an anonymous bind.
DirectoryVerdict checkDirectoryLogin(const DirectoryOptions& options, const QString& name,
                                     const QString& password);
