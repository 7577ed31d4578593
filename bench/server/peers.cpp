// The server bench's peers: nginx in its three shapes and PHP-FPM with the PHP fixture.
#include "peers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray at(quint16 port) {
    return "127.0.0.1:" + QByteArray::number(port);
}

// Ends the bench on a failed open and on a short write alike. The file is closed as this function
// returns, so its content is on hand before the server that reads it starts.
void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Run as root, nginx's workers and PHP-FPM's would otherwise become nobody, who cannot read
// the run's folder.
QByteArray asRoot(const QByteArray& directive) {
    // Outside root the directive is left out altogether: the empty result simply vanishes from the
    // configuration being joined.
    return geteuid() == 0 ? directive : QByteArray();
}

// What the peers answer on, with keep-alive for as long as the bench's connections last, as
// zachet-server keeps them, and no access log, as the bench's zachet-server writes to no disk.
QByteArray serverHead(quint16 port) {
    // The block is left open, so the caller adds its own directives and the closing brace.
    // startNginx later reads the port back out of this listen line, so its wording matters there.
    return "server {\n  listen " + at(port) +
           ";\n  keepalive_requests 1000000;\n  access_log off;\n";
}

} // namespace

quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system choose. The probe stops listening on return, which leaves the number
    // free for a server to bind; 0 means that listening failed.
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QByteArray districtSite(quint16 port, quint16 first, quint16 second) {
    QFile conf(QStringLiteral(ZACHET_NGINX_CONF));
    if (!conf.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", ZACHET_NGINX_CONF);
    QByteArray site = conf.readAll();
    // Plain text substitution: the configuration has to spell these three addresses exactly so, as
    // an address that is not found is left as it stands, without an error.
    return site.replace("127.0.0.1:8080", at(port))
        .replace("127.0.0.1:8081", at(first))
        .replace("127.0.0.1:8082", at(second));
}

// The empty types block maps no file extension, so default_type applies whatever the file is
// called.
QByteArray staticSite(quint16 port, const QString& root) {
    // Every file is the one answer's bytes with its media type, as Debian's nginx.conf sends
    // files (sendfile, tcp_nopush).
    return serverHead(port) + "  root " + root.toUtf8() +
           ";\n  sendfile on;\n  tcp_nopush on;\n  types { }\n"
           "  default_type \"application/json; charset=utf-8\";\n}\n";
}

QByteArray phpSite(quint16 port, const QString& fpmSocket, const QString& database) {
    // Only the listed scripts reach PHP-FPM. The name caught by the pattern becomes $1, so
    // /getGrades.php runs getGrades.php in the fixture's folder.
    return serverHead(port) +
           "  client_max_body_size 1m;\n"
           "  location ~ ^/(getGrades|get_top_data|getFullTestData|postTest|removeTest|"
           "postQuestion|removeQuestion)\\.php$ {\n"
           "    include /etc/nginx/fastcgi_params;\n"
           "    fastcgi_param SCRIPT_FILENAME " ZACHET_PHP_FIXTURE "/$1.php;\n"
           "    fastcgi_param ZACHET_DB " +
           database.toUtf8() + ";\n    fastcgi_pass unix:" + fpmSocket.toUtf8() + ";\n  }\n}\n";
}

std::unique_ptr<QProcess> startNginx(const QString& dir, const QByteArray& site, bool everyCore) {
    const QByteArray d = dir.toUtf8();
    const QByteArray processes =
        everyCore ? "master_process on;\nworker_processes auto;\n" : "master_process off;\n";
    // With the daemon off, nginx stays the child that QProcess started. Its pid, logs and
    // temporary folders all go under dir, so a run needs none of the system's own nginx folders.
    const QByteArray main = "daemon off;\n" + processes + asRoot("user root;\n") + "pid " + d +
                            "/nginx.pid;\nerror_log " + d +
                            "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n"
                            "  access_log " +
                            d + "/access.log;\n  client_body_temp_path " + d +
                            "/body;\n  proxy_temp_path " + d + "/proxy;\n  fastcgi_temp_path " + d +
                            "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n  scgi_temp_path " + d +
                            "/scgi;\n  include " + d + "/site.conf;\n}\n";
    write(dir + u"/site.conf"_s, site);
    write(dir + u"/nginx.conf"_s, main);
    const QByteArray listen = site.mid(site.indexOf("listen 127.0.0.1:") + 17);
    const quint16 port = listen.left(listen.indexOf(';')).toUShort();

    auto nginx = std::make_unique<QProcess>();
    nginx->setProcessChannelMode(QProcess::ForwardedChannels);
    // -e names the error log for the time before the configuration has been read.
    nginx->start(u"/usr/sbin/nginx"_s,
                 {u"-p"_s, dir, u"-e"_s, dir + u"/error.log"_s, u"-c"_s, dir + u"/nginx.conf"_s});
    QTcpSocket probe;
    for (int i = 0; i < 100; ++i) {
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100))
            return nginx;
        // Puts the socket back to unconnected, so that the next round can connect again. A refused
        // connection fails at once, so the 100 rounds are mostly their 50 ms pauses, about 5 s.
        probe.abort();
        QThread::msleep(50);
    }
    qFatal("nginx did not start");
}

