#pragma once

#include "server_address.h"

#include <QByteArray>
#include <QList>
#include <optional>

class QSettings;

// What the client remembers between runs, in the desktop's usual settings file: the servers
// used (the last one first), the certificate accepted for each, the window's place and how it shows the grades.
// Never a password: those live in the keyring alone.
class ServerSettings final {
public:
    explicit ServerSettings(QSettings& settings);

    QList<ServerAddress> servers() const;
    std::optional<ServerAddress> lastServer() const;
    // Puts the server first, remembered from now on.
    void remember(const ServerAddress& server);
    // Forgets the server and the certificate accepted for it.
    void forget(const ServerAddress& server);

    QByteArray pinnedCertificate(const ServerAddress& server) const;
    void pinCertificate(const ServerAddress& server, const QByteArray& sha256);

    // The name last used to log in to the server; empty before a login.
    QString userName(const ServerAddress& server) const;
    void setUserName(const ServerAddress& server, const QString& name);

    // Whether the teacher agreed once to send a login to this server over plain HTTP.
    bool plainLoginAllowed(const ServerAddress& server) const;
    void allowPlainLogin(const ServerAddress& server);

    // Whether a wide window shows the grades as a table rather than as cards.
    bool gradesAsTable() const;
    void setGradesAsTable(bool table);

    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);

private:
    void storeServers(const QList<ServerAddress>& servers);

    QSettings& m_settings;
};
