/*
 * Carries out one account command and turns its outcome into a printed line and an exit status.
 * Each change goes through one Storage call whose Change value report() puts into words, while the
 * list has its own path because it has rows to print. Where a password is needed, it is read and
 * hashed before the storage is touched, so a failure there leaves the accounts as they were.
 */
#include "account_commands.h"

#include "command_line.h"
#include "console.h"
#include "password_hash.h"
#include "password_input.h"
#include "storage.h"

using namespace Qt::StringLiterals;

namespace {

using Mode = ServerOptions::Mode;

// The caller has already made the change; done is only the text for success, built either way and
// printed for Change::Done alone.
int report(Storage::Change change, const Storage& storage, const QString& name,
           const QString& done) {
    switch (change) {
    case Storage::Change::Done:
        printLine(stdout, done);
        return 0;
    case Storage::Change::Exists:
        return refuse(u"an account named \"%1\" exists; nothing changed"_s.arg(name));
    case Storage::Change::NoSuchAccount:
        return refuse(u"no account named \"%1\"; nothing changed"_s.arg(name));
    case Storage::Change::NoSuchTest: // told by the caller, which knows the test
    case Storage::Change::Failed:
        break;
    }
    return refuse(u"storing the account failed: %1; nothing changed"_s.arg(storage.lastError()));
}

// An empty list prints nothing and still returns 0; only a failed read is refused. The role stands
// before the tab because it comes from a fixed set of words, while a name may hold spaces.
int listAccounts(Storage& storage) {
    const std::optional<QList<Account>> accounts = storage.accounts();
    if (!accounts)
        return refuse(u"reading the accounts failed: "_s + storage.lastError());
    for (const Account& account : *accounts)
        printLine(stdout, account.role + u'\t' + account.name);
    return 0;
}

} // namespace

// The modes are tested one by one and whatever is left ends as a password change, so the caller
// may pass only the six modes handled here.
int runAccountCommand(Storage& storage, const ServerOptions& options) {
    if (options.mode == Mode::ListUsers)
        return listAccounts(storage);
    const QString name = normalizedCredential(options.userName);
    if (options.mode == Mode::RemoveUser)
        return report(storage.removeAccount(name), storage, name,
                      u"removed the account \"%1\""_s.arg(name));
    if (options.mode == Mode::SetRole)
        return report(storage.setAccountRole(name, options.role), storage, name,
                      u"\"%1\" is now a %2"_s.arg(name, options.role));
    if (options.mode == Mode::SetOwner) {
        const Storage::Change change = storage.setTestOwner(options.tableName, name);
        // Told here because report() knows the account's name but not the test's.
        if (change == Storage::Change::NoSuchTest)
            return refuse(u"no test \"%1\"; nothing changed"_s.arg(options.tableName));
        return report(change, storage, name,
                      u"the test \"%1\" now belongs to \"%2\""_s.arg(options.tableName, name));
    }

    QString error;
    const std::optional<QString> password = readNewPassword(options.passwordFromStdin, &error);
    if (!password)
        return refuse(error);
    const std::optional<QByteArray> hash = hashPassword(*password);
    if (!hash)
        return refuse(u"cannot hash the password (out of memory?); nothing changed"_s);
    if (options.mode == Mode::AddUser)
        return report(storage.addAccount({name, options.role}, *hash), storage, name,
                      u"added the %1 \"%2\""_s.arg(options.role, name));
    return report(storage.setPasswordHash(name, *hash), storage, name,
                  u"changed the password of \"%1\""_s.arg(name));
}
