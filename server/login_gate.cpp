/*
 * Decides whether a request may be served, in two steps with the slow password check between them.
 * check() settles what it can from the policy, the throttle and the remembered digests, and
 * otherwise fills an attempt; conclude() takes the finding for that attempt, counts it in the
 * throttle and remembers a match. Both hold the lock of the shared Memory while they use the
 * throttle or the remembered digests, and neither asks the database under it.
 */
#include "login_gate.h"

#include "access_rules.h"
#include "basic_credentials.h"
#include "client_address.h"
#include "log_text.h"
#include "storage.h"

#include <QHttpServerRequest>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

// An account added while the server runs closes it within this time.
constexpr qint64 openRecheckMs = 1000;
// Past this many remembered credentials the expired ones are dropped.
constexpr qsizetype sweepAbove = 1024;

} // namespace

// digestKey is only sized here, and its bytes stay undefined until randombytes_buf() fills them
// below.
LoginGate::Memory::Memory(const ThrottleLimits& limits)
    : throttle(limits)
    , digestKey(crypto_generichash_KEYBYTES, Qt::Uninitialized) {
    clock.start();
    // Has to come before the random bytes are drawn. A positive result means that libsodium was
    // started earlier, so only a negative one ends the process.
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
    randombytes_buf(digestKey.data(), size_t(digestKey.size()));
}

// m_policy takes a copy, since policy.throttle is still read further down. A memory that is passed
// in brings its own limits, and policy.throttle then serves just the log line in conclude(), so
// both are to be built from the same numbers.
LoginGate::LoginGate(Storage& storage, LoginPolicy policy, Log log, std::shared_ptr<Memory> memory)
    : m_storage(storage)
    , m_policy(policy)
    , m_log(std::move(log))
    , m_memory(memory ? std::move(memory) : std::make_shared<Memory>(policy.throttle)) {}

// Hashes the raw header, not the parsed name and password: the same credentials spelled
// differently, such as "basic" for "Basic", get a digest of their own and are verified once more.
QByteArray LoginGate::digestOf(const QByteArray& header) const {
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), size_t(digest.size()),
                       reinterpret_cast<const unsigned char*>(header.constData()),
                       size_t(header.size()),
                       reinterpret_cast<const unsigned char*>(m_memory->digestKey.constData()),
                       size_t(m_memory->digestKey.size()));
    return digest;
}

QString LoginGate::addressOf(const QHttpServerRequest& request) const {
    return clientAddress(request, m_policy.trustedProxies);
}

// False means either closed or unknown. *failed tells them apart and is set but not cleared here,
// so the caller starts it at false.
bool LoginGate::openNow(bool* failed) {
    if (!m_policy.openWithoutAccounts)
        return false;
    const qint64 now = m_memory->clock.elapsed();
    // Only "open" is answered from memory. After a lookup at 5000 ms, a call at 5900 returns true
    // at once and one at 6000 asks the database again.
    if (m_openCheckedAt >= 0 && now - m_openCheckedAt < openRecheckMs)
        return true;
    const std::optional<qint64> accounts = m_storage.accountCount();
    if (!accounts) {
        *failed = true;
        return false;
    }
    // -1 stands for no usable answer, so once an account exists the next call counts again.
    m_openCheckedAt = *accounts == 0 ? now : -1;
    return *accounts == 0;
}

