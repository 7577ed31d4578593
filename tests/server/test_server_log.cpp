// What zachet-server's two logs say of requests and logins that a client shaped to forge lines:
// each event is one line, every value a client sent is shown escaped and in its place, and the
// security log holds the logins apart from the requests. The server runs in process on SQLite.
#include "http_server.h"
#include "password_hash.h"
#include "server_client.h"
#include "storage.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

const QString teacher = u"petrova"_s;
const QString teacherPassword = u"верный пароль"_s;

// A line no client can have written: no control character, no separator of lines.
bool plainLine(const QString& line) {
    return !line.contains(QRegularExpression(u"[\\x00-\\x1f\\x7f-\\x9f\\x{2028}\\x{2029}]"_s));
}

} // namespace

class ServerLogTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void logsRequestPathsAsSent_data();
    void logsRequestPathsAsSent();
    void logsLoginNamesEscaped_data();
    void logsLoginNamesEscaped();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<ZachetServer> m_server;
    quint16 m_port = 0;
    QStringList m_requests;
    QStringList m_security;
};

void ServerLogTest::init() {
    m_requests.clear();
    m_security.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QString error;
    m_storage = Storage::open(m_dir->filePath(u"zachet.sqlite"_s), &error);
    QVERIFY2(m_storage, qPrintable(error));
    const std::optional<QByteArray> hash = hashPassword(teacherPassword);
    QVERIFY(hash);
    QCOMPARE(m_storage->addAccount({teacher, u"teacher"_s}, *hash), Storage::Change::Done);
    // Each log line is taken apart at its line breaks, as a reader of the journal would see it.
    m_server = std::make_unique<ZachetServer>(
        *m_storage, [this](const QString& line) { m_requests += line.split(u'\n'); });
    m_server->setSecurityLog([this](const QString& line) { m_security += line.split(u'\n'); });
    m_port = m_server->listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(m_port != 0, qPrintable(error));
}

void ServerLogTest::cleanup() {
    m_server.reset();
    m_storage.reset();
    m_dir.reset();
}

void ServerLogTest::logsRequestPathsAsSent_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("shown"); // the path as its line shows it
    QTest::addColumn<int>("status");

    const auto get = [](const QByteArray& target) -> QByteArray {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    };
    QTest::newRow("a whole false line")
        << get("/x%0a2026-01-01T00:00:00.000Z%20POST%20/removeTest.php%20200")
        << u"/x%0A2026-01-01T00:00:00.000Z%20POST%20/removeTest.php%20200"_s << 404;
    QTest::newRow("a terminal escape") << get("/x%1b[2J") << u"/x%1B[2J"_s << 404;
    // Qt's reading of the URL keeps a "%" that starts no sequence as "%25".
    QTest::newRow("places for values") << get("/x%3y%4z") << u"/x%253y%254z"_s << 404;
    QTest::newRow("a known path with a query")
        << get("/get_top_data.php?a=%0a%1") << u"/get_top_data.php"_s << 200;
    // Refused before the HTTP server reads it: the raw target is all there is.
    QTest::newRow("a raw line break in a refused request")
        << QByteArray("POST /x\x1b[31m%5%0a HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                      "9999999\r\n\r\n")
        << u"/x\\x1b[31m%5%0a"_s << 413;
}

void ServerLogTest::logsRequestPathsAsSent() {
    QFETCH(QByteArray, request);
    QFETCH(QString, shown);
    QFETCH(int, status);

    // Without an account the reads are open, as on loopback.
    QCOMPARE(m_storage->removeAccount(teacher), Storage::Change::Done);

    QCOMPARE(rawExchange(m_port, request).status, status);
    QTRY_COMPARE_WITH_TIMEOUT(m_requests.size(), 1, 5000);
    const QString line = m_requests.constFirst();
    static const QRegularExpression form(
        uR"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (GET|POST) (\S+) (\d{3}) \d+\.\d\d ms$)"_s);
    const QRegularExpressionMatch fields = form.match(line);
    QVERIFY2(fields.hasMatch(), qPrintable(line));
    QCOMPARE(fields.captured(2), shown);
    QCOMPARE(fields.captured(3).toInt(), status);
}

void ServerLogTest::logsLoginNamesEscaped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // as the lines quote it

    QTest::newRow("places for values") << u"arg%1name%4"_s << u"\"arg%1name%4\""_s;
    // The name ends at the colon, which HTTP Basic takes as the start of the password.
    QTest::newRow("a line of its own")
        << u"x\nlogin held back: admin"_s << u"\"x\\nlogin held back\""_s;
    QTest::newRow("a terminal escape") << u"\x1b[31mred"_s << u"\"\\x1b[31mred\""_s;
    QTest::newRow("a quote and a backslash")
        << u"a\" from 10.0.0.1\\"_s << u"\"a\\\" from 10.0.0.1\\\\\""_s;
    QTest::newRow("a Unicode line separator") << u"a\u2028b"_s << u"\"a\\u2028b\""_s;
}

void ServerLogTest::logsLoginNamesEscaped() {
    QFETCH(QString, name);
    QFETCH(QString, shown);

    // Five failures hold the name back, the sixth try is refused unheard.
    for (int i = 0; i < 6; ++i)
        rawExchange(m_port, rawRequest("GET", u"/get_top_data.php"_s, {},
                                       basicAuthorization(name, u"неверный"_s)));
    QCOMPARE(rawExchange(m_port, rawRequest("GET", u"/get_top_data.php"_s, {},
                                            basicAuthorization(teacher, teacherPassword)))
                 .status,
             200);

    const QString from = u" from 127.0.0.1"_s;
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected << u"login failed: "_s + shown + from + u", no such account"_s;
    expected << u"logins of "_s + shown + u" or"_s + from +
                    u" held back for 600 s: too many failures within 900 s"_s
             << u"login held back: "_s + shown + from + u", too many failures"_s
             << u"login: \"petrova\""_s + from;
    QCOMPARE(m_security, expected);
    for (const QString& line : std::as_const(m_requests)) {
        QVERIFY2(plainLine(line), qPrintable(line));
        QVERIFY2(!line.startsWith(u"login"_s), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(ServerLogTest)
#include "test_server_log.moc"
