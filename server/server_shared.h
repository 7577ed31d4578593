#pragma once

// What the threads of one server process hold in common, made once before they start.

#include "answer_cache.h"
#include "login_check.h"
#include "login_gate.h"
#include "login_throttle.h"

#include <atomic>
#include <memory>

class ConnectionCap;

// Its locks, and those of the parts it holds, are std::mutex, pthread's, which ThreadSanitizer sees
// through (scripts/tsan-server); Qt's are futexes inside a library built without it.
struct ServerShared {
    explicit ServerShared(const LoginPolicy& policy);
    Q_DISABLE_COPY_MOVE(ServerShared)

    // The sittings' timer runs in one thread only; the first to ask has it.
    bool claimExpiryTimer() { return !m_expiryClaimed.test_and_set(); }

    std::shared_ptr<LoginGate::Memory> logins;
    // The pupils' wrong codes, counted per address.
    SharedThrottle codeGuesses;
    AnswerCache answers;
    // Where the logins' hashes are checked, off the threads' event loops.
    LoginWorkers loginWorkers;
    // The cap over every thread's listener; none for a server of one listener, whose own cap
    // comes from its limits.
    std::shared_ptr<ConnectionCap> connections;

private:
    std::atomic_flag m_expiryClaimed = ATOMIC_FLAG_INIT;
};
