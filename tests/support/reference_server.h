#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class Storage;
class ZachetServer;

// zachet-server in this process, on 127.0.0.1 with an ephemeral port and a
// temporary database, for client tests that need a sound server.
class ReferenceServer final {
public:
    explicit ReferenceServer(bool withDemoData = false);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    quint16 port() const { return m_port; }
    QString address() const;
    // The storage behind the server, to put data in place or check what arrived.
    Storage& storage() { return *m_storage; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<ZachetServer> m_server;
    quint16 m_port = 0;
};
