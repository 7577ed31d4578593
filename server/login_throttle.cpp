/*
 * Counts failures in three tables and answers with the longest wait that they give.
 * recordFailure() feeds all three through count(), which can start a hold for a name at an address
 * or for an address, while the table of names yields the growing delay of slowedFor().
 * LoginThrottle has neither lock nor clock; SharedThrottle adds both and reads the clock under the
 * lock, so that times enter the lists in order.
 */
#include "login_throttle.h"

#include <algorithm>
#include <limits>

namespace {

// Past this many names or addresses with failures, those whose failures have all expired are
// dropped, so that guessing random names cannot grow the tables without end.
constexpr qsizetype sweepAbove = 4096;

// A name and an address in one key; no name holds a NUL.
QString pairKey(const QString& name, const QString& address) {
    // The separator keeps "ab" at "c" apart from "a" at "bc".
    return name + QChar(u'\0') + address;
}

} // namespace

qint64 LoginThrottle::heldFor(const Table& table, const QString& key, qint64 now) {
    const auto found = table.constFind(key);
    return found == table.cend() ? 0 : std::max<qint64>(0, found->heldUntil - now);
}

qint64 LoginThrottle::slowedFor(const QString& name, qint64 now) const {
    const auto found = m_names.constFind(name);
    if (found == m_names.cend())
        return 0;
    const QList<qint64>& times = found->times;
    // The list is pruned when a failure is counted, not here, so older times may still be in it.
    const qsizetype recent = std::count_if(times.cbegin(), times.cend(),
                                           [&](qint64 at) { return at > now - m_limits.windowMs; });
    if (recent < m_limits.perName)
        return 0;
    // With the default limits 5 failures give 1 s, 8 give 8 s, and 11 would give 64 s, cut to 60.
    // The cap of 20 keeps the shift from overflowing.
    const qsizetype doublings = std::min<qsizetype>(recent - m_limits.perName, 20);
    const qint64 wait = std::min(m_limits.slowFirstMs << doublings, m_limits.slowMaxMs);
    return std::max<qint64>(0, times.constLast() + wait - now);
}

qint64 LoginThrottle::heldFor(const QString& name, const QString& address, qint64 now) const {
    return std::max({heldFor(m_triesOfNameAtAddress, pairKey(name, address), now),
                     heldFor(m_addresses, address, now), slowedFor(name, now)});
}

bool LoginThrottle::recordFailure(const QString& name, const QString& address, qint64 now) {
    // The unreachable limit means that no hold starts and the times are not cleared, which
    // slowedFor() relies on.
    count(m_names, name, std::numeric_limits<int>::max(), now);
    // The slowing needs no more than the latest failures, however many addresses send them.
    if (QList<qint64>& times = m_names[name].times; times.size() > m_limits.perName + 32)
        times.removeFirst();
    // Both counts are taken before they are combined, as || would skip the second after a true
    // first.
    const bool nameHeld =
        count(m_triesOfNameAtAddress, pairKey(name, address), m_limits.perName, now);
    const bool addressHeld = count(m_addresses, address, m_limits.perAddress, now);
    return nameHeld || addressHeld;
}

void LoginThrottle::recordSuccess(const QString& name, const QString& address) {
    m_names.remove(name);
    m_triesOfNameAtAddress.remove(pairKey(name, address));
}

bool LoginThrottle::count(Table& table, const QString& key, int limit, qint64 now) {
    if (table.size() > sweepAbove)
        forgetExpired(table, now);
    Failures& failures = table[key];
    failures.times.removeIf([&](qint64 at) { return at <= now - m_limits.windowMs; });
    failures.times.append(now);
    // With a limit of 5 the fifth failure in the window starts the hold. One counted during a hold
    // does not lengthen it.
    if (failures.times.size() < limit || failures.heldUntil > now)
        return false;
    failures.heldUntil = now + m_limits.holdMs;
    failures.times.clear();
    return true;
}

void LoginThrottle::forgetExpired(Table& table, qint64 now) {
    table.removeIf([&](const Table::iterator& entry) {
        // The last time is the newest, so it speaks for the whole list.
        return entry->heldUntil <= now &&
               (entry->times.isEmpty() || entry->times.constLast() <= now - m_limits.windowMs);
    });
}

SharedThrottle::SharedThrottle(ThrottleLimits limits)
    : m_throttle(limits) {
    m_clock.start();
}

qint64 SharedThrottle::heldFor(const QString& name, const QString& address) {
    const std::lock_guard lock(m_lock);
    return m_throttle.heldFor(name, address, m_clock.elapsed());
}

bool SharedThrottle::recordFailure(const QString& name, const QString& address) {
    const std::lock_guard lock(m_lock);
    return m_throttle.recordFailure(name, address, m_clock.elapsed());
}
