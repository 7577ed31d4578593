// HTTPS of the zachet-server executable: a client that verifies the certificate is served, files
// that cannot serve are refused at start, and a password is never taken over plain HTTP beyond
// loopback. The same on every engine, so on SQLite alone.
#include "server_client.h"
#include "server_process.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

// Each case gets a fresh directory holding two unrelated certificate pairs and a database with one
// account, then runs the server executable as a child process on them. The _data functions give
// the addresses, options and file names; the cases turn these into a command line, ask for
// /get_top_data.php and compare the outcome. Cases that expect service start the server on port 0,
// learn the real port from startServer and stop it at the end. The refusal case expects the
// process to end by itself, so it runs it to the end and reads its exit code and error output.
const QString teacher = u"Ольга"_s;
const QString password = u"мел и доска"_s;

// A self-signed certificate for 127.0.0.2 and ::1 and its key, made by openssl as the package makes
// one.
bool makeCertificate(const QString& certificate, const QString& key) {
    QProcess openssl;
    // What openssl complains of goes to the test's own error output, so a failed init() shows its
    // cause.
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                   u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s,
                   u"/CN=127.0.0.2"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.2,IP:::1"_s,
                   u"-keyout"_s, key, u"-out"_s, certificate});
    // False as well when openssl could not be started or ran out of time; the exit code means
    // something only after a real end.
    return openssl.waitForFinished(processTimeoutMs) && openssl.exitCode() == 0;
}

// The status of a GET over HTTPS to the host (127.0.0.2, or [::1]) by a client that trusts only
// trusted (and verifies the peer); 0 when the connection failed.
int httpsStatus(const QString& host, quint16 port, const QList<QSslCertificate>& trusted,
                const QByteArray& authorization) {
    // A manager for each call, so that each request makes its own handshake and none reuses a
    // connection opened by an earlier call that trusted another certificate.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(u"https://%1:%2/get_top_data.php"_s.arg(host).arg(port)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities rather than adding to them.
    tls.setCaCertificates(trusted);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    QNetworkReply* reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // wait() counts only a signal emitted from then on, so a reply that has already finished must
    // be noticed first.
    const bool done = reply->isFinished() || finished.wait(15000);
    // A failed connection leaves the attribute unset, which toInt() turns into 0. A reply still
    // unfinished after 15 seconds gives -1, so a hang does not pass for the refusal a case expects
    // as 0.
    const int status =
        done ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -1;
    delete reply;
    return status;
}

} // namespace

class ServerTlsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void servesAClientThatVerifiesTheCertificate_data();
    void servesAClientThatVerifiesTheCertificate();
    void refusesFilesThatCannotServe_data();
    void refusesFilesThatCannotServe();
    void refusesPasswordsOverPlainHttp_data();
    void refusesPasswordsOverPlainHttp();

private:
    // Usable only from init() on: Qt Test calls the _data functions before it, so their rows hold
    // bare file names and the cases make the paths.
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_db;
};

// Runs before each data row. Assigning m_dir deletes the previous row's directory with its files,
// so no account or certificate carries over.
void ServerTlsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = path(u"zachet.sqlite"_s);
    QVERIFY(makeCertificate(path(u"cert.pem"_s), path(u"key.pem"_s)));
    // The second pair is valid in itself but has nothing to do with the first: it serves as the
    // wrong key and as the wrong certificate to trust.
    QVERIFY(makeCertificate(path(u"other-cert.pem"_s), path(u"other-key.pem"_s)));
    QCOMPARE(runToEnd({u"--db"_s, m_db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                      password.toUtf8() + '\n')
                 .exitCode,
             0);
}

void ServerTlsTest::servesAClientThatVerifiesTheCertificate_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("options");

    // --plain-on-loopback leaves 127.0.0.2 on TLS: only 127.0.0.1 and ::1 are served plain.
    QTest::newRow("IPv4") << u"127.0.0.2"_s << u"127.0.0.2:0"_s
                          << QStringList{u"--plain-on-loopback"_s};
    QTest::newRow("IPv6") << u"::1"_s << u"[::1]:0"_s << QStringList();
}

