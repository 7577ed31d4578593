#pragma once

#include <QByteArray>
#include <QStringList>

class QObject;
class QTcpSocket;

// The exchanges a test server has open, named by their requests ("POST /postTest.php"), for a
// case that must not end while one is: an answer cut off by the server's end reaches the next case.
void nameExchange(QTcpSocket& socket, const QByteArray& method, const QByteArray& path);
// The connections among `owner`'s children not yet closed.
QStringList openExchanges(const QObject& owner);
