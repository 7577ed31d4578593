// Reaching a server from the window: addresses as typed, what is remembered between runs, what
// one look at a server finds (zachet-server in process and as a process with accounts and TLS,
// a scripted server for the rest), the login header on requests and where it is not sent.
#include "bloc.h"
#include "form_body.h"
#include "http_exchange.h"
#include "russian_plural.h"
#include "scripted_server.h"
#include "server_check.h"
#include "server_process.h"
#include "server_settings.h"
#include "settle.h"
#include "storage.h"
#include "test_certificate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ServerState)

namespace {

// Cyrillic letters and the spaces in the password make the encoding matter: the same two values go
// to the server's --add-user run and, as UTF-8, into the login header.
const QString teacher = u"Ольга"_s;
const QString password = u"мел и доска"_s;
// "Ольга:мел и доска" in UTF-8 and base64, written out by hand (printf … | base64).
const QByteArray teacherHeader = "Basic 0J7Qu9GM0LPQsDrQvNC10Lsg0Lgg0LTQvtGB0LrQsA==";

// The value of a task that must succeed; every test here is over in far less than the bound.
template <typename T> auto awaitTask(QCoro::Task<T> task) {
    // settle() gives up after 30000 ms. A failure stops the whole run with qFatal, because QVERIFY
    // returns without a value and so cannot be used in a function that has to return one.
    auto outcome = settle(std::move(task), 30000);
    if (!outcome.succeeded())
        qFatal("a task failed or did not end: %s", qPrintable(outcome.error));
    return *outcome.value;
}

// The secure flag stays at its default, so this is a plain HTTP address. The numeric host matters
// to loginStaysWithItsHost, where "localhost" has to count as a different host.
ServerAddress local(quint16 port) {
    return ServerAddress{.host = u"127.0.0.1"_s, .port = port};
}

bool makeCertificate(const QString& certificate, const QString& key) {
    return test_certificate::make(certificate, key, u"127.0.0.1"_s);
}

// Gives the fingerprint in the form the pin takes: 32 raw bytes, not hexadecimal text. It is the
// expected value that the certificate reported by the client is compared with.
QByteArray opensslSha256(const QString& certificate) {
    return test_certificate::sha256(certificate);
}

} // namespace

// Each test builds its own server, and its own temporary directory where it needs files, so no
// state passes from one test to the next. A slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row. Failures that a test expects go through settle(),
// which returns the error; everything else goes through awaitTask(), which aborts on one.
class ServerConnectionTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatTeachersType_data();
    void readsWhatTeachersType();
    void writesAddressesBackAsTyped();
    void remembersServersAcrossRuns();

    void checkSaysWhatTheServerDid_data();
    void checkSaysWhatTheServerDid();
    void checkCountsTheReferenceServersTests();
    void checkLogsInToAServerWithAccounts();

    void loginHeaderAddedAloneToEveryRequest();
    void loginStaysWithItsHost();

    void clientAndServerPackagesAgreeOnTheServer();

    void trustsAPinnedCertificateOnly();
    void refusesARedirectFromHttpsToHttp();
};

// In the refused rows the host, port and secure columns are only fillers: the test returns before
// it compares them.
void ServerConnectionTest::readsWhatTeachersType_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("refused");

    // With neither scheme nor port typed, the entry means plain HTTP on port 80.
    QTest::newRow("host") << u"school.example"_s << u"school.example"_s << 80 << false << false;
    QTest::newRow("host and port")
        << u"192.168.1.20:8080"_s << u"192.168.1.20"_s << 8080 << false << false;
    QTest::newRow("http scheme, slash")
        << u"http://school.example:8080/"_s << u"school.example"_s << 8080 << false << false;
    // The default port follows the scheme, so the same host gives 443 here and 80 in the first
    // row.
    QTest::newRow("https takes 443")
        << u"https://school.example"_s << u"school.example"_s << 443 << true << false;
    // The scheme is matched without regard to case, and a typed port wins over 443.
    QTest::newRow("https with a port")
        << u"HTTPS://192.168.1.20:8443"_s << u"192.168.1.20"_s << 8443 << true << false;
    // Port 80 typed under https has to stay 80. A parser that took 80 to mean "no port given"
    // would turn it into 443.
    QTest::newRow("https on port 80 asked for")
        << u"https://school.example:80"_s << u"school.example"_s << 80 << true << false;
    // The brackets only separate the address from the port; the host is kept without them, as
    // "::1".
    QTest::newRow("IPv6 in brackets")
        << u"https://[::1]:8443"_s << u"::1"_s << 8443 << true << false;
    QTest::newRow("spaces around")
        << u"  school.example  "_s << u"school.example"_s << 80 << false << false;
    // A lone space is trimmed to nothing, and an empty entry is refused rather than given a
    // default host.
    QTest::newRow("empty") << u" "_s << QString() << 0 << false << true;
    QTest::newRow("a path") << u"school.example/zachet"_s << QString() << 0 << false << true;
    QTest::newRow("another scheme") << u"ftp://school.example"_s << QString() << 0 << false << true;
    // 70000 is above 65535, the highest port. Stored unchecked in 16 bits it would wrap to 4464
    // and point at another port without a word.
    QTest::newRow("port out of range")
        << u"school.example:70000"_s << QString() << 0 << false << true;
}

