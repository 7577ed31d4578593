#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

class ConnectionLine;
class QTimer;
class Screen;

// The fetch of a list screen, told on its connection line: what failed and why, a login asked
// for on 401, F5 to fetch again, and after a failure a fetch again by itself, a second later at
// first and then less often, every 30 s at most, until the server answers. The list shown, or
// the loading text, stays beneath the line.
class ListFetch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ListFetch)

public:
    ListFetch(Screen* screen, ConnectionLine* line, std::function<QCoro::Task<>()> fetch);
    ~ListFetch() override;

    // Fetches now, and waits a second again before the next retry.
    void fetchNow();

    static constexpr std::chrono::milliseconds firstRetry{1000};
    static constexpr std::chrono::milliseconds longestRetry{30000};

private:
    QCoro::Task<> run(quint64 round);
    void retryLater(std::exception_ptr failure);

    QPointer<Screen> m_screen;
    ConnectionLine* m_line = nullptr;
    std::function<QCoro::Task<>()> m_fetch;
    QTimer* m_retry = nullptr;
    std::chrono::milliseconds m_delay = firstRetry;
    quint64 m_round = 0; // a newer fetch's answer is the one the line shows
};
