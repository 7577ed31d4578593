// The client's remembered servers, their pins, the window's place and its view of the grades,
// in QSettings.
#include "server_settings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

// These keys name values already stored on users' machines; under a changed key the old value
// would no longer be found.
const QString serversKey = u"servers/list"_s;
const QString geometryKey = u"window/geometry"_s;
const QString gradesViewKey = u"window/grades"_s;

// A group per server, named by its address as written; "/" and "\" cannot appear in one
// QSettings takes as a key part, so the "//" of a scheme is left out.
QString serverGroup(const ServerAddress& server) {
    QString name = serverText(server);
    name.replace(u"://"_s, u":"_s);
    return u"server "_s + name + u'/';
}

} // namespace

ServerSettings::ServerSettings(QSettings& settings)
    : m_settings(settings) {}

// Entries that no longer parse are skipped, and of equal ones the first is kept, so the order
// stays latest first.
QList<ServerAddress> ServerSettings::servers() const {
    QList<ServerAddress> servers;
    for (const QString& text : m_settings.value(serversKey).toStringList()) {
        const auto parsed = parseServerEntry(text);
        if (const auto* server = std::get_if<ServerAddress>(&parsed);
            server && !servers.contains(*server))
            servers.append(*server);
    }
    return servers;
}

std::optional<ServerAddress> ServerSettings::lastServer() const {
    const QList<ServerAddress> known = servers();
    if (known.isEmpty())
        return std::nullopt;
    return known.first();
}

// Removing before prepending keeps the server in the list once. The list is rewritten from what
// servers() could read, so unreadable entries disappear from the settings here.
void ServerSettings::remember(const ServerAddress& server) {
    QList<ServerAddress> known = servers();
    known.removeAll(server);
    known.prepend(server);
    storeServers(known);
}

void ServerSettings::forget(const ServerAddress& server) {
    QList<ServerAddress> known = servers();
    known.removeAll(server);
    storeServers(known);
    // QSettings removes a group with all its keys when given its name without the closing slash.
    // The user name and the consent to plain login therefore go along with the certificate.
    m_settings.remove(serverGroup(server).chopped(1));
    m_settings.sync();
}

void ServerSettings::storeServers(const QList<ServerAddress>& servers) {
    QStringList texts;
    for (const ServerAddress& server : servers)
        texts.append(serverText(server));
    m_settings.setValue(serversKey, texts);
    // Writes the change out now instead of leaving it to the event loop or the destructor of
    // QSettings.
    m_settings.sync();
}

// Decodes the hex text that pinCertificate writes; the result is empty when nothing is stored.
QByteArray ServerSettings::pinnedCertificate(const ServerAddress& server) const {
    return QByteArray::fromHex(m_settings.value(serverGroup(server) + u"sha256"_s).toByteArray());
}

void ServerSettings::pinCertificate(const ServerAddress& server, const QByteArray& sha256) {
    m_settings.setValue(serverGroup(server) + u"sha256"_s, QString::fromLatin1(sha256.toHex()));
    m_settings.sync();
}

QString ServerSettings::userName(const ServerAddress& server) const {
    return m_settings.value(serverGroup(server) + u"user"_s).toString();
}

void ServerSettings::setUserName(const ServerAddress& server, const QString& name) {
    m_settings.setValue(serverGroup(server) + u"user"_s, name);
    m_settings.sync();
}

// A missing key reads as false, so consent has to be given explicitly. In this class only forget
// takes it back.
bool ServerSettings::plainLoginAllowed(const ServerAddress& server) const {
    return m_settings.value(serverGroup(server) + u"plainLogin"_s).toBool();
}

void ServerSettings::allowPlainLogin(const ServerAddress& server) {
    m_settings.setValue(serverGroup(server) + u"plainLogin"_s, true);
    m_settings.sync();
}

// Anything but "table", a missing value included, means cards.
bool ServerSettings::gradesAsTable() const {
    return m_settings.value(gradesViewKey).toString() == u"table"_s;
}

void ServerSettings::setGradesAsTable(bool table) {
    m_settings.setValue(gradesViewKey, table ? u"table"_s : u"cards"_s);
    m_settings.sync();
}

QByteArray ServerSettings::windowGeometry() const {
    return m_settings.value(geometryKey).toByteArray();
}

void ServerSettings::setWindowGeometry(const QByteArray& geometry) {
    m_settings.setValue(geometryKey, geometry);
    m_settings.sync();
}