void ServerConnectionTest::readsWhatTeachersType() {
    QFETCH(QString, typed);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, secure);
    QFETCH(bool, refused);
    // The result is a variant: a ServerAddress when the text was understood, otherwise a QString
    // with the message for the teacher.
    const auto parsed = parseServerEntry(typed);
    if (refused) {
        const auto* problem = std::get_if<QString>(&parsed);
        QVERIFY(problem);
        QVERIFY2(!problem->contains(u"the "_s), qPrintable(*problem)); // in Russian
        return;
    }
    const auto* server = std::get_if<ServerAddress>(&parsed);
    // The condition in the message keeps std::get<QString> away from a variant that holds an
    // address, where it would throw.
    QVERIFY2(server, server ? "" : qPrintable(std::get<QString>(parsed)));
    QCOMPARE(server->host, host);
    QCOMPARE(server->port, port);
    QCOMPARE(server->secure, secure);
}

// serverText() and parseServerEntry() have to be inverses: an address written out and read again
// must equal the first one in host, port and scheme. Otherwise a server shown to the teacher and
// confirmed unchanged could become another one.
void ServerConnectionTest::writesAddressesBackAsTyped() {
    const QList<ServerAddress> servers{
        {.host = u"school.example"_s},
        {.host = u"192.168.1.20"_s, .port = 8080},
        {.host = u"school.example"_s, .port = 443, .secure = true},
        {.host = u"school.example"_s, .port = 80, .secure = true},
        {.host = u"::1"_s, .port = 8443, .secure = true},
    };
    for (const ServerAddress& server : servers) {
        const auto back = parseServerEntry(serverText(server));
        QVERIFY2(std::holds_alternative<ServerAddress>(back), qPrintable(serverText(server)));
        QCOMPARE(std::get<ServerAddress>(back), server);
    }
    // The round trip alone would also pass if writer and reader shared a mistake, so some of the
    // texts are fixed here word for word.
    QCOMPARE(serverText(servers.at(1)), u"192.168.1.20:8080"_s);
    // A port that is the default of its scheme is left out of the text.
    QCOMPARE(serverText(servers.at(2)), u"https://school.example"_s);
    // QUrl treats a missing port and an explicit 443 as different URLs, so this also checks that
    // endpointUrl() leaves the default port out.
    QCOMPARE(endpointUrl(servers.at(2), u"getGrades.php"_s),
             QUrl(u"https://school.example/getGrades.php"_s));
    // Port 80 is not the default for https, so it must stay in the URL; without it the request
    // would go to 443.
    QCOMPARE(endpointUrl(servers.at(3), u"getGrades.php"_s),
             QUrl(u"https://school.example:80/getGrades.php"_s));
}

