#pragma once

// What the server benches read of a zachet-server process from outside it: the port it
// announces on its standard output, the CPU time it has used, and whether an answer is whole.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <unistd.h>

// The port from the server's "listening on" line, or 0 when it has not said so within 10 s.
inline quint16 listeningPort(QProcess& process) {
    static const QRegularExpression listening(
        QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QString out;
    while (!listening.match(out).hasMatch() && process.waitForReadyRead(10000))
        out += QString::fromUtf8(process.readAllStandardOutput());
    return listening.match(out).captured(1).toUShort();
}

// CPU seconds (user and system) a process has used, from /proc.
inline double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name in parentheses; utime and stime are the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// An answer's head and as many body bytes as it declares.
inline bool complete(const QByteArray& answer) {
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    const qsizetype at = answer.toLower().indexOf("content-length:");
    if (headEnd < 0 || at < 0 || at > headEnd)
        return false;
    const qint64 length =
        answer.mid(at + 15, answer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
    return answer.size() >= headEnd + 4 + length;
}
