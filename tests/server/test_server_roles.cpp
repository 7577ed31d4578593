// What each role may change over HTTP, in process on each engine: a viewer nothing, a teacher the
// tests they created and those without an owner, an admin everything; a refusal is a 403 in
// Russian and leaves every list as it was.
#include "in_process_server.h"
#include "password_hash.h"
#include "sample_forms.h"
#include "server_client.h"
#include "storage.h"
#include "test_database.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

const QString password = u"пароль для всех"_s;

// The school's accounts by role. petrov made "own", ivanova "other", the admin "common", which
// therefore has no owner.
const std::pair<QString, QString> people[] = {
    {u"petrov"_s, u"teacher"_s},
    {u"ivanova"_s, u"teacher"_s},
    {u"zavuch"_s, u"viewer"_s},
    {u"director"_s, u"admin"_s},
};

FormFields withTable(FormFields fields, const QString& tableName) {
    for (auto& [name, value] : fields)
        if (name == u"tableName")
            value = tableName;
    return fields;
}

} // namespace

class ServerRolesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanup();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void decidesEachChangeByRoleAndOwner_data();
    void decidesEachChangeByRoleAndOwner();
    void followsARoleAndAnOwnerChangedWhileServing();

private:
    HttpAnswer post(const QString& account, const QString& path, const FormFields& fields) {
        return rawExchange(m_in.port, rawRequest("POST", path, encodeForm(fields),
                                                 basicAuthorization(account, password)));
    }
    QByteArray state();

    std::unique_ptr<QTemporaryDir> m_dir;
    InProcessServer m_in;
};

void ServerRolesTest::init() {
    QString location;
    QString engine;
    testdb::prepareCase(m_dir, location, engine);
    if (location.isEmpty())
        return;
    QString error;
    QVERIFY2(m_in.start(location, &error), qPrintable(error));
    const std::optional<QByteArray> hash = hashPassword(password);
    QVERIFY(hash);
    for (const auto& [name, role] : people)
        QCOMPARE(m_in.storage->addAccount({name, role}, *hash), Storage::Change::Done);
    for (const auto& [account, tableName] : {std::pair{u"petrov"_s, u"own"_s},
                                             {u"ivanova"_s, u"other"_s},
                                             {u"director"_s, u"common"_s}}) {
        QCOMPARE(post(account, u"/postTest.php"_s, testFields(tableName)).status, 200);
        QCOMPARE(
            post(account, u"/postQuestion.php"_s, withTable(questionFields(u"вопрос"_s), tableName))
                .status,
            200);
    }
}

void ServerRolesTest::cleanup() {
    m_in.server.reset();
    m_in.storage.reset();
    m_dir.reset();
}

// Every list a client reads, as the viewer reads them.
QByteArray ServerRolesTest::state() {
    const QByteArray viewer = basicAuthorization(u"zavuch"_s, password);
    QByteArray all;
    for (const QString& tableName : {u"own"_s, u"other"_s, u"common"_s, u"new"_s})
        all += rawExchange(m_in.port, rawRequest("POST", u"/getFullTestData.php"_s,
                                                 encodeForm({{u"tableName"_s, tableName}}), viewer))
                   .body;
    for (const QString& path : {u"/get_top_data.php"_s, u"/zachet/v1/sittings"_s})
        all += rawExchange(m_in.port, rawRequest("GET", path, {}, viewer)).body;
    return all;
}

