#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The zachet-server executable as a child process of a test.
inline constexpr int processTimeoutMs = 20000;

struct Finished {
    int exitCode = -1; // -1: crashed or did not finish in time
    QString out;
    QString err;
};

// Runs the server to its end with these arguments, input on its standard input.
Finished runToEnd(const QStringList& arguments, const QByteArray& input = {});

// "--threads N" for a server started by a test, unless the arguments name their own: N from
// ZACHET_TEST_SERVER_THREADS (which a second registration of a test sets), 1 otherwise.
QStringList threadArguments(const QStringList& arguments);

// Starts the server on an ephemeral port of 127.0.0.1 (or of the --listen among the arguments) and
// reads the port from its "listening on" line; *port is
// 0 when it did not start. Its log goes to the test's stderr unless keepLog, when the test reads
// it from the process. inChild, when given, runs in the child just before the server starts.
std::unique_ptr<QProcess> startServer(const QStringList& arguments, quint16* port,
                                      bool keepLog = false,
                                      const std::function<void()>& inChild = {});

// Stops the server with SIGTERM; true when it ended cleanly.
bool stop(QProcess& process);
