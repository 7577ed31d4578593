// The accounts that may log in: Storage's statements on the accounts table.
#include "storage.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

Storage::Change Storage::addAccount(const Account& account, const QByteArray& passwordHash) {
    return inTransaction([&] {
        QSqlQuery* insert = statement(
            uR"(INSERT INTO accounts (name, role, password_hash) VALUES (?, ?, ?)
                ON CONFLICT (name) DO NOTHING)"_s);
        if (!run(insert, {account.name, account.role, QString::fromLatin1(passwordHash)}))
            return Change::Failed;
        return insert->numRowsAffected() == 0 ? Change::Exists : Change::Done;
    });
}

Storage::Change Storage::removeAccount(const QString& name) {
    return inTransaction([&] {
        QSqlQuery* remove = statement(u"DELETE FROM accounts WHERE name = ?"_s);
        if (!run(remove, {name}))
            return Change::Failed;
        return remove->numRowsAffected() == 0 ? Change::NoSuchAccount : Change::Done;
    });
}

Storage::Change Storage::setPasswordHash(const QString& name, const QByteArray& passwordHash) {
    return inTransaction([&] {
        QSqlQuery* update = statement(u"UPDATE accounts SET password_hash = ? WHERE name = ?"_s);
        if (!run(update, {QString::fromLatin1(passwordHash), name}))
            return Change::Failed;
        return update->numRowsAffected() == 0 ? Change::NoSuchAccount : Change::Done;
    });
}

std::optional<QList<Account>> Storage::accounts() {
    std::optional<QList<Account>> found;
    withRetries([&] {
        QSqlQuery* query = statement(u"SELECT name, role FROM accounts ORDER BY id"_s);
        if (!run(query))
            return false;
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

std::optional<QByteArray> Storage::passwordHash(const QString& name) {
    std::optional<QByteArray> hash;
    withRetries([&] {
        QSqlQuery* query = statement(u"SELECT password_hash FROM accounts WHERE name = ?"_s);
        if (!run(query, {name}))
            return false;
        hash = query->next() ? query->value(0).toString().toLatin1() : QByteArray();
        query->finish();
        return true;
    });
    return hash;
}
