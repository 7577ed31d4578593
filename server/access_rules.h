#pragma once

// Who may change what: a viewer reads and changes nothing; a teacher changes the tests they created
// and those without an owner (made before accounts, without one, or by an admin); an admin changes
// everything, as do the command line and a server without accounts.

#include <QString>
#include <QStringList>

inline const QString teacherRole = QStringLiteral("teacher");
inline const QString viewerRole = QStringLiteral("viewer");
inline const QString adminRole = QStringLiteral("admin");
// The roles an account may have, the default first.
inline const QStringList accountRoles = {teacherRole, viewerRole, adminRole};

enum class ChangeAccess { Allowed, ReadOnly, OtherTeachersTest };

// Whether an account of this role may change a test of this owner (empty: none, and for a test
// not yet created).
ChangeAccess changeAccess(const QString& role, const QString& account, const QString& owner);

// The owner a test created by this account is given: its creator when a teacher, none otherwise,
// so that a test an admin made for the school stays open to every teacher.
QString ownerOfNewTest(const QString& role, const QString& account);
