// Logins of a school's directory users on the zachet-server executable, against Debian's slapd
// started for the test: a bind as the user over plain LDAP, StartTLS and LDAPS, roles from the
// groups, names that a careless DN would let through, and the directory stopped.
#include "directory_server.h"
#include "sample_forms.h"
#include "server_client.h"
#include "server_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

// Each user has a different password, so one user's valid password serves as a wrong one for
// another. petrova is in neither group, zavuch is a viewer and director an admin. In the fourth DN
// the backslash keeps the comma inside the uid value, and the raw string literal passes it through
// as written; the uid attribute holds the same name unescaped.
const QString people = uR"(dn: dc=school,dc=test
objectClass: dcObject
objectClass: organization
o: school
dc: school

dn: ou=people,dc=school,dc=test
objectClass: organizationalUnit
ou: people

dn: uid=petrova,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: petrova
cn: Petrova
sn: Petrova
userPassword: domain-pass-1

dn: uid=zavuch,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: zavuch
cn: Zavuch
sn: Zavuch
userPassword: domain-pass-2

dn: uid=director,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: director
cn: Director
sn: Director
userPassword: domain-pass-3

dn: uid=o\,brien*)(,ou=people,dc=school,dc=test
objectClass: inetOrgPerson
uid: o,brien*)(
cn: OBrien
sn: OBrien
userPassword: domain-pass-4

dn: cn=viewers,dc=school,dc=test
objectClass: groupOfNames
cn: viewers
member: uid=zavuch,ou=people,dc=school,dc=test

dn: cn=admins,dc=school,dc=test
objectClass: groupOfNames
cn: admins
member: uid=director,ou=people,dc=school,dc=test
)"_s;

// This name is not among the directory's entries, so its logins can succeed only through the
// server's own accounts.
const QString localTeacher = u"ivanova"_s;
const QString localPassword = u"local-pass"_s;

} // namespace

// One directory serves all cases, while each data row gets a new database and a new server
// process. A row's function picks the connection options, starts the server with them and judges a
// login by the HTTP status.
class ServerDirectoryTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void logsInDirectoryUsers_data();
    void logsInDirectoryUsers();
    void givesRolesByGroup_data();
    void givesRolesByGroup();
    void refusesEveryoneOfADirectoryDown();

private:
    void startServer(const QStringList& connection);
    // An empty form makes a GET, any other a POST. The credentials go with every request, so no
    // session carries over from one call to the next.
    HttpAnswer request(const QString& name, const QString& password, const QString& path,
                       const FormFields& form = {}) {
        return rawExchange(m_port,
                           rawRequest(form.isEmpty() ? "GET" : "POST", path, encodeForm(form),
                                      basicAuthorization(name, password)));
    }

    // Shared by all rows and left running; a case that stops its directory starts another.
    DirectoryServer m_directory;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir and so destroyed before it: the process ends before its database's
    // folder is removed.
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
};

// The variable has to be set before any server starts, since a child process receives the
// environment as it stands at that moment.
void ServerDirectoryTest::initTestCase() {
    QString error;
    QVERIFY2(m_directory.start(people, &error), qPrintable(error));
    // libldap reads the certificate authority to trust from its environment.
    ::setenv("LDAPTLS_CACERT", QFile::encodeName(m_directory.certificatePath()).constData(), 1);
}

// Runs before every data row. The account is written by a separate run of the executable that ends
// before the row's server opens the same database file.
void ServerDirectoryTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A local account beside the directory's users.
    QCOMPARE(runToEnd({u"--db"_s, m_dir->filePath(u"zachet.sqlite"_s), u"--add-user"_s,
                       localTeacher, u"--password-stdin"_s},
                      localPassword.toUtf8() + '\n')
                 .exitCode,
             0);
}

// Qt Test calls this after a failed row too, so a check that returns early leaves no server
// running. The pointer is null if the row never started one.
void ServerDirectoryTest::cleanup() {
    if (m_server)
        QVERIFY(stop(*m_server));
    m_server.reset();
}

void ServerDirectoryTest::startServer(const QStringList& connection) {
    // The leading :: is needed: inside the class the plain name finds this member function, not
    // the helper from server_process.h.
    m_server =
        ::startServer(QStringList{u"--db"_s, m_dir->filePath(u"zachet.sqlite"_s),
                                  u"--ldap-user-dn"_s, u"uid=%s,ou=people,dc=school,dc=test"_s,
                                  u"--ldap-group-viewer"_s, u"cn=viewers,dc=school,dc=test"_s,
                                  u"--ldap-group-admin"_s, u"cn=admins,dc=school,dc=test"_s} +
                          connection,
                      &m_port);
    QVERIFY(m_port != 0);
}