void ServerRolesTest::decidesEachChangeByRoleAndOwner_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("path");
    QTest::addColumn<FormFields>("form");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("refusal");

    const struct {
        const char* name;
        QString path;
        FormFields form;
        bool others; // of another teacher than petrov
    } changes[] = {
        {"post test", u"/postTest.php"_s, testFields(u"new"_s), false},
        {"remove own test", u"/removeTest.php"_s, {{u"tableName"_s, u"own"_s}}, false},
        {"remove other's test", u"/removeTest.php"_s, {{u"tableName"_s, u"other"_s}}, true},
        {"remove common test", u"/removeTest.php"_s, {{u"tableName"_s, u"common"_s}}, false},
        {"post question to own", u"/postQuestion.php"_s,
         withTable(questionFields(u"ещё"_s), u"own"_s), false},
        {"post question to other's", u"/postQuestion.php"_s,
         withTable(questionFields(u"ещё"_s), u"other"_s), true},
        {"post question to common", u"/postQuestion.php"_s,
         withTable(questionFields(u"ещё"_s), u"common"_s), false},
        {"remove question of own",
         u"/removeQuestion.php"_s,
         {{u"question"_s, u"вопрос"_s}, {u"tableName"_s, u"own"_s}},
         false},
        {"remove question of other's",
         u"/removeQuestion.php"_s,
         {{u"question"_s, u"вопрос"_s}, {u"tableName"_s, u"other"_s}},
         true},
        {"remove question of common",
         u"/removeQuestion.php"_s,
         {{u"question"_s, u"вопрос"_s}, {u"tableName"_s, u"common"_s}},
         false},
        // A sitting leaves the test as it is: any teacher may let pupils sit a colleague's.
        {"open a sitting of other's",
         u"/zachet/v1/sittings/open"_s,
         {{u"tableName"_s, u"other"_s}},
         false},
    };
    const QString otherTeachers = u"Тест другого учителя: ivanova"_s;
    for (const auto& change : changes) {
        QTest::addRow("teacher, %s", change.name)
            << u"petrov"_s << change.path << change.form << (change.others ? 403 : 200)
            << (change.others ? otherTeachers : QString());
        QTest::addRow("viewer, %s", change.name)
            << u"zavuch"_s << change.path << change.form << 403 << u"Только просмотр"_s;
        QTest::addRow("admin, %s", change.name)
            << u"director"_s << change.path << change.form << 200 << QString();
    }
}

void ServerRolesTest::decidesEachChangeByRoleAndOwner() {
    QFETCH(QString, account);
    QFETCH(QString, path);
    QFETCH(FormFields, form);
    QFETCH(int, status);
    QFETCH(QString, refusal);

    const QByteArray before = state();
    const HttpAnswer answer = post(account, path, form);
    QCOMPARE(answer.status, status);
    if (status == 403) {
        QCOMPARE(QString::fromUtf8(answer.body).trimmed(), refusal);
        QCOMPARE(state(), before);
    } else {
        QVERIFY(state() != before);
    }
}

// A role or an owner changed on the command line holds from the next change on, though the
// login is remembered; the history names who changed what.
void ServerRolesTest::followsARoleAndAnOwnerChangedWhileServing() {
    const FormFields removeOther{{u"tableName"_s, u"other"_s}};
    QCOMPARE(post(u"petrov"_s, u"/removeTest.php"_s, removeOther).status, 403);
    QCOMPARE(m_in.storage->setTestOwner(u"other"_s, u"petrov"_s), Storage::Change::Done);
    const HttpAnswer refused = post(u"ivanova"_s, u"/removeTest.php"_s, removeOther);
    QCOMPARE(refused.status, 403);
    QCOMPARE(QString::fromUtf8(refused.body).trimmed(), u"Тест другого учителя: petrov"_s);

    QCOMPARE(m_in.storage->setAccountRole(u"petrov"_s, u"viewer"_s), Storage::Change::Done);
    QCOMPARE(post(u"petrov"_s, u"/removeTest.php"_s, removeOther).status, 403);
    QCOMPARE(m_in.storage->setAccountRole(u"petrov"_s, u"teacher"_s), Storage::Change::Done);
    QCOMPARE(post(u"petrov"_s, u"/removeTest.php"_s, removeOther).status, 200);

    const std::optional<QList<HistoryEntry>> history = m_in.storage->history({}, {});
    QVERIFY(history);
    QStringList changes;
    for (const HistoryEntry& entry : *history)
        changes << entry.change;
    QCOMPARE(changes.filter(u"set "_s),
             (QStringList{u"set owner"_s, u"set role"_s, u"set role"_s}));
    QCOMPARE(history->constLast().account, u"petrov"_s);
}

QTEST_GUILESS_MAIN(ServerRolesTest)
#include "test_server_roles.moc"
