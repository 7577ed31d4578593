#pragma once

// What the server bench measures zachet-server beside, each on loopback with its files in a
// folder of the bench's run: nginx (in front of two instances, as the README sets it up; or
// serving the test list's answer as a static file, the most the machine serves of it), and a
// school's PHP site under nginx and PHP-FPM (the fixture in php/).
#include <QByteArray>
#include <QString>
#include <memory>

class QProcess;

quint16 freePort();

// nginx's server blocks: the README's in front of instances at first and second; the bytes of
// file served at path, whatever the method; the PHP fixture through PHP-FPM at fpmSocket.
QByteArray districtSite(quint16 port, quint16 first, quint16 second);
QByteArray staticSite(quint16 port, const QString& root);
QByteArray phpSite(quint16 port, const QString& fpmSocket, const QString& database);

// nginx in the foreground with site inside its http block, its files in dir; on one process or,
// with everyCore, a master and a worker a core (worker_processes auto). Ends the bench when it
// does not answer within 5 s.
std::unique_ptr<QProcess> startNginx(const QString& dir, const QByteArray& site, bool everyCore);

// PHP-FPM in the foreground with workers processes kept (pm static), listening on its socket
// in dir, serving the PHP fixture; null when PHP-FPM is not installed.
std::unique_ptr<QProcess> startPhpFpm(const QString& dir, int workers, QString* socket);
// A new SQLite database for the PHP fixture, with its tables.
QString makePhpDatabase(const QString& dir);
