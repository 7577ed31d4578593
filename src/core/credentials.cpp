// HTTP Basic values and the passwords in the keyring.
#include "credentials.h"

#include "keyring_calls.h"
#include "module_library.h"

using namespace Qt::StringLiterals;

namespace {

// A password is found again only under exactly this text, so a change to its form leaves passwords
// already kept out of reach.
QString keyOf(const ServerAddress& server, const QString& name) {
    return name + u" @ "_s + serverText(server);
}

// The keyring's module, opened at its first use; without it there is no keyring.
QCoro::Task<KeyringAnswer> useKeyring(KeyringWork work, QString key, QString text = {}) {
    // The lookup runs once per process and its result stays, a null one too: a module that was
    // missing at first use is not looked for again until restart.
    static const KeyringCall call = [] {
        const auto entry = reinterpret_cast<KeyringEntry>(moduleFunction(
            {ZACHET_KEYRING_MODULE_BESIDE, ZACHET_KEYRING_MODULE_BUILT}, keyringEntryName));
        return entry ? entry() : nullptr;
    }();
    if (!call)
        co_return KeyringAnswer{KeyringAnswer::Failed, {}, u"the keyring's module is missing"_s};
    co_return co_await call(work, std::move(key), std::move(text));
}

} // namespace

// For "anna" and "pw" the bytes of "anna:pw" give "Basic YW5uYTpwdw==". The name must hold no
// colon, as Basic login splits at the first one.
QByteArray basicLoginValue(const QString& name, const QString& password) {
    return "Basic " + (name + u':' + password).toUtf8().toBase64();
}

QCoro::Task<bool> keyringAvailable() {
    const KeyringAnswer answer = co_await useKeyring(KeyringWork::Read, u"keyring check"_s);
    // Finding nothing under the probe key still counts as a keyring, since only Failed means that
    // it could not answer.
    co_return answer.outcome != KeyringAnswer::Failed;
}

// The arguments are taken by value because the coroutine may go on after the caller's own are
// gone.
QCoro::Task<std::optional<QString>> keptPassword(ServerAddress server, QString name) {
    KeyringAnswer answer = co_await useKeyring(KeyringWork::Read, keyOf(server, name));
    if (answer.outcome == KeyringAnswer::Failed)
        qWarning("no password read from the keyring: %s", qPrintable(answer.problem));
    // Having no password kept is ordinary and gives none silently; only a failure is logged above.
    if (answer.outcome != KeyringAnswer::Done)
        co_return std::nullopt;
    co_return std::move(answer.text);
}

QCoro::Task<bool> keepPassword(ServerAddress server, QString name, QString password) {
    const KeyringAnswer answer =
        co_await useKeyring(KeyringWork::Write, keyOf(server, name), std::move(password));
    if (answer.outcome == KeyringAnswer::Failed)
        qWarning("the password was not kept in the keyring: %s", qPrintable(answer.problem));
    co_return answer.outcome == KeyringAnswer::Done;
}

QCoro::Task<> forgetPassword(ServerAddress server, QString name) {
    co_await useKeyring(KeyringWork::Forget, keyOf(server, name));
}
