#pragma once

#include <QString>
#include <QUrl>
#include <variant>

// Where the server is: a host name or address, a port, and whether it speaks HTTPS.
struct ServerAddress {
    QString host;
    quint16 port = 80;
    bool secure = false;

    bool operator==(const ServerAddress&) const = default;
};

// HOST or HOST:PORT (an IPv6 address in brackets), the port 80 when none is
// given. A bad value gives a sentence naming what is wrong with it.
std::variant<ServerAddress, QString> parseServerAddress(const QString& text);

// What a teacher types into the window: HOST or HOST:PORT, optionally after http:// or https://
// (port 443 for the latter) and before a closing "/". A bad value gives a Russian sentence.
std::variant<ServerAddress, QString> parseServerEntry(const QString& text);

// The address as a teacher writes it, and as the entry above reads it back: "host:port" for
// plain HTTP, "https://host:port" for HTTPS, the default port left out.
QString serverText(const ServerAddress& server);

// Whether requests to the server stay on this machine (127.0.0.0/8, ::1, localhost).
bool isLoopback(const ServerAddress& server);

// The compiled-in server the first start offers, as the entry above reads it.
ServerAddress defaultServerAddress();

// http://host[:port]/ (https:// for a secure server) followed by the endpoint name, with no query.
QUrl endpointUrl(const ServerAddress& server, const QString& endpoint);
