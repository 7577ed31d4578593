// The answering server: a few lines of Python behind a QProcess, fed its answers on its input.
#include "answering_server.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// It reads the prepared answers from its input, each as its length on a line and its bytes, up
// to a length of 0.
constexpr char answeringServer[] = R"(
import os, socket, sys, threading
given = sys.stdin.buffer
answers = []
while (length := int(given.readline())) > 0:
    answers.append(given.read(length))
threading.Thread(target=lambda: (given.read(), os._exit(0)), daemon=True).start()
listening = socket.create_server(('127.0.0.1', 0))
print(listening.getsockname()[1], flush=True)
while True:
    connection, _ = listening.accept()
    request = b''
    while b'\r\n\r\n' not in request and (more := connection.recv(65536)):
        request += more
    try:
        connection.sendall(answers.pop(0) if len(answers) > 1 else answers[0])
    except OSError:
        pass
    connection.close()
)";

} // namespace

quint16 startAnsweringServer(QProcess& server, const QList<QByteArray>& answers) {
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromLatin1(answeringServer)});
    if (!server.waitForStarted(10000))
        return 0;
    for (const QByteArray& answer : answers) {
        server.write(QByteArray::number(answer.size()) + '\n');
        server.write(answer);
    }
    server.write("0\n");
    while (server.bytesToWrite() > 0) {
        if (!server.waitForBytesWritten(30000))
            return 0;
    }
    while (!server.canReadLine()) {
        if (!server.waitForReadyRead(30000))
            return 0;
    }
    return quint16(server.readLine().trimmed().toUInt());
}
