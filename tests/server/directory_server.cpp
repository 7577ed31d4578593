/*
 * Builds a throwaway LDAP directory in a temporary folder and runs slapd on it as a child process.
 * The configuration, the LDIF and the certificate are written first, slapadd then loads the people
 * while no server has the database open, and slapd starts last, on two freshly picked ports. A
 * step that fails fills *error and ends the start with false.
 */
#include "directory_server.h"

#include "test_certificate.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int startTimeoutMs = 20000;

// A port free a moment ago; slapd takes it at once, and a clash fails the start loudly.
quint16 freePort() {
    // The probe closes as it goes out of scope, which frees the port for slapd; 0 means none was
    // found.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool run(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    // Merged, so that what the program wrote to stderr is in the error text too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started or ran past the timeout;
    // errorString then tells which.
    if (process.waitForFinished(startTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    *error = program + u": "_s + QString::fromLocal8Bit(process.readAll()).trimmed() +
             process.errorString();
    return false;
}

bool listening(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

bool DirectoryServer::start(const QString& ldif, QString* error) {
    if (!m_dir.isValid()) {
        *error = u"no temporary folder"_s;
        return false;
    }
    const QString folder = m_dir.path();
    const QString config = m_dir.filePath(u"slapd.conf"_s);
    const QString data = m_dir.filePath(u"data"_s);
    // Only the user's own bind reads their password; a logged-in user reads the groups.
    const QString text = uR"(include /etc/ldap/schema/core.schema
include /etc/ldap/schema/cosine.schema
include /etc/ldap/schema/inetorgperson.schema
modulepath /usr/lib/ldap
moduleload back_mdb
pidfile %1/slapd.pid
TLSCertificateFile %1/directory.crt
TLSCertificateKeyFile %1/directory.key
database mdb
maxsize 10485760
suffix "dc=school,dc=test"
rootdn "cn=admin,dc=school,dc=test"
directory %2
access to attrs=userPassword by anonymous auth by * none
access to * by users read by * none
)"_s.arg(folder, data);
    // The database folder must exist before slapadd runs, as the mdb backend does not create it.
    if (!QDir(folder).mkpath(u"data"_s) || !writeFile(config, text.toUtf8()) ||
        !writeFile(m_dir.filePath(u"people.ldif"_s), ldif.toUtf8())) {
        *error = u"cannot write the directory's files"_s;
        return false;
    }
    if (!test_certificate::make(certificatePath(), m_dir.filePath(u"directory.key"_s),
                                u"127.0.0.1"_s)) {
        *error = u"cannot make the directory's certificate"_s;
        return false;
    }
    if (!run(u"slapadd"_s, {u"-f"_s, config, u"-l"_s, m_dir.filePath(u"people.ldif"_s)}, error))
        return false;
    return startSlapd(error);
}

bool DirectoryServer::startSlapd(QString* error) {
    // Both ports are set before the start, since ldapUrl() and ldapsUrl() build the listening
    // addresses from them.
    m_port = freePort();
    m_tlsPort = freePort();
    m_slapd = std::make_unique<QProcess>();
    m_slapd->setProcessChannelMode(QProcess::ForwardedChannels);
    // -d 0 keeps slapd in the foreground, a child the test can stop, without debugging output.
    m_slapd->start(u"slapd"_s, {u"-d"_s, u"0"_s, u"-f"_s, m_dir.filePath(u"slapd.conf"_s), u"-h"_s,
                                ldapUrl() + u"/ "_s + ldapsUrl() + u'/'});
    if (!m_slapd->waitForStarted(startTimeoutMs)) {
        *error = u"slapd: "_s + m_slapd->errorString();
        return false;
    }
    // A started process may not have opened its sockets yet, so both ports are tried until each
    // accepts a connection.
    if (!QTest::qWaitFor([this] { return listening(m_port) && listening(m_tlsPort); },
                         startTimeoutMs)) {
        *error = u"slapd did not listen on 127.0.0.1:%1 and :%2"_s.arg(m_port).arg(m_tlsPort);
        stop();
        return false;
    }
    return true;
}

void DirectoryServer::stop() {
    if (!m_slapd)
        return;
    // A polite end first, so that slapd can close its database; kill() follows after 20 seconds.
    // The destructor also comes here, before m_dir removes the folder slapd works in.
    m_slapd->terminate();
    if (!m_slapd->waitForFinished(startTimeoutMs)) {
        m_slapd->kill();
        m_slapd->waitForFinished(startTimeoutMs);
    }
    m_slapd.reset();
}