std::unique_ptr<QProcess> startPhpFpm(const QString& dir, int workers, QString* socket) {
    // Debian-style names carry a version, hence the wildcard. The entries come sorted by name and
    // the first is run.
    const QStringList found = QDir(u"/usr/sbin"_s).entryList({u"php-fpm*"_s}, QDir::Files);
    // Returns before socket is set, so the caller must check for null before using the path.
    if (found.isEmpty())
        return nullptr;
    *socket = dir + u"/php-fpm.sock"_s;
    const QByteArray d = dir.toUtf8();
    write(dir + u"/php-fpm.conf"_s, "[global]\npid = " + d + "/php-fpm.pid\nerror_log = " + d +
                                        "/php-fpm.log\ndaemonize = no\n[bench]\n" +
                                        asRoot("user = root\ngroup = root\n") +
                                        "listen = " + socket->toUtf8() +
                                        "\nlisten.backlog = 1024\npm = static\npm.max_children = " +
                                        QByteArray::number(workers) + "\n");
    auto fpm = std::make_unique<QProcess>();
    fpm->setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments = {u"--nodaemonize"_s, u"--fpm-config"_s, dir + u"/php-fpm.conf"_s};
    // PHP-FPM refuses a pool whose user is root unless it is given this flag.
    if (geteuid() == 0)
        arguments << u"--allow-to-run-as-root"_s;
    fpm->start(u"/usr/sbin/"_s + found.first(), arguments);
    // The socket's file appearing is the sign of readiness, awaited for up to 100 × 50 ms = 5 s.
    for (int i = 0; i < 100 && !QFile::exists(*socket); ++i)
        QThread::msleep(50);
    if (!QFile::exists(*socket))
        qFatal("PHP-FPM did not start: see %s/php-fpm.log", d.constData());
    return fpm;
}

QString makePhpDatabase(const QString& dir) {
    const QString path = dir + u"/php.sqlite"_s;
    QFile schema(QStringLiteral(ZACHET_PHP_FIXTURE "/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        qFatal("cannot read the PHP fixture's schema");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench-php"_s);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot make the PHP fixture's database: %s", qPrintable(db.lastError().text()));
        QStringList lines = QString::fromUtf8(schema.readAll()).split(u'\n');
        // Comment lines go before the split, since a semicolon inside one would cut a statement in
        // two. Only lines that begin with the dashes are dropped.
        lines.removeIf([](const QString& line) { return line.startsWith(u"--"); });
        // Each semicolon ends a statement, so the schema can hold none inside a string or a
        // trigger. The blank rest after the last one is skipped by the trimmed check.
        for (const QString& statement : lines.join(u'\n').split(u';', Qt::SkipEmptyParts)) {
            QSqlQuery query(db);
            if (!statement.trimmed().isEmpty() && !query.exec(statement))
                qFatal("the PHP fixture's schema: %s", qPrintable(query.lastError().text()));
        }
    }
    // Qt wants no handle or query left on a connection when it is removed, which is why db and the
    // queries live in the inner scope.
    QSqlDatabase::removeDatabase(u"bench-php"_s);
    return path;
}
