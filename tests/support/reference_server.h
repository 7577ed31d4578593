#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class Storage;
class ZachetServer;

// zachet-server for client tests that need a sound server: in this process, on 127.0.0.1 with an
// ephemeral port and a temporary SQLite database. With ZACHET_TEST_THROUGH_NGINX set, as a
// district runs it instead: two zachet-server processes on one fresh PostgreSQL database (from
// the environment, as pg_virtualenv gives it) behind nginx with the README's configuration, and
// the tests talk to nginx. Such a run ends at once with status 77 (skipped) without PostgreSQL.
class ReferenceServer final {
public:
    explicit ReferenceServer(bool withDemoData = false);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    quint16 port() const { return m_port; }
    QString address() const;
    // Its database, for zachet-server's command line: an SQLite file or a postgresql:// URI.
    QString database() const { return m_database; }
    // The storage behind the server, to put data in place or check what arrived.
    Storage& storage() { return *m_storage; }
    // As a district runs it: stops the first of the two instances (nginx sends what comes later
    // to the other) and says so; false when the server is the one in this process.
    bool stopOneInstance();

private:
    void startDistrict(const QString& database);

    QTemporaryDir m_dir;
    QString m_database;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<ZachetServer> m_server;
    std::unique_ptr<QProcess> m_instances[2];
    std::unique_ptr<QProcess> m_nginx;
    quint16 m_port = 0;
};
