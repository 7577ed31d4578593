#pragma once

#include <QScopeGuard>
#include <memory>
#include <qcoro/qcorotask.h>

// Awaits an operation while it counts in `underWay`, however it ends. The count is shared, so an
// operation that outlives the object which started it lowers it safely all the same.
template <typename T> QCoro::Task<T> counted(std::shared_ptr<int> underWay, QCoro::Task<T> task) {
    ++*underWay;
    const auto done = qScopeGuard([underWay] { --*underWay; });
    co_return co_await std::move(task);
}