void ServerDirectoryTest::logsInDirectoryUsers_data() {
    QTest::addColumn<QStringList>("connection");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");

    const struct {
        const char* name;
        QStringList connection;
    } connections[] = {
        {"ldap", {u"--ldap-url"_s, m_directory.ldapUrl()}},
        {"starttls", {u"--ldap-url"_s, m_directory.ldapUrl(), u"--ldap-starttls"_s}},
        {"ldaps", {u"--ldap-url"_s, m_directory.ldapsUrl()}},
    };
    // Three connections by four logins give twelve rows, named like "starttls, a local account".
    for (const auto& connection : connections) {
        // The wrong password is zavuch's, valid for another entry only. The empty one matters
        // because LDAP lets a directory accept a bind with a DN and no password as an anonymous
        // one, so a successful bind alone would not prove who is logging in.
        const struct {
            const char* name;
            QString user;
            QString password;
            int status;
        } logins[] = {
            {"a directory user", u"petrova"_s, u"domain-pass-1"_s, 200},
            {"a wrong directory password", u"petrova"_s, u"domain-pass-2"_s, 401},
            {"an empty password", u"petrova"_s, u""_s, 401},
            {"a local account", localTeacher, localPassword, 200},
        };
        for (const auto& login : logins)
            QTest::addRow("%s, %s", connection.name, login.name)
                << connection.connection << login.user << login.password << login.status;
    }
    // How a name is put into the DN does not depend on the transport, so plain LDAP is enough for
    // these rows.
    const QStringList plain = {u"--ldap-url"_s, m_directory.ldapUrl()};
    QTest::newRow("a name with *)( and a comma")
        << plain << u"o,brien*)("_s << u"domain-pass-4"_s << 200;
    // Unescaped, the name would make the DN of petrova's entry.
    QTest::newRow("a name that would be another DN")
        << plain << u"petrova,ou=people,dc=school,dc=test"_s << u"domain-pass-1"_s << 401;
    // In a search filter the asterisk would match every uid, petrova's included, and the password
    // is hers.
    QTest::newRow("a name that is a filter") << plain << u"*"_s << u"domain-pass-1"_s << 401;
}

void ServerDirectoryTest::logsInDirectoryUsers() {
    QFETCH(QStringList, connection);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, status);

    startServer(connection);
    QCOMPARE(request(name, password, u"/get_top_data.php"_s).status, status);
}

// The status is that of posting a new test; an empty refusal means the answer's text is not
// compared.
void ServerDirectoryTest::givesRolesByGroup_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("a teacher") << u"petrova"_s << u"domain-pass-1"_s << 200 << QString();
    QTest::newRow("a viewer") << u"zavuch"_s << u"domain-pass-2"_s << 403 << u"Только просмотр"_s;
    QTest::newRow("an admin") << u"director"_s << u"domain-pass-3"_s << 200 << QString();
}

void ServerDirectoryTest::givesRolesByGroup() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, refusal);

    startServer({u"--ldap-url"_s, m_directory.ldapUrl()});
    // A test of a local teacher's, which only its owner and an admin change.
    QCOMPARE(request(localTeacher, localPassword, u"/postTest.php"_s, testFields(u"t"_s)).status,
             200);
    // Posting and then removing tells the three roles apart: petrova gets 200 and 403, zavuch 403
    // and 403, director 200 and 200. The new test has its own name, so it cannot clash with "t".
    const HttpAnswer posted = request(name, password, u"/postTest.php"_s, testFields(u"own"_s));
    QCOMPARE(posted.status, status);
    if (!refusal.isEmpty())
        QCOMPARE(QString::fromUtf8(posted.body).trimmed(), refusal);
    const HttpAnswer removed =
        request(name, password, u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}});
    QCOMPARE(removed.status, name == u"director" ? 200 : 403);
}

void ServerDirectoryTest::refusesEveryoneOfADirectoryDown() {
    // A directory of this case's own, since stopping the shared one would break any row run after
    // it.
    DirectoryServer directory;
    QString error;
    QVERIFY2(directory.start(people, &error), qPrintable(error));
    startServer({u"--ldap-url"_s, directory.ldapUrl()});
    // This login has to succeed while the directory is up, or there would be nothing remembered to
    // go on with later.
    QCOMPARE(request(u"petrova"_s, u"domain-pass-1"_s, u"/get_top_data.php"_s).status, 200);
    directory.stop();

    // Remembered logins go on; new ones are neither let in nor counted as failures.
    QCOMPARE(request(u"petrova"_s, u"domain-pass-1"_s, u"/get_top_data.php"_s).status, 200);
    // The password is right, but zavuch has not logged in to this server before, so only the
    // directory could confirm it. Every repeat has to get the same answer as the first.
    for (int i = 0; i < 6; ++i) {
        const HttpAnswer answer = request(u"zavuch"_s, u"domain-pass-2"_s, u"/get_top_data.php"_s);
        QCOMPARE(answer.status, 503);
        QCOMPARE(QString::fromUtf8(answer.body).trimmed(), u"Каталог недоступен"_s);
    }
    // With no directory to ask, a wrong password cannot be told from a right one, hence 503 and
    // not 401.
    QCOMPARE(request(u"zavuch"_s, u"wrong"_s, u"/get_top_data.php"_s).status, 503);
    QCOMPARE(request(localTeacher, localPassword, u"/get_top_data.php"_s).status, 200);
}

QTEST_GUILESS_MAIN(ServerDirectoryTest)
#include "test_server_directory.moc"
