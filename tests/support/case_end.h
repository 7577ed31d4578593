#pragma once

#include "event_wait.h"

#include <QString>
#include <QStringList>
#include <QTest>

// A case ends only once what it started has ended: the client's operations (the follow-up
// fetches and the pauses before broadcasts included) and the server's exchanges. Otherwise a
// failure line of this case is written in the next one, and an answer cut off as the server
// goes is taken for that case's fault. Waits for both with room for a loaded machine under the
// sanitizers, and gives what is still under way then, or nothing.
struct NoServer {
    QStringList openExchanges() const { return {}; }
};

template <typename Logic, typename Server = NoServer>
QString leftUnderWay(const Logic* logic, const Server* server = nullptr,
                     int timeoutMs = eventWaitMs) {
    // The pauses of an AppLogic a case has already destroyed count too.
    const auto operations = [logic] {
        return (logic ? logic->operationsUnderWay() : 0) + Logic::pausesPending();
    };
    const auto exchanges = [server] { return server ? server->openExchanges() : QStringList(); };
    if (QTest::qWaitFor([&] { return operations() == 0 && exchanges().isEmpty(); }, timeoutMs))
        return {};
    QStringList left = exchanges();
    if (operations() > 0)
        left.prepend(QStringLiteral("%1 operations of the client").arg(operations()));
    return left.join(QStringLiteral(", "));
}

// In a fixture's cleanup(): fails the case naming what it left under way (`...`: the client's
// logic, and the server when it counts its exchanges).
#define VERIFY_CASE_ENDED(...)                                                                     \
    do {                                                                                           \
        const QString left = leftUnderWay(__VA_ARGS__);                                            \
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left under way: ") + left));           \
    } while (false)
