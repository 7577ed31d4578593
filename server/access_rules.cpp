/*
 * Judges the role before the owner, so an owner counts for a teacher alone; the account that
 * ownerOfNewTest hands out is what changeAccess later compares.
 */
#include "access_rules.h"

ChangeAccess changeAccess(const QString& role, const QString& account, const QString& owner) {
    if (role == adminRole)
        return ChangeAccess::Allowed;
    if (role != teacherRole)
        return ChangeAccess::ReadOnly; // a viewer, or a role this server does not know
    return owner.isEmpty() || owner == account ? ChangeAccess::Allowed
                                               : ChangeAccess::OtherTeachersTest;
}

QString ownerOfNewTest(const QString& role, const QString& account) {
    return role == teacherRole ? account : QString();
}
