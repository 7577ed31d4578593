#include "login_check.h"

#include "password_hash.h"

#include <QThread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The niceness of a worker's thread: a core the server's threads want goes to them first.
constexpr int workerNiceness = 10;

} // namespace

LoginCheck checkLogin(const LoginAttempt& attempt, const DirectoryOptions& directory) {
    using Outcome = LoginCheck::Outcome;
    if (attempt.inDirectory) {
        const DirectoryVerdict verdict =
            checkDirectoryLogin(directory, attempt.name, attempt.password);
        switch (verdict.outcome) {
        case DirectoryVerdict::Outcome::Accepted:
            return {Outcome::Matches, verdict.role};
        case DirectoryVerdict::Outcome::Rejected:
            return {Outcome::Refused};
        case DirectoryVerdict::Outcome::Unavailable:
            break;
        }
        return {Outcome::DirectoryDown, {}, verdict.detail};
    }
    const bool known = !attempt.hash.isEmpty();
    const bool matches = passwordMatches(known ? attempt.hash : decoyHash(), attempt.password);
    return matches && known ? LoginCheck{Outcome::Matches, attempt.role} : LoginCheck{};
}

LoginWorkers::LoginWorkers() {
    m_pool.setMaxThreadCount(QThread::idealThreadCount());
    m_pool.setObjectName(QStringLiteral("login workers"));
}

LoginWorkers::~LoginWorkers() {
    m_pool.waitForDone();
}

void LoginWorkers::start(std::function<void()> work) {
    m_pool.start([work = std::move(work)] {
        // On Linux a thread has a niceness of its own; setting it again is a cheap call.
        ::setpriority(PRIO_PROCESS, ::gettid(), workerNiceness);
        work();
    });
}
