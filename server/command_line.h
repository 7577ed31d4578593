#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};

// "HOST:PORT" with an IPv4 address, or "[HOST]:PORT" with an IPv6 one; port 0 picks a free port.
std::optional<ListenAddress> parseListenAddress(QStringView text);

struct ServerOptions {
    enum class Mode { Serve, Help, Version };
    Mode mode = Mode::Serve;
    ListenAddress listen{QHostAddress(QHostAddress::LocalHost), 8080};
    QString databasePath; // an SQLite path or a PostgreSQL URI; empty: the default file
    bool demo = false;
    QString importGradesFile; // not empty: import these rows, then exit
    QString helpText;
};

// Nothing and *error for a flag or value this server does not take.
std::optional<ServerOptions> parseCommandLine(const QStringList& arguments, QString* error);
