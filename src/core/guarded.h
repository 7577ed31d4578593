#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <qcoro/qcorotask.h>
#include <type_traits>

// The one way a coroutine of an object waits: `co_await whileAlive(this, task)` gives the task's
// result, or ends the coroutine with OwnerGone when the object was destroyed meanwhile (the
// application is ending), so nothing after the await touches it. OwnerGone passes through every
// coroutine above it and is never logged: it is no failure.
struct OwnerGone final : std::exception {
    const char* what() const noexcept override { return "its object is gone"; }
};

template <typename T> QCoro::Task<T> whileAlive(const QObject* owner, QCoro::Task<T> task) {
    const QPointer<const QObject> alive(owner);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        if (!alive)
            throw OwnerGone{};
    } else {
        T value = co_await std::move(task);
        if (!alive)
            throw OwnerGone{};
        co_return value;
    }
}
