/*
 * Opens the storage, then builds a server on it and listens on loopback; the order matters because
 * the server is constructed from *storage.
 */
#include "in_process_server.h"

#include "server_shared.h"

bool InProcessServer::start(const QString& location, QString* error, ZachetServer::RequestLog log,
                            std::shared_ptr<ServerShared> shared) {
    storage = Storage::open(location, error);
    if (!storage)
        return false;
    if (!log)
        log = [](const QString&) {};
    server = std::make_unique<ZachetServer>(*storage, std::move(log), LoginPolicy{}, nullptr,
                                            std::move(shared));
    // Port 0 lets the system choose; a returned 0 means failure.
    port = server->listen(QHostAddress::LocalHost, 0, error);
    return port != 0;
}
