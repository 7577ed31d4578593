/*
 * Runs the server executable as a child process: runToEnd() for a command that finishes by itself,
 * startServer() and stop() for one that serves while the test talks to it. startServer() waits
 * until the child prints its port or exits, and it returns the process object even after a
 * failure, so callers must check *port before using it.
 */
#include "server_process.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

QStringList threadArguments(const QStringList& arguments) {
    if (arguments.contains(u"--threads"_s))
        return {};
    bool ok = false;
    const int threads = qEnvironmentVariableIntValue("ZACHET_TEST_SERVER_THREADS", &ok);
    // An unset, unreadable or non-positive value falls back to 1; "4" gives "--threads 4".
    return {u"--threads"_s, QString::number(ok && threads > 0 ? threads : 1)};
}

Finished runToEnd(const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral(ZACHET_SERVER_PATH), arguments);
    process.write(input);
    // Gives the child an end of file, so that reading standard input cannot block it forever.
    process.closeWriteChannel();
    Finished result;
    if (!process.waitForFinished(processTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // After a crash QProcess's exit code means nothing, so -1 stands in for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

std::unique_ptr<QProcess> startServer(const QStringList& arguments, quint16* port, bool keepLog,
                                      const std::function<void()>& inChild) {
    auto process = std::make_unique<QProcess>();
    if (inChild)
        process->setChildProcessModifier(inChild);
    process->setProcessChannelMode(keepLog ? QProcess::SeparateChannels
                                           : QProcess::ForwardedErrorChannel);
    // The default address comes first, so a --listen of the caller's follows it on the command
    // line and is the one expected to count.
    process->start(QStringLiteral(ZACHET_SERVER_PATH),
                   QStringList{u"--listen"_s, u"127.0.0.1:0"_s} + threadArguments(arguments) +
                       arguments);
    static const QRegularExpression listening(u"^listening on \\S+:(\\d+)\\n"_s);
    QString out;
    const bool started = QTest::qWaitFor(
        [&] {
            // Output may arrive in pieces, so it is collected; the pattern needs the line's end,
            // or a port cut off after "43" could pass for a whole one.
            out += QString::fromUtf8(process->readAllStandardOutput());
            return listening.match(out).hasMatch() || process->state() == QProcess::NotRunning;
        },
        processTimeoutMs);
    *port = started && listening.match(out).hasMatch() ? listening.match(out).captured(1).toUShort()
                                                       : 0;
    return process;
}

bool stop(QProcess& process) {
    // SIGTERM must lead to an orderly exit with code 0 within the timeout. A process that has
    // already ended gives false.
    process.terminate();
    return process.waitForFinished(processTimeoutMs) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
