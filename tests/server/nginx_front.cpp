/*
 * Runs nginx as a child process of a test, in front of two server instances. Port numbers come
 * first, for instance from freePort(); startNginx() then puts them into the README's
 * configuration, writes that and a small main configuration into the caller's folder, launches
 * nginx and polls one page through it. Success means that the page answered 200 within the
 * timeout; otherwise the caller gets null and the text of nginx's error log.
 */
#include "nginx_front.h"

#include "server_client.h"
#include "server_process.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

quint16 freePort() {
    // Port 0 lets the system choose. The probe closes as the function returns, which leaves the
    // number for nginx to bind.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

std::unique_ptr<QProcess> startNginx(const QTemporaryDir& dir, quint16 port, quint16 first,
                                     quint16 second, QString* error) {
    QFile readme(QStringLiteral(ZACHET_NGINX_CONF));
    if (!readme.open(QIODevice::ReadOnly)) {
        *error = readme.errorString();
        return nullptr;
    }
    QByteArray site = readme.readAll();
    const auto at = [](quint16 p) { return QByteArray("127.0.0.1:" + QByteArray::number(p)); };
    site.replace("127.0.0.1:8080", at(port))
        .replace("127.0.0.1:8081", at(first))
        .replace("127.0.0.1:8082", at(second));
    const QByteArray path = dir.path().toUtf8();
    // With no daemon and no master process, the QProcess child itself serves, so its state tells
    // whether nginx lives and killing it leaves no worker behind. The temporary paths point into
    // dir because the built-in ones may not be writable for the test's user.
    const QByteArray main = "daemon off;\nmaster_process off;\npid " + path +
                            "/nginx.pid;\nerror_log " + path +
                            "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n"
                            "  access_log " +
                            path +
                            "/access.log;\n"
                            "  client_body_temp_path " +
                            path +
                            "/body;\n"
                            "  proxy_temp_path " +
                            path +
                            "/proxy;\n"
                            "  fastcgi_temp_path " +
                            path +
                            "/fastcgi;\n"
                            "  uwsgi_temp_path " +
                            path +
                            "/uwsgi;\n"
                            "  scgi_temp_path " +
                            path +
                            "/scgi;\n"
                            "  include " +
                            path + "/zachet.conf;\n}\n";
    for (const auto& [name, content] :
         {std::pair{u"zachet.conf"_s, site}, {u"nginx.conf"_s, main}}) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            *error = file.errorString();
            return nullptr;
        }
    }
    auto nginx = std::make_unique<QProcess>();
    nginx->setProcessChannelMode(QProcess::ForwardedChannels);
    nginx->start(u"/usr/sbin/nginx"_s, {u"-p"_s, dir.path(), u"-e"_s, dir.filePath(u"error.log"_s),
                                        u"-c"_s, dir.filePath(u"nginx.conf"_s)});
    // An early exit ends the wait at once, so a true result alone does not prove that nginx
    // serves; the state is looked at again below.
    const bool up = QTest::qWaitFor(
        [&] {
            return nginx->state() == QProcess::NotRunning ||
                   plainhttp::httpGet(port, u"/get_top_data.php"_s).status == 200;
        },
        processTimeoutMs);
    if (!up || nginx->state() == QProcess::NotRunning) {
        QFile log(dir.filePath(u"error.log"_s));
        *error = u"nginx did not start: "_s +
                 (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
        // If nginx still runs here without having answered, destroying the QProcess kills it.
        return nullptr;
    }
    return nginx;
}
