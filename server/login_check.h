#pragma once

// The slow half of a login, Argon2id against the stored hash or a bind to the school's directory,
// run on a worker of a pool bounded to the cores, so that a server thread goes on answering
// logged-in clients meanwhile.

#include "directory_login.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <functional>

// What the gate found of a login on its server thread, for the worker: nothing of the database or
// of the shared memory is touched there.
struct LoginAttempt {
    QString name;
    QString password;
    QString address;
    QByteArray digest; // of the header, under which the login is remembered once it matches
    QByteArray hash;   // the account's; empty for a name no account has
    QString role;      // the account's
    // No account has the name, and the directory is asked instead.
    bool inDirectory = false;
};

struct LoginCheck {
    enum class Outcome { Matches, Refused, DirectoryDown };
    Outcome outcome = Outcome::Refused;
    QString role;   // of Matches: the account's, or the one the directory's groups give
    QString detail; // of DirectoryDown: why, for the log
};

// An unknown name is checked against the decoy hash, so that it costs what a known one costs.
LoginCheck checkLogin(const LoginAttempt& attempt, const DirectoryOptions& directory);

// The workers of one server process, shared by its threads.
class LoginWorkers final {
    Q_DISABLE_COPY_MOVE(LoginWorkers)

public:
    // One worker a core: each hash takes a core for its time and 19 MiB.
    LoginWorkers();
    // Waits for the checks under way.
    ~LoginWorkers();

    // Runs work on a worker, at a lower priority than the server's threads.
    void start(std::function<void()> work);

private:
    QThreadPool m_pool;
};