// Each block stands for one run of the program: its QSettings writes pending changes to the file
// when it is destroyed, and the next block opens the same file anew. Inside a block, stored is
// declared before settings because settings works on it and must go first.
void ServerConnectionTest::remembersServersAcrossRuns() {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"zachet.ini"_s);
    const ServerAddress school{.host = u"192.168.1.20"_s, .port = 8080};
    const ServerAddress district{.host = u"zachet.district.example"_s, .port = 443, .secure = true};
    // Another server on the district's host: what is kept of one is not the other's.
    const ServerAddress beside{.host = u"zachet.district.example"_s, .port = 8080};
    {
        QSettings stored(file, QSettings::IniFormat);
        ServerSettings settings(stored);
        // Nothing has been remembered yet, and that is nullopt rather than an address with default
        // values.
        QCOMPARE(settings.lastServer(), std::nullopt);
        settings.remember(school);
        settings.remember(district);
        // Remembering a known server again moves it to the front without a second entry: school,
        // district, school is read back below as {school, district}.
        settings.remember(school);
        // 32 bytes is the length of a SHA-256 digest. The pin is stored for the district server
        // only.
        settings.pinCertificate(district, QByteArray(32, '\x5a'));
        settings.setUserName(district, teacher);
    }
    {
        QSettings stored(file, QSettings::IniFormat);
        ServerSettings settings(stored);
        QCOMPARE(settings.servers(), (QList<ServerAddress>{school, district}));
        QCOMPARE(settings.lastServer(), school);
        QCOMPARE(settings.pinnedCertificate(district), QByteArray(32, '\x5a'));
        // A server without a pin gives an empty array, so a pin on one server does not spread to
        // another.
        QCOMPARE(settings.pinnedCertificate(school), QByteArray());
        QCOMPARE(settings.userName(district), teacher);
        // The newest server goes to the front, making the list beside, school, district. It shares
        // its host with district but not the port or scheme, so it must start with no pin and no
        // user name.
        settings.remember(beside);
        QCOMPARE(settings.pinnedCertificate(beside), QByteArray());
        QCOMPARE(settings.userName(beside), QString());
        settings.setUserName(beside, u"guest"_s);
        QCOMPARE(settings.userName(district), teacher);
        // Forgetting has to drop the pin and the user name together with the address, and only for
        // this server: beside, on the same host, keeps "guest", as the last block checks.
        settings.forget(district);
    }
    QSettings stored(file, QSettings::IniFormat);
    ServerSettings settings(stored);
    QCOMPARE(settings.servers(), (QList<ServerAddress>{beside, school}));
    QCOMPARE(settings.userName(beside), u"guest"_s);
    QCOMPARE(settings.pinnedCertificate(district), QByteArray());
    QCOMPARE(settings.userName(district), QString());
    // The file holds no secret: only addresses, names and fingerprints.
    QFile raw(file);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains(password.toUtf8()));
}

// An empty host column means the scripted server's own address. The delay is weighed against the
// 300 ms limit that the test gives to checkServer().
void ServerConnectionTest::checkSaysWhatTheServerDid_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sentence");

    // The list has a single entry, so the expected sentence uses the singular, "1 тест".
    const QByteArray list =
        R"([{"testName":"Дроби","tableName":"drobi_5","score_for_5":"9","score_for_4":"7","score_for_3":"5","score_for_2":"0","class":"5","author":"Ольга"}])";
    QTest::newRow("answering") << ScriptedServer::json(list) << 0 << false << QString()
                               << u"Сервер отвечает: 1 тест"_s;
    QTest::newRow("refused") << QByteArray() << 0 << true << QString() << u"Соединение отклонено"_s;
    // The .invalid domain is reserved and does not resolve, so the look fails at the name lookup
    // and no request reaches the scripted server.
    QTest::newRow("unknown host") << QByteArray() << 0 << false << u"nowhere.invalid"_s
                                  << u"Сервер не найден"_s;
    // The answer itself is a good list, but 20000 ms is far past the 300 ms limit, so only the
    // wait can cause this result.
    QTest::newRow("no answer in time")
        << ScriptedServer::json(list) << 20000 << false << QString() << u"Сервер не отвечает"_s;
    QTest::newRow("login needed") << ScriptedServer::response(401, "text/plain", "login required\n")
                                  << 0 << false << QString() << u"Нужен вход"_s;
    // Retry-After is in seconds and the sentence in minutes: 600 / 60 = 10.
    QTest::newRow("logins held")
        << QByteArray("HTTP/1.1 429 Too Many\r\nRetry-After: 600\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n")
        << 0 << false << QString() << u"Слишком много попыток входа, повторите через 10 минут"_s;
    // The status 500 is not named to the teacher; any page that is not a list of tests gets this
    // sentence.
    QTest::newRow("an error page")
        << ScriptedServer::response(500, "text/html", "<h1>oops</h1>") << 0 << false << QString()
        << u"Ответ не похож на список тестов"_s;
}

