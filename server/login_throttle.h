#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <mutex>
#include <QString>

// How many failed logins a name or an address may have within a window before it is held back.
struct ThrottleLimits {
    // Failures of one name from one address.
    int perName = 5;
    int perAddress = 20;
    qint64 windowMs = 15 * 60 * 1000;
    qint64 holdMs = 10 * 60 * 1000;
    // Past perName failures of a name from anywhere, each further try of it waits this long after
    // the last failure, twice as long after each further one, up to slowMaxMs.
    qint64 slowFirstMs = 1000;
    qint64 slowMaxMs = 60 * 1000;
};

// Failed logins counted in memory, on a clock that the caller gives in milliseconds (monotonic).
// A name that failed too often from an address is held back from that address, right password
// included, until the hold ends; so is an address that failed too often under any names. From
// other addresses the name is only slowed, so that a pupil guessing their teacher's password at
// one machine cannot lock the teacher out of every other.
class LoginThrottle final {
public:
    explicit LoginThrottle(ThrottleLimits limits = {})
        : m_limits(limits) {}

    // Milliseconds until this name from this address may try again; 0: it may now.
    qint64 heldFor(const QString& name, const QString& address, qint64 now) const;
    // Counts a failure; true when it starts a hold of the name at the address or of the address.
    bool recordFailure(const QString& name, const QString& address, qint64 now);
    // A right password clears the name's failures from that address and its slowing (not the
    // address's failures, which may be guessing several names, nor other addresses' holds).
    void recordSuccess(const QString& name, const QString& address);

    const ThrottleLimits& limits() const { return m_limits; }

private:
    struct Failures {
        QList<qint64> times; // within the window, oldest first
        qint64 heldUntil = 0;
    };
    using Table = QHash<QString, Failures>;

    static qint64 heldFor(const Table& table, const QString& key, qint64 now);
    qint64 slowedFor(const QString& name, qint64 now) const;
    bool count(Table& table, const QString& key, int limit, qint64 now);
    void forgetExpired(Table& table, qint64 now);

    ThrottleLimits m_limits;
    Table m_triesOfNameAtAddress;
    Table m_addresses;
    Table m_names; // never held: their failures within the window slow them
};

// A throttle that the threads of one server count into together, on one clock: a guesser who
// spreads tries over connections, which land on different threads, meets one count.
class SharedThrottle final {
    Q_DISABLE_COPY_MOVE(SharedThrottle)

public:
    explicit SharedThrottle(ThrottleLimits limits);

    qint64 heldFor(const QString& name, const QString& address);
    bool recordFailure(const QString& name, const QString& address);

private:
    std::mutex m_lock;
    LoginThrottle m_throttle;
    QElapsedTimer m_clock;
};
