#pragma once

#include <QHash>
#include <QList>
#include <QString>

// How many failed logins a name or an address may have within a window before it is held back.
struct ThrottleLimits {
    int perName = 5;
    int perAddress = 20;
    qint64 windowMs = 15 * 60 * 1000;
    qint64 holdMs = 10 * 60 * 1000;
};

// Failed logins counted in memory, by account name and by client address, on a clock that the
// caller gives in milliseconds (monotonic). Once either has had its number of failures within the
// window, both its tries and its right password are refused until the hold ends.
class LoginThrottle final {
public:
    explicit LoginThrottle(ThrottleLimits limits = {})
        : m_limits(limits) {}

    // Milliseconds until this name from this address may try again; 0: it may now.
    qint64 heldFor(const QString& name, const QString& address, qint64 now) const;
    // Counts a failure; true when it starts a hold of the name or the address.
    bool recordFailure(const QString& name, const QString& address, qint64 now);
    // A right password clears the name's failures (not the address's, which may be guessing
    // several names).
    void recordSuccess(const QString& name) { m_names.remove(name); }

    const ThrottleLimits& limits() const { return m_limits; }

private:
    struct Failures {
        QList<qint64> times; // within the window, oldest first
        qint64 heldUntil = 0;
    };
    using Table = QHash<QString, Failures>;

    static qint64 heldFor(const Table& table, const QString& key, qint64 now);
    bool count(Table& table, const QString& key, int limit, qint64 now);
    void forgetExpired(Table& table, qint64 now);

    ThrottleLimits m_limits;
    Table m_names;
    Table m_addresses;
};
