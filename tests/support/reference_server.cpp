#include "reference_server.h"

#include "demo_data.h"
#include "http_server.h"
#include "storage.h"

#include <QHostAddress>

ReferenceServer::ReferenceServer(bool withDemoData) {
    QString error;
    m_storage = Storage::open(m_dir.filePath(QStringLiteral("test.sqlite")), &error);
    if (!m_storage)
        qFatal("reference server: cannot open its database: %s", qPrintable(error));
    if (withDemoData && !fillDemoData(*m_storage, &error))
        qFatal("reference server: cannot store the demo data: %s", qPrintable(error));
    m_server = std::make_unique<ZachetServer>(*m_storage, [](const QString&) {});
    m_port = m_server->listen(QHostAddress::LocalHost, 0, &error);
    if (m_port == 0)
        qFatal("reference server: cannot listen: %s", qPrintable(error));
}

ReferenceServer::~ReferenceServer() = default;

QString ReferenceServer::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}
