// Whole requests to the server: the input's bytes go over a loopback connection to the real routes
// on an empty SQLite database made afresh for each input (so that a crash replays from its input
// alone; an input that needs a test posts it first), and the first answer is read with the
// client's own reader. The server runs on this thread, so the exchange is over once a few turns of
// the event loop have moved no byte: the server has answered all it will and waits for more.
#include "http_answer_reader.h"
#include "http_server.h"
#include "storage.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int quietTurns = 8;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // The server logs every request and every refusal; the fuzzer's own output is what matters.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString error;
    const std::unique_ptr<Storage> storage = Storage::open(QStringLiteral(":memory:"), &error);
    if (!storage)
        qFatal("%s", qUtf8Printable(error));
    ZachetServer server(*storage, [](const QString&) {});
    const quint16 port = server.listen(QHostAddress::LocalHost, 0, &error);
    if (port == 0)
        qFatal("%s", qUtf8Printable(error));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        qFatal("no loopback connection: %s", qUtf8Printable(socket.errorString()));
    socket.write(reinterpret_cast<const char*>(data), qint64(size));
    HttpAnswerReader reader;
    for (int quiet = 0; quiet < quietTurns && socket.state() == QAbstractSocket::ConnectedState;) {
        QCoreApplication::processEvents();
        const QByteArray bytes = socket.readAll();
        quiet = bytes.isEmpty() && socket.bytesToWrite() == 0 ? quiet + 1 : 0;
        reader.feed(bytes);
    }
    reader.feed(socket.readAll());
    if (socket.state() != QAbstractSocket::ConnectedState)
        reader.finishAtClose();
    // Reset, not closed: no connection of the client lingers in TIME_WAIT over a long run.
    socket.abort();
    QCoreApplication::processEvents();
    return 0;
}
