/*
 * Builds the server in its constructor and ends the test run when a step fails. The database is
 * opened and, if asked, filled first; then either a server in this process listens on it, or two
 * server processes and an nginx in front of them are started on the same database. In both cases
 * m_storage stays open here, so a test sees the data the server works on.
 */
#include "reference_server.h"

#include "demo_data.h"
#include "http_server.h"
#include "nginx_front.h"
#include "server_process.h"
#include "storage.h"
#include "test_database.h"

#include <QHostAddress>
#include <cstdio>
#include <cstdlib>

namespace {

// A variable set to an empty text counts as not set.
bool throughNginx() {
    return !qEnvironmentVariableIsEmpty("ZACHET_TEST_THROUGH_NGINX");
}

} // namespace

ReferenceServer::ReferenceServer(bool withDemoData) {
    QString error;
    QString location = m_dir.filePath(QStringLiteral("test.sqlite"));
    if (throughNginx()) {
        if (!testdb::postgresqlAvailable()) {
            std::fprintf(stderr, "skipped: %s\n", testdb::noPostgresql);
            std::_Exit(77); // at once: nothing of the run is left to tidy up
        }
        location = testdb::fresh(QString::fromLatin1(testdb::postgresql), m_dir, &error);
        if (location.isEmpty())
            qFatal("reference server: no PostgreSQL database: %s", qPrintable(error));
    }
    m_database = location;
    m_storage = Storage::open(location, &error);
    if (!m_storage)
        qFatal("reference server: cannot open its database: %s", qPrintable(error));
    if (withDemoData && !fillDemoData(*m_storage, &error))
        qFatal("reference server: cannot store the demo data: %s", qPrintable(error));
    if (throughNginx()) {
        startDistrict(location);
        return;
    }
    m_server = std::make_unique<ZachetServer>(*m_storage, [](const QString&) {});
    m_port = m_server->listen(QHostAddress::LocalHost, 0, &error);
    if (m_port == 0)
        qFatal("reference server: cannot listen: %s", qPrintable(error));
}

void ReferenceServer::startDistrict(const QString& database) {
    quint16 ports[2] = {};
    // Both instances must be up before nginx starts, as its configuration needs their ports.
    for (int i = 0; i < 2; ++i) {
        m_instances[i] =
            startServer({QStringLiteral("--db"), database, QStringLiteral("--trusted-proxy"),
                         QStringLiteral("127.0.0.1")},
                        &ports[i]);
        if (ports[i] == 0)
            qFatal("reference server: instance %d did not start", i + 1);
    }
    QString error;
    m_port = freePort();
    m_nginx = startNginx(m_dir, m_port, ports[0], ports[1], &error);
    if (!m_nginx)
        qFatal("reference server: %s", qPrintable(error));
}

bool ReferenceServer::stopOneInstance() {
    if (!m_instances[0])
        return false;
    stop(*m_instances[0]);
    // Emptied so that a second call returns false and the destructor passes over it.
    m_instances[0].reset();
    return true;
}

// nginx goes first, so that it never stands before stopped instances. The members then go in
// reverse order of declaration: the server in this process before the storage it refers to, and
// the temporary directory last.
ReferenceServer::~ReferenceServer() {
    if (m_nginx) {
        m_nginx->terminate();
        m_nginx->waitForFinished(processTimeoutMs);
    }
    for (const auto& instance : m_instances) {
        if (instance)
            stop(*instance);
    }
}

QString ReferenceServer::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
