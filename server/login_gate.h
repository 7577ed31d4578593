#pragma once

#include "login_check.h"
#include "login_throttle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class QHttpServerRequest;
class Storage;

// Who may be served. Without any account the server is open where its owner chose so (loopback, or
// --allow-anonymous); once one exists every request needs HTTP Basic credentials of an account.
struct LoginPolicy {
    // Serve requests without credentials while the database holds no account.
    bool openWithoutAccounts = true;
    // Refuse every request with credentials, which plain HTTP would carry across the network in
    // the clear.
    bool refusePlainCredentials = false;
    ThrottleLimits throttle;
    // How long credentials once verified are taken without hashing them again.
    qint64 verifiedForMs = 2 * 60 * 1000;
    // Proxies in front of the server whose X-Forwarded-For names the client (client_address).
    QList<QHostAddress> trustedProxies;
    // Where names the database does not hold are checked; not enabled: nowhere.
    DirectoryOptions directory;
};

// Decides, before a route reads or changes anything, whether a request may go on. Argon2id is paid
// once per credentials and few minutes: a verified header is remembered by a keyed digest of it, so
// the password itself is kept nowhere. The hash itself is left to the caller (checkLogin, on a
// worker), whose finding the gate then concludes.
class LoginGate final {
public:
    using Log = std::function<void(const QString& line)>;

    struct Verdict {
        // Check: the credentials are to be checked by checkLogin, then concluded.
        enum class Outcome {
            Allowed,
            Unauthorized,
            Throttled,
            PlainLogin,
            StorageFailed,
            DirectoryDown,
            Check,
        };
        Outcome outcome = Outcome::Unauthorized;
        QString account;           // of Allowed: the account's name, or "anonymous"
        QString role;              // of Allowed: the account's at login, admin for anonymous
        int retryAfterSeconds = 0; // of Throttled
    };

    struct Remembered {
        QString name;
        QString role;
        qint64 until = 0;
    };
    // What the gates of every thread share, so that a guesser who spreads tries over connections
    // meets one count, and credentials verified on one thread are not hashed again on another.
    // The clock and the key are set once, before any thread reads them.
    struct Memory {
        explicit Memory(const ThrottleLimits& limits);
        std::mutex lock;
        LoginThrottle throttle;
        QHash<QByteArray, Remembered> verified;
        QElapsedTimer clock;
        QByteArray digestKey;
    };

    // Without memory given, the gate has one of its own.
    LoginGate(Storage& storage, LoginPolicy policy, Log log, std::shared_ptr<Memory> memory = {});

    // Of Check, *attempt holds what checkLogin needs.
    Verdict check(const QHttpServerRequest& request, LoginAttempt* attempt);
    // Counts what checkLogin found of the attempt: a login, or a failure towards a hold.
    Verdict conclude(const LoginAttempt& attempt, LoginCheck found);
    // Where checkLogin asks of the names the database does not hold.
    const DirectoryOptions& directory() const { return m_policy.directory; }
    // Whom the request is from, looking through a trusted proxy.
    QString addressOf(const QHttpServerRequest& request) const;

private:
    bool openNow(bool* failed);
    QByteArray digestOf(const QByteArray& header) const;
    void remember(const QByteArray& digest, const QString& name, const QString& role);

    Storage& m_storage;
    LoginPolicy m_policy;
    Log m_log;
    std::shared_ptr<Memory> m_memory;
    // "No account exists" is looked up at most this often, since every anonymous read asks.
    qint64 m_openCheckedAt = -1;
};