void ServerConnectionTest::checkSaysWhatTheServerDid() {
    QFETCH(QByteArray, answer);
    QFETCH(int, delayMs);
    QFETCH(bool, down);
    QFETCH(QString, host);
    QFETCH(QString, sentence);
    ScriptedServer server;
    server.answer("/get_top_data.php", answer, delayMs);
    if (down)
        server.goDown();
    ServerAddress address = local(server.port());
    if (!host.isEmpty())
        address.host = host;
    // No login and no pin are passed. The short limit keeps the row with the late answer quick,
    // and the other rows are answered at once or fail before it.
    const ServerCheck check = awaitTask(checkServer(address, {}, 300ms));
    QCOMPARE(checkSentence(check), sentence);
}

// Runs the real server on a demo database and compares the client's count with the number of tests
// read straight from that database file.
void ServerConnectionTest::checkCountsTheReferenceServersTests() {
    QTemporaryDir dir;
    const QString db = dir.filePath(u"zachet.sqlite"_s);
    // Starts at zero so that the check after startServer() fails if no port was reported.
    quint16 port = 0;
    const auto process = startServer({u"--db"_s, db, u"--demo"_s}, &port);
    QVERIFY(port != 0);
    QString problem;
    // Opens the file the running server uses, to get the expected count without going through HTTP
    // or the client.
    const auto storage = Storage::open(db, &problem);
    QVERIFY2(storage, qPrintable(problem));
    const qsizetype tests = storage->tests()->size();
    // With more than one test the count cannot be confused with the single entry of the scripted
    // list, nor with an empty answer.
    QVERIFY(tests > 1);
    const ServerCheck check = awaitTask(checkServer(local(port), {}, 10s));
    QCOMPARE(check.state, ServerState::Answering);
    QCOMPARE(check.tests, tests);
    // The number comes from the demo data, so the noun form is worked out with russianCount()
    // instead of being fixed in the text.
    QCOMPARE(checkSentence(check),
             u"Сервер отвечает: "_s + russianCount(tests, u"тест"_s, u"теста"_s, u"тестов"_s));
    QVERIFY(stop(*process));
}

