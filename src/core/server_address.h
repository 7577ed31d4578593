#pragma once

#include <QString>
#include <QUrl>
#include <variant>

// Where the server is: a host name or address and a port.
struct ServerAddress {
    QString host;
    quint16 port = 80;

    bool operator==(const ServerAddress&) const = default;
};

// HOST or HOST:PORT (an IPv6 address in brackets), the port 80 when none is
// given. A bad value gives a sentence naming what is wrong with it.
std::variant<ServerAddress, QString> parseServerAddress(const QString& text);

// The compiled-in server the client talks to unless told otherwise.
ServerAddress defaultServerAddress();

// http://host[:port]/ followed by the endpoint name, with no query.
QUrl endpointUrl(const ServerAddress& server, const QString& endpoint);
