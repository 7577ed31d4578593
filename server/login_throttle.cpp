#include "login_throttle.h"

#include <algorithm>

namespace {

// Past this many names or addresses with failures, those whose failures have all expired are
// dropped, so that guessing random names cannot grow the tables without end.
constexpr qsizetype sweepAbove = 4096;

} // namespace

qint64 LoginThrottle::heldFor(const Table& table, const QString& key, qint64 now) {
    const auto found = table.constFind(key);
    return found == table.cend() ? 0 : std::max<qint64>(0, found->heldUntil - now);
}

qint64 LoginThrottle::heldFor(const QString& name, const QString& address, qint64 now) const {
    return std::max(heldFor(m_names, name, now), heldFor(m_addresses, address, now));
}

bool LoginThrottle::recordFailure(const QString& name, const QString& address, qint64 now) {
    const bool nameHeld = count(m_names, name, m_limits.perName, now);
    const bool addressHeld = count(m_addresses, address, m_limits.perAddress, now);
    return nameHeld || addressHeld;
}

bool LoginThrottle::count(Table& table, const QString& key, int limit, qint64 now) {
    if (table.size() > sweepAbove)
        forgetExpired(table, now);
    Failures& failures = table[key];
    failures.times.removeIf([&](qint64 at) { return at <= now - m_limits.windowMs; });
    failures.times.append(now);
    if (failures.times.size() < limit || failures.heldUntil > now)
        return false;
    failures.heldUntil = now + m_limits.holdMs;
    failures.times.clear();
    return true;
}

void LoginThrottle::forgetExpired(Table& table, qint64 now) {
    table.removeIf([&](const Table::iterator& entry) {
        return entry->heldUntil <= now &&
               (entry->times.isEmpty() || entry->times.constLast() <= now - m_limits.windowMs);
    });
}
