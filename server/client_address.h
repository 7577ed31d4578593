#pragma once

// Whose request it is: the address a throttle counts and a log names. Behind a proxy (nginx in
// front of several instances) every connection comes from the proxy, so the address it saw is read
// from its X-Forwarded-For; from any other peer that header is the client's own word and ignored.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

class QHttpServerRequest;

using RequestHeaders = QList<QPair<QByteArray, QByteArray>>;

// The peer, or, when the peer is one of trustedProxies, the last X-Forwarded-For entry: the one the
// proxy itself appended, which no client can place behind it. A proxy in front of that proxy is
// not looked through. A last entry that is no address gives the peer.
QString clientAddress(const QHostAddress& peer, const RequestHeaders& headers,
                      const QList<QHostAddress>& trustedProxies);
QString clientAddress(const QHttpServerRequest& request, const QList<QHostAddress>& trustedProxies);
