#pragma once

#include "event_wait.h"

#include <QString>
#include <QTest>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <type_traits>

// How a task ended, for tests that run one to its end in a nested event loop.
template <typename T> struct Settled {
    bool done = false;
    std::optional<T> value;
    QString error; // empty when the task succeeded
    bool failed() const { return done && !error.isEmpty(); }
    bool succeeded() const { return done && error.isEmpty(); }
};

struct Nothing {};

namespace detail {
template <typename T, typename Out>
QCoro::Task<> recordOutcome(QCoro::Task<T> task, std::shared_ptr<Settled<Out>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value = Nothing{};
        } else {
            out->value = co_await std::move(task);
        }
    } catch (const std::exception& error) {
        out->error = QString::fromUtf8(error.what());
    }
    out->done = true;
}
} // namespace detail

// Waits at most timeoutMs for the task, spinning the event loop meanwhile. The limit holds on a
// loaded machine under the sanitizers; a task still running then is named in the log, as the
// case then fails on an outcome that is neither success nor failure.
template <typename T, typename Out = std::conditional_t<std::is_void_v<T>, Nothing, T>>
Settled<Out> settle(QCoro::Task<T> task, int timeoutMs = eventWaitMs) {
    auto out = std::make_shared<Settled<Out>>();
    detail::recordOutcome(std::move(task), out);
    if (!QTest::qWaitFor([&] { return out->done; }, timeoutMs))
        qWarning("the task awaited did not end within %d ms", timeoutMs);
    return *out;
}
