/*
 * Finds the address a request counts under: the peer's own, unless the peer is a listed proxy and
 * its last forwarded entry parses as an address. The request overload only unpacks its arguments
 * for the other.
 */
#include "client_address.h"

#include <QHttpServerRequest>
#include <algorithm>

namespace {

bool trusted(const QHostAddress& peer, const QList<QHostAddress>& proxies) {
    // A dual-stack socket gives an IPv4 peer as ::ffff:a.b.c.d.
    return std::any_of(proxies.cbegin(), proxies.cend(), [&](const QHostAddress& proxy) {
        return proxy.isEqual(peer, QHostAddress::TolerantConversion);
    });
}

// The header may come in several lines, which read as one list joined by commas.
QByteArray lastForwardedEntry(const RequestHeaders& headers) {
    // Walks backwards to the last such header line and takes its last entry: the lines "a, b" and
    // "c" give "c".
    for (auto line = headers.crbegin(); line != headers.crend(); ++line) {
        if (line->first.compare("X-Forwarded-For", Qt::CaseInsensitive) == 0)
            return line->second.split(',').constLast().trimmed();
    }
    return {};
}

} // namespace

QString clientAddress(const QHostAddress& peer, const RequestHeaders& headers,
                      const QList<QHostAddress>& trustedProxies) {
    const QString own = peer.toString();
    if (!trusted(peer, trustedProxies))
        return own;
    QHostAddress forwarded;
    // An absent header gives an empty entry, which does not parse, so the peer stands.
    if (!forwarded.setAddress(QString::fromLatin1(lastForwardedEntry(headers))))
        return own;
    return forwarded.toString();
}

QString clientAddress(const QHttpServerRequest& request,
                      const QList<QHostAddress>& trustedProxies) {
    return clientAddress(request.remoteAddress(), request.headers(), trustedProxies);
}
