// Who owns a test: Storage's statements on the owner of the tests table.
#include "storage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

QByteArray ownerJson(const QString& owner) {
    return QJsonDocument(QJsonObject{{u"owner"_s, owner}}).toJson(QJsonDocument::Compact);
}

} // namespace

// A value that is empty covers both a test without an owner and an unknown test; only a failure of
// every try gives nothing.
std::optional<QString> Storage::testOwner(const QString& tableName) {
    std::optional<QString> owner;
    withRetries([&] {
        QSqlQuery* query = statement(u"SELECT owner FROM tests WHERE table_name = ?"_s);
        if (!run(query, {tableName}))
            return false;
        owner = query->next() ? query->value(0).toString() : QString();
        query->finish();
        return true;
    });
    return owner;
}

// The owner is read before it is replaced, which both tells whether the test exists and supplies
// the history's before. Setting the owner a test already has still counts as a change and adds an
// entry.
Storage::Change Storage::setTestOwner(const QString& tableName, const QString& owner,
                                      const Actor& by) {
    return inTransaction([&] {
        QSqlQuery* before = statement(u"SELECT owner FROM tests WHERE table_name = ?"_s);
        if (!run(before, {tableName}))
            return Change::Failed;
        if (!before->next())
            return Change::NoSuchTest;
        const QString previous = before->value(0).toString();
        // The old owner is copied out first, as the row can no longer be read once the statement
        // is finished.
        before->finish();
        // The owner is in no list answer, so no revision goes up.
        if (!run(u"UPDATE tests SET owner = ? WHERE table_name = ?"_s, {owner, tableName}))
            return Change::Failed;
        // A failed history entry fails the change, so a new owner is not kept without its record.
        return appendHistory(by, u"set owner"_s, tableName, ownerJson(previous), ownerJson(owner))
                   ? Change::Done
                   : Change::Failed;
    });
}