void ServerTlsTest::servesAClientThatVerifiesTheCertificate() {
    QFETCH(QString, host);
    QFETCH(QString, listen);
    QFETCH(QStringList, options);

    quint16 port = 0;
    const std::unique_ptr<QProcess> server =
        startServer(QStringList{u"--db"_s, m_db, u"--listen"_s, listen, u"--tls-cert"_s,
                                path(u"cert.pem"_s), u"--tls-key"_s, path(u"key.pem"_s)} +
                        options,
                    &port);
    QVERIFY(port != 0);
    const QList<QSslCertificate> ours = QSslCertificate::fromPath(path(u"cert.pem"_s));
    const QList<QSslCertificate> another = QSslCertificate::fromPath(path(u"other-cert.pem"_s));
    // In a URL the colons of an IPv6 address would be mixed up with the one before the port, so
    // ::1 becomes [::1]. The plain socket below takes the bare host.
    const QString urlHost = host.contains(u':') ? u'[' + host + u']' : host;
    QCOMPARE(httpsStatus(urlHost, port, ours, basicAuthorization(teacher, password)), 200);
    // The 401 comes over HTTP, so the handshake succeeded and only the login was missing.
    QCOMPARE(httpsStatus(urlHost, port, ours, {}), 401);
    // A client that trusts another certificate does not get as far as sending its password.
    QCOMPARE(httpsStatus(urlHost, port, another, basicAuthorization(teacher, password)), 0);
    // Plain HTTP on the TLS port is not answered: the connection ends.
    QTcpSocket plain;
    plain.connectToHost(host, port);
    // The socket is still connecting: it buffers the request and sends it once the connection is
    // up.
    plain.write(rawRequest("GET", u"/get_top_data.php"_s));
    QTRY_COMPARE_WITH_TIMEOUT(plain.state(), QAbstractSocket::UnconnectedState, 10000);
    // Some bytes may come before the end, such as a TLS alert; they only must not be an HTTP
    // answer.
    QVERIFY(!plain.readAll().startsWith("HTTP/"));
    QVERIFY(stop(*server));
}

void ServerTlsTest::refusesFilesThatCannotServe_data() {
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("reason");

    QTest::newRow("another certificate's key")
        << u"cert.pem"_s << u"other-key.pem"_s << u"is not the one of the certificate"_s;
    QTest::newRow("no such key file") << u"cert.pem"_s << u"missing.pem"_s << u"cannot read"_s;
    QTest::newRow("a key for a certificate")
        << u"key.pem"_s << u"key.pem"_s << u"no PEM certificate"_s;
    QTest::newRow("a certificate for a key")
        << u"cert.pem"_s << u"cert.pem"_s << u"no PEM private key"_s;
    // A null key, unlike an empty name, makes the case leave out --tls-key altogether.
    QTest::newRow("a certificate without its key") << u"cert.pem"_s << QString() << u"together"_s;
}

void ServerTlsTest::refusesFilesThatCannotServe() {
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    QStringList arguments = {
        u"--db"_s, m_db, u"--listen"_s, u"127.0.0.2:0"_s, u"--tls-cert"_s, path(certificate)};
    if (!key.isNull())
        arguments << u"--tls-key"_s << path(key);
    const Finished run = runToEnd(arguments);
    QCOMPARE(run.exitCode, 2);
    // One line break means one line of explanation, and it has to name the reason of this row.
    QVERIFY2(run.err.count(u'\n') == 1 && run.err.contains(reason), qPrintable(run.err));
}

// The 403 and 401 rows differ only in the password sent, so the 403 is the answer to a password
// over plain HTTP, not to a missing login. "[]" is the empty list of tests in a new database,
// which shows that the login was accepted.
void ServerTlsTest::refusesPasswordsOverPlainHttp_data() {
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("school address, password")
        << u"127.0.0.2"_s << QStringList() << true << 403 << "Вход только по HTTPS\n"_ba;
    QTest::newRow("school address, no password")
        << u"127.0.0.2"_s << QStringList() << false << 401 << "login required\n"_ba;
    QTest::newRow("school address, plain login allowed")
        << u"127.0.0.2"_s << QStringList{u"--allow-plain-login"_s} << true << 200 << "[]"_ba;
    QTest::newRow("loopback, password")
        << u"127.0.0.1"_s << QStringList() << true << 200 << "[]"_ba;
    // As the package runs it: the files, never read on loopback, are for the school's address.
    QTest::newRow("loopback, TLS files for the network")
        << u"127.0.0.1"_s
        << QStringList{u"--tls-cert"_s, u"DIR/missing.pem"_s, u"--tls-key"_s, u"DIR/missing.pem"_s,
                       u"--plain-on-loopback"_s}
        << true << 200 << "[]"_ba;
}

void ServerTlsTest::refusesPasswordsOverPlainHttp() {
    QFETCH(QString, listen);
    QFETCH(QStringList, options);
    QFETCH(bool, withPassword);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // The rows are built before init() makes the directory, so they write DIR for it and the real
    // path is put in here.
    for (QString& option : options)
        option.replace(u"DIR"_s, m_dir->path());
    quint16 port = 0;
    const std::unique_ptr<QProcess> server =
        startServer(QStringList{u"--db"_s, m_db, u"--listen"_s, listen + u":0"_s} + options, &port);
    QVERIFY(port != 0);
    const HttpAnswer answer = rawExchangeAt(
        listen, port,
        rawRequest("GET", u"/get_top_data.php"_s, {},
                   withPassword ? basicAuthorization(teacher, password) : QByteArray()));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body, body);
    QVERIFY(stop(*server));
}

QTEST_GUILESS_MAIN(ServerTlsTest)
#include "test_server_tls.moc"
