/*
 * Runs a list screen's fetch and repeats it after failures. F5, the retry timer and outside
 * callers all start run() with a new round number, and only the newest round reports to the
 * connection line. A failure arms the single-shot timer, whose timeout starts the next round.
 */
#include "list_fetch.h"

#include "connection_line.h"
#include "screen.h"
#include "screen_stack.h"

#include <QShortcut>
#include <QTimer>
#include <algorithm>

ListFetch::ListFetch(Screen* screen, ConnectionLine* line, std::function<QCoro::Task<>()> fetch)
    : QObject(screen)
    , m_screen(screen)
    , m_line(line)
    , m_fetch(std::move(fetch)) {
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    // Unlike fetchNow(), this keeps m_delay, so repeated failures go on lengthening the wait.
    connect(m_retry, &QTimer::timeout, this, [this] { run(++m_round); }); // reports on the line
    auto* f5 = new QShortcut(QKeySequence::Refresh, screen);
    connect(f5, &QShortcut::activated, this, &ListFetch::fetchNow);
    connect(line, &ConnectionLine::loginWanted, this, [this](const ServerCheck& check) {
        if (m_screen && m_screen->stack())
            Q_EMIT m_screen->stack()->loginWanted(check);
    });
}

ListFetch::~ListFetch() = default;

void ListFetch::fetchNow() {
    // A retry still pending would otherwise start a second round and supersede this one.
    m_retry->stop();
    m_delay = firstRetry;
    run(++m_round); // not awaited: the line tells how it went
}

QCoro::Task<> ListFetch::run(quint64 round) {
    const QPointer<ListFetch> self(this);
    std::exception_ptr failure;
    try {
        co_await m_fetch();
    } catch (const std::exception&) {
        failure = std::current_exception(); // AppLogic has logged it
    }
    // The object may be gone after the await, so self is tested before m_round is read.
    if (!self || round != self->m_round)
        co_return;
    if (!failure) {
        self->m_delay = firstRetry;
        self->m_line->fetchSucceeded();
        co_return;
    }
    self->m_line->fetchFailed(failure);
    self->retryLater(failure);
}

void ListFetch::retryLater(std::exception_ptr failure) {
    // A server that wants a login is asked again once the teacher has logged in, or with F5.
    const ServerState state = stateOfFailure(failure, false).state;
    if (state == ServerState::LoginNeeded || state == ServerState::LoginRefused)
        return;
    m_retry->start(m_delay);
    // Successive waits are 1, 2, 4, 8 and 16 s, then 30 s, as 32 is capped.
    m_delay = std::min(m_delay * 2, longestRetry);
}
