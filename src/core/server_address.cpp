/*
 * Turns server addresses from text into ServerAddress and back, and builds request URLs from them.
 * parseServerEntry takes off the scheme and one closing slash, hands the rest to the stricter
 * parseServerAddress, then settles the port by the scheme. serverText writes the form
 * parseServerEntry reads back, so the two must change together. Bad input comes back as a sentence
 * in the variant.
 */
#include "server_address.h"

#include "zachet_config.h"

#include <QHostAddress>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

std::variant<quint16, QString> parsePort(const QString& text) {
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt also takes a sign, so "+80" would pass without this test. Its own ok flag is still
    // needed for overflow, as with 4294967296.
    const bool digitsOnly =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (text.isEmpty())
        return u"the port is empty"_s;
    if (!digitsOnly || !ok || port < 1 || port > 65535)
        return u"the port \"%1\" is not a number from 1 to 65535"_s.arg(text);
    return quint16(port);
}

} // namespace

std::variant<ServerAddress, QString> parseServerAddress(const QString& text) {
    if (text.isEmpty())
        return u"the server address is empty"_s;
    if (text.contains(u"://"_s))
        return u"the server address \"%1\" has a scheme; give only HOST or HOST:PORT"_s.arg(text);
    if (text.contains(u'/'))
        return u"the server address \"%1\" has a path; give only HOST or HOST:PORT"_s.arg(text);
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return u"the server address \"%1\" contains spaces"_s.arg(text);

    QString host = text;
    QString port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return u"the server address \"%1\" has no closing \"]\""_s.arg(text);
        // "[::1]:8080" has its "]" at 4, so the host is the 3 characters "::1" and the rest is
        // ":8080".
        host = text.sliced(1, close - 1);
        const QString rest = text.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return u"the server address \"%1\" has text after \"]\""_s.arg(text);
        if (!rest.isEmpty())
            port = rest.sliced(1);
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        // A second colon outside brackets leaves no telling where a port would begin, as in
        // "::1:80".
        if (text.indexOf(u':') != colon)
            return u"the server address \"%1\" is an IPv6 address; write it in brackets, as [%1]"_s
                .arg(text);
        host = text.first(colon);
        port = text.sliced(colon + 1);
    }

    // QUrl judges the host, but the host is kept as typed, so names differing only in case make
    // unequal addresses.
    QUrl probe;
    probe.setScheme(u"http"_s);
    probe.setHost(host, QUrl::StrictMode);
    if (host.isEmpty() || !probe.isValid() || probe.host().isEmpty())
        return u"\"%1\" is not a valid host name or address"_s.arg(host);

    ServerAddress address{.host = host};
    // Null means no port was written and 80 stays. "host:" leaves an empty but not null port,
    // which parsePort rejects.
    if (!port.isNull()) {
        auto parsed = parsePort(port);
        if (auto* error = std::get_if<QString>(&parsed))
            return *error;
        address.port = std::get<quint16>(parsed);
    }
    return address;
}

ServerAddress defaultServerAddress() {
    auto parsed = parseServerEntry(QString::fromUtf8(ZACHET_DEFAULT_SERVER));
    if (auto* address = std::get_if<ServerAddress>(&parsed))
        return *address;
    return ServerAddress{.host = u"localhost"_s};
}

std::variant<ServerAddress, QString> parseServerEntry(const QString& entered) {
    QString text = entered.trimmed();
    bool secure = false;
    for (const auto& [scheme, isSecure] : {std::pair{u"http://"_s, false}, {u"https://"_s, true}}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            text = text.sliced(scheme.size());
            secure = isSecure;
        }
    }
    if (text.endsWith(u'/'))
        text.chop(1);
    if (text.isEmpty())
        return u"Укажите адрес сервера"_s;
    auto parsed = parseServerAddress(text);
    // The English reason is dropped for one Russian sentence quoting the entry with its scheme.
    if (std::holds_alternative<QString>(parsed))
        return u"«%1» — не адрес сервера: нужно имя или адрес машины и, если нужно, порт, "
               "например «school.example» или «192.168.1.20:8080»"_s.arg(entered.trimmed());
    ServerAddress address = std::get<ServerAddress>(parsed);
    address.secure = secure;
    // No port written: the scheme's own, as a browser takes it.
    static const QRegularExpression explicitPort(uR"((^[^\[:]*|\]):\d+$)"_s);
    if (secure && !explicitPort.match(text).hasMatch())
        address.port = 443;
    return address;
}

QString serverText(const ServerAddress& server) {
    QString host = server.host.contains(u':') ? u'[' + server.host + u']' : server.host;
    // HTTPS on port 80 is written out as ":80"; left out, it would be read back as 443.
    const quint16 usual = server.secure ? 443 : 80;
    if (server.port != usual)
        host += u':' + QString::number(server.port);
    return server.secure ? u"https://"_s + host : host;
}

bool isLoopback(const ServerAddress& server) {
    if (server.host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Names are not looked up: one other than localhost gives a null address and so false.
    const QHostAddress address(server.host);
    return !address.isNull() && address.isLoopback();
}

QUrl endpointUrl(const ServerAddress& server, const QString& endpoint) {
    QUrl url;
    url.setScheme(server.secure ? u"https"_s : u"http"_s);
    url.setHost(server.host);
    if (server.port != (server.secure ? 443 : 80))
        url.setPort(server.port);
    // The slash is added here, so endpoint names come without a leading one.
    url.setPath(u'/' + endpoint);
    return url;
}
