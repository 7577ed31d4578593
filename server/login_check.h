#pragma once

// The slow half of a login, Argon2id against the stored hash, run on a worker of a pool bounded to
// the cores, so that a server thread goes on answering logged-in clients meanwhile.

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
};

enum class LoginCheck { Matches, Refused };

// An unknown name is checked against the decoy hash, so that it costs what a known one costs.
LoginCheck checkLogin(const LoginAttempt& attempt);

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
