// The accounts that may log in: Storage's statements on the accounts table.
#include "storage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// An account as the history shows it: never its hash.
QByteArray accountJson(const Account& account) {
    return QJsonDocument(QJsonObject{{u"name"_s, account.name}, {u"role"_s, account.role}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

// The insert and its history entry share one transaction, so an account is never stored without
// the entry that tells of it. ON CONFLICT DO NOTHING turns a taken name into an insert of no rows
// instead of a failed statement, which PostgreSQL would answer by refusing everything else in the
// transaction.
Storage::Change Storage::addAccount(const Account& account, const QByteArray& passwordHash,
                                    const Actor& by) {
    return inTransaction([&] {
        QSqlQuery* insert =
            statement(uR"(INSERT INTO accounts (name, role, password_hash) VALUES (?, ?, ?)
                ON CONFLICT (name) DO NOTHING)"_s);
        // The hash is bound as Latin-1 text and passwordHash() turns it back with toLatin1(), so
        // the two conversions must stay a pair for the bytes to come back unchanged.
        if (!run(insert, {account.name, account.role, QString::fromLatin1(passwordHash)}))
            return Change::Failed;
        // No error and no row means the name was taken; the account already there keeps its role
        // and hash.
        if (insert->numRowsAffected() == 0)
            return Change::Exists;
        return appendHistory(by, u"add account"_s, {}, {}, accountJson(account)) ? Change::Done
                                                                                 : Change::Failed;
    });
}

// The role is read before the delete because the history entry needs it and the row is gone
// afterwards. Whether the account existed is decided by the delete's row count, not by the role.
Storage::Change Storage::removeAccount(const QString& name, const Actor& by) {
    return inTransaction([&] {
        const std::optional<QString> role = roleInTransaction(name);
        if (!role)
            return Change::Failed;
        QSqlQuery* remove = statement(u"DELETE FROM accounts WHERE name = ?"_s);
        if (!run(remove, {name}))
            return Change::Failed;
        if (remove->numRowsAffected() == 0)
            return Change::NoSuchAccount;
        return appendHistory(by, u"remove account"_s, {}, accountJson({name, *role}), {})
                   ? Change::Done
                   : Change::Failed;
    });
}

// Nothing means the statement failed, an empty string that no row has the name; callers must test
// for the first before they look at the second. It does no retries itself: a change gets them from
// its transaction, accountRole() from withRetries.
std::optional<QString> Storage::roleInTransaction(const QString& name) {
    QSqlQuery* query = statement(u"SELECT role FROM accounts WHERE name = ?"_s);
    if (!run(query, {name}))
        return std::nullopt;
    const QString role = query->next() ? query->value(0).toString() : QString();
    // The statement stays prepared for the next call, so its result is released here, after the
    // value has been taken from the row.
    query->finish();
    return role;
}

Storage::Change Storage::setPasswordHash(const QString& name, const QByteArray& passwordHash,
                                         const Actor& by) {
    return inTransaction([&] {
        // Read first, so that the history names the account's role rather than none.
        const std::optional<QString> role = roleInTransaction(name);
        if (!role)
            return Change::Failed;
        // An empty role stands for a missing account, so an account stored with an empty role
        // would be answered the same way.
        if (role->isEmpty())
            return Change::NoSuchAccount;
        QSqlQuery* update = statement(u"UPDATE accounts SET password_hash = ? WHERE name = ?"_s);
        if (!run(update, {QString::fromLatin1(passwordHash), name}))
            return Change::Failed;
        // The same JSON serves as before and after: the entry records that a password was set, by
        // whom and when, while the hash stays out of the history.
        const QByteArray account = accountJson({name, *role});
        return appendHistory(by, u"set password"_s, {}, account, account) ? Change::Done
                                                                          : Change::Failed;
    });
}

Storage::Change Storage::setAccountRole(const QString& name, const QString& role, const Actor& by) {
    return inTransaction([&] {
        const std::optional<QString> before = roleInTransaction(name);
        if (!before)
            return Change::Failed;
        if (before->isEmpty())
            return Change::NoSuchAccount;
        // The row was found above in this same transaction, so the update's row count is not
        // checked.
        if (!run(u"UPDATE accounts SET role = ? WHERE name = ?"_s, {role, name}))
            return Change::Failed;
        return appendHistory(by, u"set role"_s, {}, accountJson({name, *before}),
                             accountJson({name, role}))
                   ? Change::Done
                   : Change::Failed;
    });
}

std::optional<QList<Account>> Storage::accounts() {
    std::optional<QList<Account>> found;
    withRetries([&] {
        QSqlQuery* query = statement(u"SELECT name, role FROM accounts ORDER BY id"_s);
        if (!run(query))
            return false;
        // The list is local to one try, so a retry starts empty and cannot repeat rows; found is
        // set only once the reading is through, and stays without a value when every try fails.
        QList<Account> rows;
        while (query->next())
            rows.append({query->value(0).toString(), query->value(1).toString()});
        query->finish();
        found = std::move(rows);
        return true;
    });
    return found;
}

std::optional<qint64> Storage::accountCount() {
    return readNumber(u"SELECT count(*) FROM accounts"_s);
}

// Hash and role come from one row of one query, so they belong together even while another process
// changes the account. When every try fails the result is nothing and *role keeps what the caller
// had in it.
std::optional<QByteArray> Storage::passwordHash(const QString& name, QString* role) {
    std::optional<QByteArray> hash;
    withRetries([&] {
        QSqlQuery* query = statement(u"SELECT password_hash, role FROM accounts WHERE name = ?"_s);
        if (!run(query, {name}))
            return false;
        const bool found = query->next();
        hash = found ? query->value(0).toString().toLatin1() : QByteArray();
        if (role)
            *role = found ? query->value(1).toString() : QString();
        query->finish();
        return true;
    });
    return hash;
}

std::optional<QString> Storage::accountRole(const QString& name) {
    std::optional<QString> role;
    withRetries([&] {
        role = roleInTransaction(name);
        // An empty role counts as success here, so an unknown name is answered at once and only a
        // failed statement is tried again.
        return role.has_value();
    });
    return role;
}