LoginGate::Verdict LoginGate::check(const QHttpServerRequest& request, LoginAttempt* attempt) {
    using Outcome = Verdict::Outcome;
    const QByteArray header = request.value("Authorization"_ba);
    bool failed = false;
    if (header.isEmpty()) {
        const bool open = openNow(&failed);
        if (failed)
            return {Outcome::StorageFailed};
        return open ? Verdict{Outcome::Allowed, u"anonymous"_s, adminRole}
                    : Verdict{Outcome::Unauthorized};
    }
    // Placed after the case without a header, so an open server still serves anonymous requests
    // under this policy, and before the parsing, so that no password is decoded.
    if (m_policy.refusePlainCredentials)
        return {Outcome::PlainLogin};
    // A malformed header is refused without counting as a failure, as there is no name to count it
    // for.
    const std::optional<BasicCredentials> credentials = parseBasicAuthorization(header);
    if (!credentials)
        return {Outcome::Unauthorized};
    const QString address = addressOf(request);
    const QByteArray digest = digestOf(header);
    {
        // The hashing runs outside the lock, so one thread's login never waits for another's.
        const std::lock_guard lock(m_memory->lock);
        const qint64 now = m_memory->clock.elapsed();
        // The hold is looked at before the remembered digests, so credentials verified earlier
        // wait it out as well.
        if (const qint64 held = m_memory->throttle.heldFor(credentials->name, address, now);
            held > 0) {
            m_log(u"login held back: %1 from %2, too many failures"_s.arg(
                quotedForLog(credentials->name), logValue(address)));
            // Rounded up, so that the client is not told to come back too early: 1 ms gives 1
            // second, 1500 ms give 2.
            return {Outcome::Throttled, {}, {}, int((held + 999) / 1000)};
        }
        // A hit does not prolong the entry. An expired one is left in place and falls through to a
        // new check, whose success overwrites it.
        if (const auto found = m_memory->verified.constFind(digest);
            found != m_memory->verified.cend() && found->until > now)
            return {Outcome::Allowed, found->name, found->role};
    }
    QString role;
    // No value means the database failed, an empty one that it has no such account. A held name
    // has returned before this read.
    const std::optional<QByteArray> hash = m_storage.passwordHash(credentials->name, &role);
    if (!hash)
        return {Outcome::StorageFailed};
    if (hash->isEmpty()) {
        // Credentials sent to a server that has no account yet are no reason to refuse it.
        const bool open = openNow(&failed);
        if (failed)
            return {Outcome::StorageFailed};
        if (open)
            return {Outcome::Allowed, u"anonymous"_s, adminRole};
    }
    *attempt = {credentials->name,
                credentials->password,
                address,
                digest,
                *hash,
                role,
                hash->isEmpty() && m_policy.directory.enabled()};
    return {Outcome::Check};
}

LoginGate::Verdict LoginGate::conclude(const LoginAttempt& attempt, LoginCheck found) {
    using Outcome = Verdict::Outcome;
    const QString& name = attempt.name;
    const QString& address = attempt.address;
    if (found.outcome == LoginCheck::Outcome::DirectoryDown) {
        // Nobody is let in, and nobody's tries are counted, while the directory cannot tell.
        m_log(u"login not checked: %1 from %2, the directory is unavailable: %3"_s.arg(
            quotedForLog(name), logValue(address), logValue(found.detail)));
        return {Outcome::DirectoryDown};
    }
    // The log function is called under this lock, here and in check(), so one that took the lock
    // again would deadlock.
    const std::lock_guard lock(m_memory->lock);
    // Read anew, because the check on the worker took time: the window and the hold count from its
    // end.
    const qint64 now = m_memory->clock.elapsed();
    if (found.outcome == LoginCheck::Outcome::Matches) {
        m_memory->throttle.recordSuccess(name, address);
        remember(attempt.digest, name, found.role);
        m_log(u"login: %1 from %2"_s.arg(quotedForLog(name), logValue(address)));
        return {Outcome::Allowed, name, found.role};
    }
    // inDirectory is asked first, since such an attempt has an empty hash too.
    const QString why = attempt.inDirectory      ? u"refused by the directory"_s
                        : attempt.hash.isEmpty() ? u"no such account"_s
                                                 : u"wrong password"_s;
    m_log(u"login failed: %1 from %2, %3"_s.arg(quotedForLog(name), logValue(address), why));
    // True just for the failure that starts a hold, so a hold is logged once.
    if (m_memory->throttle.recordFailure(name, address, now))
        m_log(u"logins of %1 or from %2 held back for %3 s: too many failures within %4 s"_s.arg(
            quotedForLog(name), logValue(address), QString::number(m_policy.throttle.holdMs / 1000),
            QString::number(m_policy.throttle.windowMs / 1000)));
    return {Outcome::Unauthorized};
}

// Under the memory's lock.
void LoginGate::remember(const QByteArray& digest, const QString& name, const QString& role) {
    const qint64 now = m_memory->clock.elapsed();
    QHash<QByteArray, Remembered>& verified = m_memory->verified;
    // Drops expired entries alone, so the table can stay above the mark while its entries are
    // still valid.
    if (verified.size() > sweepAbove)
        verified.removeIf([now](const auto& entry) { return entry->until <= now; });
    verified.insert(digest, {name, role, now + m_policy.verifiedForMs});
}
