#pragma once

// A zachet-server in the test's own process: its storage on a database of the case, and the
// server listening on 127.0.0.1 at a port of its choosing.
#include "http_server.h"
#include "storage.h"

#include <QString>
#include <memory>

class ServerShared;

struct InProcessServer {
    // False and *error when the database cannot be opened or the port not listened on.
    bool start(const QString& location, QString* error, ZachetServer::RequestLog log = {},
               std::shared_ptr<ServerShared> shared = {});

    std::unique_ptr<Storage> storage;
    std::unique_ptr<ZachetServer> server;
    quint16 port = 0;
};
