#pragma once

#include <QTest>

// How long a test waits for an event: room for a loaded two-core machine under the sanitizers.
// A wait takes this long only when its event never comes, and then the case fails saying so.
inline constexpr int eventWaitMs = 30000;

// For a fixture's helper that cannot fail the case itself: waits for `happened` and, when it does
// not come, writes `what` did not happen, so that the case's failure names the event.
template <typename Condition> [[nodiscard]] bool waitedFor(const char* what, Condition happened) {
    if (QTest::qWaitFor(happened, eventWaitMs))
        return true;
    qWarning("not within %d ms: %s", eventWaitMs, what);
    return false;
}
