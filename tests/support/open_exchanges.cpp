/*
 * Labels each socket with its request through a dynamic property, and lists the labels of an
 * owner's sockets that are still open.
 */
#include "open_exchanges.h"

#include <QTcpSocket>

namespace {
// The request a connection carries, kept on its socket.
constexpr char exchangeProperty[] = "testExchange";
} // namespace

void nameExchange(QTcpSocket& socket, const QByteArray& method, const QByteArray& path) {
    socket.setProperty(exchangeProperty, QString::fromLatin1(method + ' ' + path));
}

QStringList openExchanges(const QObject& owner) {
    QStringList open;
    for (const QTcpSocket* socket : owner.findChildren<QTcpSocket*>()) {
        // A closed socket stays among the children until its deferred deletion runs, so its state
        // must be checked too.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            continue;
        const QString exchange = socket->property(exchangeProperty).toString();
        open.append(exchange.isEmpty() ? QStringLiteral("a connection with no whole request yet")
                                       : exchange);
    }
    return open;
}