void ServerConnectionTest::checkLogsInToAServerWithAccounts() {
    QTemporaryDir dir;
    const QString db = dir.filePath(u"zachet.sqlite"_s);
    // The account is added by a separate run of the program that must end with code 0 before the
    // server starts on the same file. The password goes in through standard input, closed by a
    // newline, so it does not appear among the arguments.
    QCOMPARE(runToEnd({u"--db"_s, db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                      password.toUtf8() + '\n')
                 .exitCode,
             0);
    quint16 port = 0;
    const auto process = startServer({u"--db"_s, db}, &port);
    QVERIFY(port != 0);
    // One look with the given header, reduced to its state. An empty header stands for no login at
    // all.
    const auto look = [port](const QByteArray& authorization) {
        return awaitTask(checkServer(local(port), {.authorization = authorization}, 10s)).state;
    };
    QCOMPARE(look({}), ServerState::LoginNeeded);
    // The name is right and only the password is wrong. The state has to differ from the one
    // without a login, so that a screen can tell "log in" from "that login was not accepted".
    QCOMPARE(look("Basic " + QByteArray("Ольга:мимо").toBase64()), ServerState::LoginRefused);
    QCOMPARE(look(teacherHeader), ServerState::Answering);

    // AppLogic carries the login on the screens' fetches too.
    AppLogic logic(local(port));
    // The expected warning has to be announced before the call that logs it; the test also fails
    // if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^getGrade failed: .*status 401"_s));
    QVERIFY(settle(logic.getGrade()).failed());
    // The address stays the same and only the login is new, so the success that follows is due to
    // the header.
    logic.setServer(local(port), {.authorization = teacherHeader});
    // There is no QVERIFY here because awaitTask() aborts the run if the fetch fails.
    awaitTask(logic.getGrade());
    QVERIFY(stop(*process));
}

// Sends the same test twice to the same server, first without and then with a login, and compares
// the two requests byte by byte. The login may add its one header line and change nothing else,
// neither the other headers nor the body.
void ServerConnectionTest::loginHeaderAddedAloneToEveryRequest() {
    ScriptedServer server;
    server.answer("/postTest.php", ScriptedServer::json("{}"));
    server.answer("/get_top_data.php", ScriptedServer::json("[]"));
    const Test test{.testName = u"Дроби"_s, .tableName = u"drobi_5"_s};
    AppLogic logic(local(server.port()));
    awaitTask(logic.postTest(test));
    logic.setServer(local(server.port()), {.authorization = teacherHeader});
    awaitTask(logic.postTest(test));
    // A read is tried as well as a post, since the header must not depend on the kind of request.
    QVERIFY(awaitTask(logic.readTestsAside()));
    const QList<ScriptedServer::Request> posts = server.requestsTo("/postTest.php");
    QCOMPARE(posts.size(), 2);
    QCOMPARE(posts.at(1).body, posts.at(0).body);
    QCOMPARE(posts.at(1).head.count("Authorization: "), 1);
    // Cutting the one login line out of the second head must leave exactly the first. Any other
    // header that was added, lost or moved would show up as a difference.
    QByteArray without = posts.at(1).head;
    without.replace(QByteArray("Authorization: " + teacherHeader + "\r\n"), "");
    QCOMPARE(without, posts.at(0).head);
    // The line break in front makes sure that the header starts a line of its own rather than
    // being part of another header's value.
    QVERIFY(server.requestsTo("/get_top_data.php")
                .at(0)
                .head.contains(QByteArray("\r\nAuthorization: " + teacherHeader + "\r\n")));
}

void ServerConnectionTest::loginStaysWithItsHost() {
    ScriptedServer server;
    // The same server under another name: a redirect there may not take the login along.
    server.answer(
        "/get_top_data.php",
        "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + QByteArray::number(server.port()) +
            "/moved\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The check can end in Answering only if the redirect was followed, which keeps the last
    // assertion from passing merely because the second request was missing.
    server.answer("/moved", ScriptedServer::json("[]"));
    const ServerCheck check =
        awaitTask(checkServer(local(server.port()), {.authorization = teacherHeader}, 10s));
    QCOMPARE(check.state, ServerState::Answering);
    QVERIFY(server.requestsTo("/get_top_data.php").at(0).head.contains(teacherHeader));
    QVERIFY(!server.requestsTo("/moved").at(0).head.contains("Authorization"));
}

// The client's default is where the server's package listens, in the sources of both.
void ServerConnectionTest::clientAndServerPackagesAgreeOnTheServer() {
    // A file that cannot be read gives an empty string, in which the patterns find nothing, so the
    // hasMatch() checks catch a wrong path too.
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString root = QStringLiteral(ZACHET_SOURCE_DIR);
    // The raw string needs its own delimiter "re", because the pattern contains a bracket followed
    // by a quote, which would end a plain raw string early.
    const auto clientDefault = QRegularExpression(uR"re(set\(ZACHET_DEFAULT_SERVER "([^"]+)")re"_s)
                                   .match(read(root + u"/CMakeLists.txt"_s));
    QVERIFY(clientDefault.hasMatch());
    // The default goes through the same parser as an address typed by a teacher, so it must be a
    // valid entry as well as the right one.
    const auto offered = parseServerEntry(clientDefault.captured(1));
    QVERIFY(std::holds_alternative<ServerAddress>(offered));
    for (const QString& file :
         {u"/packaging/zachet-server.default"_s, u"/packaging/zachet-server.service.in"_s}) {
        const auto listen = QRegularExpression(u"ZACHET_LISTEN=(\\S+)"_s).match(read(root + file));
        QVERIFY2(listen.hasMatch(), qPrintable(file));
        const auto served = parseServerAddress(listen.captured(1));
        QVERIFY(std::holds_alternative<ServerAddress>(served));
        // The parsed addresses are compared rather than the texts, so host, port and scheme must
        // agree while the spelling may differ.
        QCOMPARE(std::get<ServerAddress>(served), std::get<ServerAddress>(offered));
    }
}

// Looks at one TLS server three times with the same login and changes only the pin: no pin gives
// Untrusted, the right one Answering, and the pin of another certificate CertificateChanged.
void ServerConnectionTest::trustsAPinnedCertificateOnly() {
    QTemporaryDir dir;
    const QString db = dir.filePath(u"zachet.sqlite"_s);
    const QString cert = dir.filePath(u"cert.pem"_s);
    const QString other = dir.filePath(u"other.pem"_s);
    QVERIFY(makeCertificate(cert, dir.filePath(u"key.pem"_s)));
    // A second certificate for the same host, so that the wrong pin differs from the right one by
    // the certificate alone and not by the name in it.
    QVERIFY(makeCertificate(other, dir.filePath(u"other-key.pem"_s)));
    QCOMPARE(runToEnd({u"--db"_s, db, u"--add-user"_s, teacher, u"--password-stdin"_s},
                      password.toUtf8() + '\n')
                 .exitCode,
             0);
    quint16 port = 0;
    const auto process = startServer(
        {u"--db"_s, db, u"--tls-cert"_s, cert, u"--tls-key"_s, dir.filePath(u"key.pem"_s)}, &port);
    QVERIFY(port != 0);
    const ServerAddress server{.host = u"127.0.0.1"_s, .port = port, .secure = true};
    const QByteArray fingerprint = opensslSha256(cert);
    // Guards the expected value itself: an empty fingerprint, or one in 64 hexadecimal digits,
    // would spoil the comparisons below.
    QCOMPARE(fingerprint.size(), 32);

    // Never seen: refused, with the certificate to show.
    ServerCheck check = awaitTask(checkServer(server, {.authorization = teacherHeader}, 10s));
    QCOMPARE(check.state, ServerState::Untrusted);
    // The fingerprint is the SHA-256 of the certificate in DER form. The refused look must hand
    // over the certificate the server really presented, or the user would be accepting a different
    // one.
    QCOMPARE(QCryptographicHash::hash(check.certificateDer, QCryptographicHash::Sha256),
             fingerprint);
    // Accepted: answered, the login taken.
    check = awaitTask(
        checkServer(server, {.authorization = teacherHeader, .pinnedSha256 = fingerprint}, 10s));
    QCOMPARE(check.state, ServerState::Answering);
    // Another certificate pinned: the server's one is a changed certificate.
    check = awaitTask(checkServer(
        server, {.authorization = teacherHeader, .pinnedSha256 = opensslSha256(other)}, 10s));
    // A pin that does not match is reported apart from a missing pin, so a screen can warn about a
    // change instead of asking as if for the first time.
    QCOMPARE(check.state, ServerState::CertificateChanged);
    QVERIFY(stop(*process));
}

// A TLS server with a pinned certificate sends the client on to a plain HTTP server at the same
// address. The request has to fail there, since following it would leave the encrypted connection,
// and the plain server must not see a single request.
void ServerConnectionTest::refusesARedirectFromHttpsToHttp() {
    QTemporaryDir dir;
    const QString cert = dir.filePath(u"cert.pem"_s);
    const QString key = dir.filePath(u"key.pem"_s);
    QVERIFY(makeCertificate(cert, key));
    QFile keyFile(key);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(cert).value(0));
    // QSslKey reads from the open device and has to be told the algorithm; the keys of these
    // certificates are elliptic curve ones.
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    QSslServer redirecting;
    redirecting.setSslConfiguration(tls);
    // No port is given, so the system picks a free one; serverPort() supplies it for the address
    // below.
    QVERIFY(redirecting.listen(QHostAddress::LocalHost));
    ScriptedServer plain;
    // The target would give a good answer, so a client that followed the redirect would succeed
    // and fail this test.
    plain.answer("/get_top_data.php", ScriptedServer::json("[]"));
    // QSslServer announces a connection here once its TLS handshake is done, so the socket is
    // ready for the HTTP exchange.
    connect(&redirecting, &QSslServer::pendingConnectionAvailable, this, [&] {
        QTcpSocket* socket = redirecting.nextPendingConnection();
        // The reply is written only when the blank line that ends the request head has come. The
        // socket is also the context of the connection, so the handler goes away with it.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, &plain] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:" +
                          QByteArray::number(plain.port()) +
                          "/get_top_data.php\r\nContent-Length: 0\r\n\r\n");
            // Closes only after the waiting bytes have been written, so the redirect is not cut
            // off.
            socket->disconnectFromHost();
        });
    });
    const ServerAddress server{
        .host = u"127.0.0.1"_s, .port = redirecting.serverPort(), .secure = true};
    // Uses settle() because a failure is expected. It also keeps events running while it waits,
    // which both servers in this thread need in order to answer.
    const auto outcome =
        settle(httpGet(endpointUrl(server, u"get_top_data.php"_s), 10s,
                       {.authorization = teacherHeader, .pinnedSha256 = opensslSha256(cert)}));
    // Tells a request that ended with an error from one that was still running when settle() gave
    // up.
    QVERIFY(outcome.done);
    QVERIFY2(outcome.error.contains(u"redirect to another scheme"_s), qPrintable(outcome.error));
    QVERIFY(plain.requests().isEmpty());
}

// Runs the tests with an event loop but without a GUI, so no display is needed. The .moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(ServerConnectionTest)
#include "test_server_connection.moc"
