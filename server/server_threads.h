#pragma once

#include "http_server.h"

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <memory>
#include <optional>

class QThread;
struct ServerShared;

// The server on several threads, each with its own event loop, database connection and
// ZachetServer, all accepting on one socket that listens already. What is one per process comes in
// shared. The threads stop and are joined when this goes.
class ServerThreads final {
    Q_DISABLE_COPY_MOVE(ServerThreads)

public:
    struct Setup {
        QString databaseLocation;
        ZachetServer::RequestLog log;
        ZachetServer::RequestLog securityLog;
        LoginPolicy policy;
        std::optional<QSslConfiguration> tls;
        std::shared_ptr<ServerShared> shared;
    };

    explicit ServerThreads(Setup setup);
    ~ServerThreads();

    // Starts count threads on the listening descriptor and waits until each serves; false and
    // *error when one cannot open its database connection or take the socket (those started
    // stop with this object).
    bool start(int count, qintptr listening, QString* error);

private:
    Setup m_setup;
    QList<QThread*> m_threads;
};
