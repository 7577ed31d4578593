#pragma once

#include <QtGlobal>
#include <exception>
#include <qcoro/qcorotask.h>

// Awaits an operation and writes its failure once to the log before passing it
// on. Most operations are started and dropped, and a dropped task loses its
// exception silently, so every operation reports its own failure here.
template <typename T> QCoro::Task<T> loggingFailure(const char* operation, QCoro::Task<T> task) {
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        qWarning("%s failed: %s", operation, error.what());
        throw;
    }
}
