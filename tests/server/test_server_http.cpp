// zachet-server over real HTTP on 127.0.0.1: each endpoint, texts kept verbatim, bad input refused
// with nothing changed, the body limit, many writers at once, two instances on one database, and
// list answers in gzip for the requests that take it.
// Every case runs once per engine (SQLite, PostgreSQL) on a fresh database.
#include "http_server.h"
#include "limited_tcp_server.h"
#include "server_client.h"
#include "storage.h"
#include "test_database.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <zlib.h>

using namespace Qt::StringLiterals;
using namespace plainhttp;

namespace {

// The keys of a test in the list, in the order rowsOf() puts their values. Index 1 is tableName,
// which state() relies on. The scores are posted under other names: score5 comes back as
// score_for_5.
const QStringList testKeys = {u"testName"_s,    u"tableName"_s,   u"score_for_5"_s,
                              u"score_for_4"_s, u"score_for_3"_s, u"score_for_2"_s,
                              u"class"_s,       u"author"_s};
// The keys of a question, which are also the names of its form fields; keepsTextsVerbatim() builds
// its form from them. Index 1 is the question's text.
const QStringList questionKeys = {u"type"_s,        u"question"_s,      u"score"_s,
                                  u"answers"_s,     u"correctAnswer"_s, u"comparable"_s,
                                  u"comparableTo"_s};

// The text goes into both testName and author, and the scores are fixed, so testForm("b",
// "второй") is listed as второй, b, 5, 4, 3, 2, 5А, второй in the order of testKeys.
FormFields testForm(const QString& tableName, const QString& text = u"тест"_s) {
    return {{u"testName"_s, text}, {u"tableName"_s, tableName}, {u"author"_s, text},
            {u"score2"_s, u"2"_s}, {u"score3"_s, u"3"_s},       {u"score4"_s, u"4"_s},
            {u"score5"_s, u"5"_s}, {u"class"_s, u"5А"_s}};
}

// The two comparable fields are sent empty rather than left out, and come back as empty strings.
FormFields questionForm(const QString& tableName, const QString& question,
                        const QString& type = u"wr"_s) {
    return {{u"question"_s, question},    {u"type"_s, type},          {u"answers"_s, u"а, б"_s},
            {u"correctAnswer"_s, u"б"_s}, {u"comparable"_s, u""_s},   {u"comparableTo"_s, u""_s},
            {u"score"_s, u"1"_s},         {u"tableName"_s, tableName}};
}

// Works on its own copy, so the caller's form stays complete.
FormFields without(FormFields fields, const QString& name) {
    fields.removeIf([&](const auto& field) { return field.first == name; });
    return fields;
}

// The array of objects of a JSON answer, each value checked to be a string.
QList<QStringList> rowsOf(const HttpAnswer& answer, const QStringList& keys) {
    QList<QStringList> rows;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    // An answer that is no array becomes a single row holding its body, so that a failed
    // comparison prints what the server really sent.
    if (!document.isArray())
        return {{u"not a JSON array: "_s + QString::fromUtf8(answer.body)}};
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        QStringList row;
        // A missing key and a number both become the marker, since neither is a string.
        for (const QString& key : keys)
            row << (object.value(key).isString() ? object.value(key).toString()
                                                 : u"<not a string>"_s);
        // A key too many or too few makes the row one value longer than expected, so the
        // comparison fails even when the known values match.
        if (object.size() != keys.size())
            row << u"<other keys>"_s;
        rows << row;
    }
    return rows;
}

// A raw client connection: what it received and when the server closed it,
// counted from its opening.
class Peer final {
    // The handlers below capture this, so a Peer must stay at its address; a list of them
    // therefore holds pointers.
    Q_DISABLE_COPY_MOVE(Peer)

public:
    explicit Peer(quint16 port, const QByteArray& request = {}) {
        // The handlers are connected before the connection is opened, so neither early bytes nor
        // an early close can be missed.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                         [this] { received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket,
                         [this] { closedAfterMs = m_clock.elapsed(); });
        // The clock starts before connecting, so the time of a close includes the connecting.
        // Bytes written before the connection stands wait in the socket's buffer and go out once
        // it does.
        m_clock.start();
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write(request);
    }

    void write(const QByteArray& bytes) { m_socket.write(bytes); }
    // Runs the event loop while waiting and returns true at once if the close has already come.
    // False means that the connection outlived the time, which some cases expect.
    bool waitClosed(int ms) {
        return QTest::qWaitFor([this] { return closedAfterMs >= 0; }, ms);
    }
    // Counts status lines in all that was received, so an answer counts as soon as it begins,
    // perhaps before its body is complete.
    bool waitAnswers(int count, int ms) {
        return QTest::qWaitFor([&] { return received.count("HTTP/1.1 ") >= count; }, ms);
    }
    // Also true while the connection is still being made.
    bool open() const { return closedAfterMs < 0; }

    QByteArray received;
    // Stays at -1 until the connection closes, as 0 would be a possible time.
    qint64 closedAfterMs = -1;

private:
    QTcpSocket m_socket;
    QElapsedTimer m_clock;
};

// A raw request with one more header line after its request line.
QByteArray withHeader(QByteArray request, const QByteArray& line) {
    // The first line break ends the request line, so the new header goes right behind it, ahead of
    // the others. An empty line leaves the request as it was, which stands for a header not sent.
    return line.isEmpty() ? request : request.insert(request.indexOf("\r\n") + 2, line + "\r\n");
}

// The body of one gzip member by zlib's own inflater; "<not gzip>" for anything else.
QByteArray gunzipped(const QByteArray& coded) {
    // Zeroed, so that zlib uses its own allocation functions.
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib accept the gzip format alone, not its own
    // zlib wrapper.
    inflateInit2(&stream, 15 + 16);
    // zlib declares its input as non-const but does not write to it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.constData()));
    stream.avail_in = uInt(coded.size());
    QByteArray plain;
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    int result = Z_OK;
    // Each turn fills at most one 64 KiB piece. The end of the stream or bad data ends the loop,
    // and so does input cut short: with no progress possible, inflate returns Z_BUF_ERROR.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_out = uInt(piece.size());
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left over: with 60000 of 65536 bytes left, 5536 were produced and
        // are appended.
        plain.append(piece.constData(), piece.size() - qsizetype(stream.avail_out));
    }
    // The stream must have reached its end with no input left, so bytes after the gzip member
    // count as an error too.
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? plain : "<not gzip>"_ba;
}

// The given headers must end with their own line break, since the one added here forms the empty
// line that closes the head.
QByteArray getTopData(const QByteArray& version = "HTTP/1.1", const QByteArray& headers = {}) {
    return "GET /get_top_data.php " + version + "\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

} // namespace

// Each case has two server instances inside the test process, on separate storages over one
// database. Most requests go to the first; the second makes or reads changes to show that neither
// answers from an outdated list. Cases about connection limits start a third one with
// listenWith().
class ServerHttpTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { testdb::addEngines(); }
    void init();
    void cleanup();
    void cleanupTestCase() { testdb::dropOwnDatabase(); }

    void servesEachEndpoint();
    void keepsTextsVerbatim_data();
    void keepsTextsVerbatim();
    void refusesBadInputChangingNothing_data();
    void refusesBadInputChangingNothing();
    void limitsBodySize_data();
    void limitsBodySize();
    void removingTestRemovesItsQuestions();
    void storesConcurrentQuestions();
    void listsAtOnceWhatAnotherInstanceChanged();
    void answersAlikeOnBothEngines();
    void compressesOnlyWhenAsked_data();
    void compressesOnlyWhenAsked();
    void keepsCompressedListWithItsRevision();
    void keepsQuestionsAndGradesWithTheirRevisions_data();
    void keepsQuestionsAndGradesWithTheirRevisions();
    // The connection layer, the same over either engine: run on SQLite only.
    void timesOutStalledConnections_data();
    void timesOutStalledConnections();
    void refusesLongHeads_data();
    void refusesLongHeads();
    void closesWhenAsked_data();
    void closesWhenAsked();
    void capsOpenConnections();

private:
    QString state(); // everything the three fetching endpoints show
    // A third instance on the case's database with these connection limits; 0 when it failed.
    quint16 listenWith(const ConnectionLimits& limits);
    // Uses m_storage, so it has to be gone before that storage is.
    std::unique_ptr<ZachetServer> m_limitedServer;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared before the server that refers to it, so that it would also outlive the server in
    // destruction.
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<ZachetServer> m_server;
    quint16 m_port = 0;
    // A second instance on the same database, as another process behind a load balancer would be.
    std::unique_ptr<Storage> m_otherStorage;
    std::unique_ptr<ZachetServer> m_otherServer;
    quint16 m_otherPort = 0;
};

void ServerHttpTest::init() {
    QString location;
    QString engine;
    testdb::prepareCase(m_dir, location, engine);
    // No location means no database for this case, so nothing is opened.
    if (location.isEmpty())
        return;
    QString error;
    m_storage = Storage::open(location, &error);
    QVERIFY2(m_storage, qPrintable(error));
    // The callback drops the text it is given, which keeps the test's output short.
    m_server = std::make_unique<ZachetServer>(*m_storage, [](const QString&) {});
    // Port 0 lets the system choose a free one. The port chosen is returned, and 0 means that
    // listening failed.
    m_port = m_server->listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(m_port != 0, qPrintable(error));
    // Opened a second time rather than shared, so that the two instances have nothing but the
    // database in common.
    m_otherStorage = Storage::open(location, &error);
    QVERIFY2(m_otherStorage, qPrintable(error));
    m_otherServer = std::make_unique<ZachetServer>(*m_otherStorage, [](const QString&) {});
    m_otherPort = m_otherServer->listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(m_otherPort != 0, qPrintable(error));
}

// Each server goes before the storage it refers to, and the directory goes last, when no storage
// has a database open in it. Pointers that init() did not get to fill are null, for which reset()
// does nothing.
void ServerHttpTest::cleanup() {
    m_limitedServer.reset();
    m_otherServer.reset();
    m_otherStorage.reset();
    m_server.reset();
    m_storage.reset();
    m_dir.reset();
}

// Joins the raw answers into one text, so comparing two states also notices a changed order. The
// questions are asked for test by test, by the tableName in the list just read.
QString ServerHttpTest::state() {
    const HttpAnswer tests = httpGet(m_port, u"/get_top_data.php"_s);
    QString all = QString::fromUtf8(tests.body) +
                  QString::fromUtf8(httpGet(m_port, u"/getGrades.php"_s).body);
    for (const QStringList& test : rowsOf(tests, testKeys))
        all += QString::fromUtf8(
            postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, test.value(1)}}).body);
    return all;
}

void ServerHttpTest::servesEachEndpoint() {
    // The grades are written straight into the storage, since the requests in this file only read
    // them.
    QCOMPARE(m_storage->appendGrades({{u"Иван"_s, u"5А"_s, u"тест"_s, u"5"_s},
                                      {u"Анна"_s, u"7Б"_s, u"тест"_s, u"4"_s}}),
             Storage::Change::Done);
    const HttpAnswer grades = httpGet(m_port, u"/getGrades.php"_s);
    QCOMPARE(grades.status, 200);
    QCOMPARE(grades.contentType, "application/json; charset=utf-8"_ba);
    QCOMPARE(rowsOf(grades, {u"user"_s, u"class"_s, u"testName"_s, u"grade"_s}),
             (QList<QStringList>{{u"Иван"_s, u"5А"_s, u"тест"_s, u"5"_s},
                                 {u"Анна"_s, u"7Б"_s, u"тест"_s, u"4"_s}}));

    QCOMPARE(httpGet(m_port, u"/get_top_data.php"_s).body, "[]"_ba);
    // Posted as b, then a, so that the expected list shows the order of posting and not one sorted
    // by tableName.
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"b"_s, u"второй"_s)).status, 200);
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"a"_s, u"первый"_s)).status, 200);
    const HttpAnswer tests = httpGet(m_port, u"/get_top_data.php"_s);
    QCOMPARE(tests.status, 200);
    QCOMPARE(tests.contentType, "application/json; charset=utf-8"_ba);
    QCOMPARE(rowsOf(tests, testKeys),
             (QList<QStringList>{
                 {u"второй"_s, u"b"_s, u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"5А"_s, u"второй"_s},
                 {u"первый"_s, u"a"_s, u"5"_s, u"4"_s, u"3"_s, u"2"_s, u"5А"_s, u"первый"_s}}));

    // One question of each type, whose order must be kept as well.
    for (const QString& type : {u"wr"_s, u"ch"_s, u"co"_s})
        QCOMPARE(postForm(m_port, u"/postQuestion.php"_s,
                          questionForm(u"a"_s, u"вопрос "_s + type, type))
                     .status,
                 200);
    // A question of the other test, which must not turn up among those of "a".
    QCOMPARE(postForm(m_port, u"/postQuestion.php"_s, questionForm(u"b"_s, u"чужой"_s)).status,
             200);
    const HttpAnswer questions =
        postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"a"_s}});
    QCOMPARE(questions.status, 200);
    QCOMPARE(questions.contentType, "application/json; charset=utf-8"_ba);
    // Built in the order of questionKeys. The last two values are the empty comparable fields; a
    // null QString equals an empty one.
    QList<QStringList> expected;
    for (const QString& type : {u"wr"_s, u"ch"_s, u"co"_s})
        expected.append(
            {type, u"вопрос "_s + type, u"1"_s, u"а, б"_s, u"б"_s, QString(), QString()});
    QCOMPARE(rowsOf(questions, questionKeys), expected);
    // Asking for the questions of an unknown test is no error but gives an empty list.
    QCOMPARE(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"нет такого"_s}}).body,
             "[]"_ba);

    QCOMPARE(postForm(m_port, u"/removeQuestion.php"_s,
                      {{u"question"_s, u"вопрос ch"_s}, {u"tableName"_s, u"a"_s}})
                 .status,
             200);
    // Index 1 is the "ch" question, the second of wr, ch and co; the other two must stay in their
    // order.
    expected.removeAt(1);
    QCOMPARE(rowsOf(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"a"_s}}),
                    questionKeys),
             expected);

    QCOMPARE(postForm(m_port, u"/removeTest.php"_s, {{u"tableName"_s, u"b"_s}}).status, 200);
    QCOMPARE(rowsOf(httpGet(m_port, u"/get_top_data.php"_s), testKeys).size(), 1);
    // Checks that the test left is the one that was not removed.
    QCOMPARE(rowsOf(httpGet(m_port, u"/get_top_data.php"_s), testKeys).first().value(1), u"a"_s);
}

void ServerHttpTest::keepsTextsVerbatim_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("cyrillic with capitals") << u"Столица Франции — Париж? Ёж"_s;
    QTest::newRow("spaces") << u"  два  пробела  "_s;
    // Ampersand, equals sign, plus and percent all have a meaning in a form body, so they survive
    // only if escaped by the sender and unescaped exactly once.
    QTest::newRow("form signs") << u"a&b=c%20d+e%"_s;
    QTest::newRow("SQL") << u"x'); DROP TABLE tests; --"_s;
    QTest::newRow("quotes and backslash") << u"\"q\" \\ 'p'"_s;
    QTest::newRow("list text") << u"Москва, Париж, , Лондон, "_s;
    QTest::newRow("emoji and line break") << u"🙂\r\nстрока"_s;
    // Characters below U+0020 have to be escaped in JSON, while U+007F may stand as it is; both
    // must come back unchanged.
    QTest::newRow("control characters") << u"\u0001\t\u001f\u007f"_s;
    // The tableName is still "id " here, as the test puts that in front of the text.
    QTest::newRow("empty") << QString();
}

void ServerHttpTest::keepsTextsVerbatim() {
    QFETCH(QString, text);

    // The text stands in every field at once, tableName included, which is data and never SQL.
    const QString tableName = u"id "_s + text;
    // One posting puts the text into seven fields and "id " with the text into tableName, so a
    // field that is trimmed, cut or decoded twice shows in the list.
    QCOMPARE(postForm(m_port, u"/postTest.php"_s,
                      {{u"testName"_s, text},
                       {u"tableName"_s, tableName},
                       {u"author"_s, text},
                       {u"score2"_s, text},
                       {u"score3"_s, text},
                       {u"score4"_s, text},
                       {u"score5"_s, text},
                       {u"class"_s, text}})
                 .status,
             200);
    // The field names of a question equal its keys in the answer, so one list serves for sending
    // and for checking.
    FormFields question;
    for (const QString& key : questionKeys)
        question.append({key, text});
    question.append({u"tableName"_s, tableName});
    QCOMPARE(postForm(m_port, u"/postQuestion.php"_s, question).status, 200);

    // The second value is the tableName, by the order of testKeys; the other seven are the bare
    // text.
    QCOMPARE(rowsOf(httpGet(m_port, u"/get_top_data.php"_s), testKeys),
             (QList<QStringList>{{text, tableName, text, text, text, text, text, text}}));
    const QList<QStringList> questions = {{text, text, text, text, text, text, text}};
    QCOMPARE(rowsOf(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, tableName}}),
                    questionKeys),
             questions);

    // The removal has to find the question by exactly the same text, so matching is checked along
    // with storing.
    QCOMPARE(postForm(m_port, u"/removeQuestion.php"_s,
                      {{u"question"_s, text}, {u"tableName"_s, tableName}})
                 .status,
             200);
    QCOMPARE(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, tableName}}).body,
             "[]"_ba);
    QCOMPARE(postForm(m_port, u"/removeTest.php"_s, {{u"tableName"_s, tableName}}).status, 200);
    QCOMPARE(httpGet(m_port, u"/get_top_data.php"_s).body, "[]"_ba);
}

// Rows with status 200 are requests that are accepted but have nothing to remove; the state must
// stay the same for them too.
void ServerHttpTest::refusesBadInputChangingNothing_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer"); // start of the plain-text answer; empty: not checked

    // Fields given here are encoded properly, so such a row fails for what it says. Rows with
    // malformed bodies are written out by hand below.
    const auto post = [](const char* name, const QString& path, const FormFields& fields,
                         int status, const QByteArray& answer) {
        QTest::newRow(name) << "POST"_ba << path << encodeForm(fields) << status << answer;
    };
    post("postTest without class", u"/postTest.php"_s, without(testForm(u"new"_s), u"class"_s), 400,
         "missing form field \"class\"\n");
    post("postQuestion without score", u"/postQuestion.php"_s,
         without(questionForm(u"t1"_s, u"q2"_s), u"score"_s), 400, "missing form field \"score\"");
    post("postQuestion without tableName", u"/postQuestion.php"_s,
         without(questionForm(u"t1"_s, u"q2"_s), u"tableName"_s), 400,
         "missing form field \"tableName\"");
    post("removeTest without tableName", u"/removeTest.php"_s, {{u"table"_s, u"t1"_s}}, 400,
         "missing form field");
    post("removeQuestion without question", u"/removeQuestion.php"_s, {{u"tableName"_s, u"t1"_s}},
         400, "missing form field \"question\"");
    post("getFullTestData without tableName", u"/getFullTestData.php"_s, {}, 400,
         "missing form field");
    // The body ends after one of the two hex digits of an escape.
    QTest::newRow("malformed escape")
        << "POST"_ba << u"/removeTest.php"_s << "tableName=t%1"_ba << 400 << ""_ba;
    // The digit after the percent sign is "t". A lenient decoder might pass the text on as a name.
    QTest::newRow("escape of non-hex")
        << "POST"_ba << u"/removeTest.php"_s << "tableName=%t1"_ba << 400 << ""_ba;
    // C0 AF is an overlong form of a slash, which UTF-8 forbids. The form is otherwise complete,
    // so an undecodable field nobody asked for is enough to refuse it.
    QTest::newRow("invalid UTF-8 escaped")
        << "POST"_ba << u"/postTest.php"_s << encodeForm(testForm(u"new"_s)) + "&x=%C0%AF"_ba << 400
        << ""_ba;
    // "t1" is an existing test: a text cut at the NUL would remove it.
    QTest::newRow("NUL character") << "POST"_ba << u"/removeTest.php"_s << "tableName=t1%00"_ba
                                   << 400 << "form text contains a NUL character\n"_ba;
    // The byte FF does not occur in UTF-8. It is sent unescaped, so the check has to cover raw
    // bytes as well as decoded escapes.
    QTest::newRow("invalid UTF-8 raw")
        << "POST"_ba << u"/removeTest.php"_s << "tableName=t1\xFF"_ba << 400 << ""_ba;
    QTest::newRow("GET of a POST endpoint")
        << "GET"_ba << u"/removeTest.php"_s << ""_ba << 405 << ""_ba;
    QTest::newRow("POST of a GET endpoint")
        << "POST"_ba << u"/get_top_data.php"_s << "tableName=t1"_ba << 405 << ""_ba;
    QTest::newRow("PUT") << "PUT"_ba << u"/postTest.php"_s << encodeForm(testForm(u"new"_s)) << 405
                         << ""_ba;
    QTest::newRow("unknown path") << "POST"_ba << u"/dropEverything.php"_s << ""_ba << 404 << ""_ba;
    // A path used as a regular expression would let its dot match the X.
    QTest::newRow("dot is not a wildcard")
        << "GET"_ba << u"/getGradesXphp"_s << ""_ba << 404 << ""_ba;
    QTest::newRow("endpoint in a folder")
        << "GET"_ba << u"/x/getGrades.php"_s << ""_ba << 404 << ""_ba;
    // The other fields differ from those of the stored "t1", so a posting that replaced the test
    // would show in the state.
    post("postTest of an existing tableName", u"/postTest.php"_s, testForm(u"t1"_s, u"другой"_s),
         409, "");
    post("postQuestion to an unknown test", u"/postQuestion.php"_s, questionForm(u"нет"_s, u"q2"_s),
         404, "");
    // Removing what is not there counts as done, which makes repeating a removal harmless.
    post("removeTest of an unknown test", u"/removeTest.php"_s, {{u"tableName"_s, u"нет"_s}}, 200,
         "");
    post("removeQuestion of an unknown question", u"/removeQuestion.php"_s,
         {{u"question"_s, u"нет"_s}, {u"tableName"_s, u"t1"_s}}, 200, "");
    // "q1" exists, but in "t1": the question and the tableName have to match together.
    post("removeQuestion in another test", u"/removeQuestion.php"_s,
         {{u"question"_s, u"q1"_s}, {u"tableName"_s, u"t2"_s}}, 200, "");
}

void ServerHttpTest::refusesBadInputChangingNothing() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);

    // Two tests, one question and one grade row, so that a removal or change in any of the three
    // lists would be seen.
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t1"_s)).status, 200);
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t2"_s)).status, 200);
    QCOMPARE(postForm(m_port, u"/postQuestion.php"_s, questionForm(u"t1"_s, u"q1"_s)).status, 200);
    QCOMPARE(m_storage->appendGrades({{u"Иван"_s, u"5А"_s, u"тест"_s, u"5"_s}}),
             Storage::Change::Done);
    const QString before = state();

    // The request is put together by hand, so that the PUT and the malformed bodies reach the
    // server byte for byte, with a true Content-Length.
    const HttpAnswer reply = rawExchange(
        m_port, method + ' ' + path.toUtf8() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QCOMPARE(reply.status, status);
    // An empty expected answer matches any body, so such rows check the status and the form of the
    // error alone.
    QVERIFY2(reply.body.startsWith(answer), reply.body.constData());
    // An error is one line of text with its line break at the end, not a page.
    if (status >= 400)
        QVERIFY2(reply.body.endsWith('\n') && reply.body.count('\n') == 1, reply.body.constData());
    QCOMPARE(state(), before);
}

// The head and the number of bytes sent are separate columns, so a row can declare a length and
// then send nothing.
void ServerHttpTest::limitsBodySize_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("bodySize"); // bytes of the body sent after the head
    QTest::addColumn<int>("status");

    const auto post = [](qint64 declared) -> QByteArray {
        return "POST /postQuestion.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
               "close\r\nContent-Length: " +
               QByteArray::number(declared) + "\r\n\r\n";
    };
    const qint64 mib = 1024 * 1024;
    // The limit itself is still allowed; the next row goes one byte over it.
    QTest::newRow("exactly 1 MiB") << post(mib) << mib << 200;
    QTest::newRow("one byte more") << post(mib + 1) << mib + 1 << 413;
    // No body follows, so the 413 can come from the declared length alone. A server waiting for
    // the body would not answer.
    QTest::newRow("declared 1 GiB, refused before the body")
        << post(1024 * mib) << qint64(0) << 413;
    // The whole body is sent although the length already rules it out; the client must still get
    // to read the answer.
    QTest::newRow("4 MiB sent") << post(4 * mib) << 4 * mib << 413;
    const QByteArray chunked = "POST /postQuestion.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                               "close\r\nTransfer-Encoding: chunked\r\n\r\n";
    // A chunked body has no declared length, so the server has to count the bytes as they come in.
    QTest::newRow("chunked, one byte more") << chunked << mib + 1 << 413;
    QTest::newRow("chunked, 3 MiB sent") << chunked << 3 * mib << 413;
}

void ServerHttpTest::limitsBodySize() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, bodySize);
    QFETCH(int, status);

    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);
    // A valid question whose text fills the body to the size sent.
    QByteArray body;
    if (bodySize > 0) {
        body = encodeForm(questionForm(u"t"_s, u""_s));
        // The form is encoded with an empty question first, and the missing bytes are filled in
        // after "question=". An x needs no escape, so the body grows by exactly bodySize less its
        // present size.
        body.replace("question=",
                     QByteArray("question=" + QByteArray(bodySize - body.size(), 'x')));
    }
    QCOMPARE(body.size(), bodySize);
    // The whole body becomes one chunk: its size in hex, the bytes, then the empty chunk that ends
    // it. For one byte over the limit, 1048577, the size line is 100001.
    if (head.contains("chunked"))
        body = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";

    const HttpAnswer reply = rawExchange(m_port, head + body);
    QCOMPARE(reply.status, status);
    // Shows that the accepted question was stored and that a refused one left nothing behind.
    const qsizetype stored =
        rowsOf(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}),
               questionKeys)
            .size();
    QCOMPARE(stored, status == 200 ? 1 : 0);
}

void ServerHttpTest::removingTestRemovesItsQuestions() {
    // The removed test is the newest row, so that a test made again may take its id: questions
    // left behind would then show under it.
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"other"_s)).status, 200);
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);
    // Both tests get the same question texts, so a removal that went by the text alone would empty
    // the other test as well.
    for (const QString& text : {u"q1"_s, u"q2"_s}) {
        QCOMPARE(postForm(m_port, u"/postQuestion.php"_s, questionForm(u"t"_s, text)).status, 200);
        QCOMPARE(postForm(m_port, u"/postQuestion.php"_s, questionForm(u"other"_s, text)).status,
                 200);
    }
    QCOMPARE(postForm(m_port, u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}).status, 200);
    // The second removal finds nothing and is still answered with 200.
    QCOMPARE(postForm(m_port, u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}).status, 200);

    // A test made again under the same tableName starts without the old questions.
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);
    QCOMPARE(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}).body, "[]"_ba);
    // The two questions of the test that was not removed are still there.
    QCOMPARE(rowsOf(postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"other"_s}}),
                    questionKeys)
                 .size(),
             2);
}

// Opens 200 connections at once, 100 to each instance, so the two storages compete for writing to
// one database. No question may be lost, doubled or refused.
void ServerHttpTest::storesConcurrentQuestions() {
    constexpr int writers = 200;
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);

    // Raw sockets, since QNetworkAccessManager would send only a few at a time over one host.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    // Sized before the first connection, so that each handler can append to its own index.
    QList<QByteArray> answers(writers);
    for (int i = 0; i < writers; ++i) {
        // The raw pointer stays valid after the move below, which moves the owning pointer and not
        // the socket.
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = socket.get();
        connect(raw, &QTcpSocket::readyRead, raw,
                [raw, &answers, i] { answers[i] += raw->readAll(); });
        // Spread over both instances.
        raw->connectToHost(u"127.0.0.1"_s, i % 2 ? m_otherPort : m_port);
        // Written before the connection stands; the socket sends it once connected.
        raw->write(rawPost(u"/postQuestion.php"_s,
                           encodeForm(questionForm(u"t"_s, u"вопрос %1"_s.arg(i)))));
        sockets.push_back(std::move(socket));
    }
    // "ok" with a line break ends the answer to an accepted change. A refused question ends
    // otherwise, so it lets the wait run out.
    const auto answered = [&] {
        return std::all_of(answers.cbegin(), answers.cend(),
                           [](const QByteArray& a) { return a.endsWith("ok\n"); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
    for (const QByteArray& answer : answers)
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());

    const QList<QStringList> stored = rowsOf(
        postForm(m_port, u"/getFullTestData.php"_s, {{u"tableName"_s, u"t"_s}}), questionKeys);
    QCOMPARE(stored.size(), writers);
    // Counts distinct texts: one question stored twice and another lost would still make 200 rows,
    // but 199 texts.
    QSet<QString> texts;
    for (const QStringList& row : stored)
        texts.insert(row.value(1));
    QCOMPARE(texts.size(), writers);
}

void ServerHttpTest::listsAtOnceWhatAnotherInstanceChanged() {
    // Both instances keep the list they answered; a change through one must reach the other's.
    QCOMPARE(httpGet(m_port, u"/get_top_data.php"_s).body, "[]"_ba);
    // Both lists are read while empty, so that each instance has an answer to go out of date.
    QCOMPARE(httpGet(m_otherPort, u"/get_top_data.php"_s).body, "[]"_ba);
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);
    QCOMPARE(rowsOf(httpGet(m_otherPort, u"/get_top_data.php"_s), testKeys).size(), 1);
    // The tableName was taken through the first instance; the second must refuse it as well.
    QCOMPARE(postForm(m_otherPort, u"/postTest.php"_s, testForm(u"t"_s)).status, 409);
    QCOMPARE(postForm(m_otherPort, u"/postTest.php"_s, testForm(u"u"_s)).status, 200);
    // Whole bodies are compared, so the order of the tests has to agree too.
    QCOMPARE(httpGet(m_port, u"/get_top_data.php"_s).body,
             httpGet(m_otherPort, u"/get_top_data.php"_s).body);
    QCOMPARE(rowsOf(httpGet(m_port, u"/get_top_data.php"_s), testKeys).size(), 2);
    // Both removals go through the second instance, and the first must notice them although it
    // took part in neither.
    QCOMPARE(postForm(m_otherPort, u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}).status, 200);
    QCOMPARE(postForm(m_otherPort, u"/removeTest.php"_s, {{u"tableName"_s, u"u"_s}}).status, 200);
    QCOMPARE(httpGet(m_port, u"/get_top_data.php"_s).body, "[]"_ba);
}

// Sends one list of requests to a server on each engine and expects the same status, type and
// body, the error texts included.
void ServerHttpTest::answersAlikeOnBothEngines() {
    QFETCH_GLOBAL(QString, engine);
    // In the SQLite row the comparison would be SQLite with itself.
    if (engine != QLatin1StringView(testdb::postgresql))
        QSKIP("compared with SQLite in the postgresql row");
    // An SQLite server beside this case's PostgreSQL one, each given the same requests.
    QString error;
    // The file lies in the case's directory and so goes away with it.
    const std::unique_ptr<Storage> sqlite =
        Storage::open(m_dir->filePath(u"alike.sqlite"_s), &error);
    QVERIFY2(sqlite, qPrintable(error));
    // Declared after the storage it uses, so that it is destroyed first.
    ZachetServer sqliteServer(*sqlite, [](const QString&) {});
    const quint16 sqlitePort = sqliteServer.listen(QHostAddress::LocalHost, 0, &error);
    QVERIFY2(sqlitePort != 0, qPrintable(error));
    const QList<GradeRow> grades = {{u"Иван"_s, u"5А"_s, u"тест"_s, u"5"_s},
                                    {u"x'); --"_s, u""_s, u"🙂"_s, u"\u0001"_s}};
    QCOMPARE(sqlite->appendGrades(grades), Storage::Change::Done);
    QCOMPARE(m_storage->appendGrades(grades), Storage::Change::Done);

    // The order matters: every request meets what the earlier ones left, on both servers alike.
    QList<std::pair<QString, QByteArray>> requests; // path and body; no body: GET
    for (const QString& text :
         {u"Ёж — Париж?"_s, u"a&b=c%20d+e%"_s, u"x'); DROP TABLE tests; --"_s, u"\"q\" \\ 'p'"_s,
          u"🙂\r\nстрока"_s, u"\u0001\t\u007f"_s, QString()}) {
        // For each text a test and two questions: one with the text itself, one named "2" for the
        // removal below. The last text is empty, so the last test is "id ".
        requests.append({u"/postTest.php"_s, encodeForm(testForm(u"id "_s + text, text))});
        requests.append({u"/postQuestion.php"_s, encodeForm(questionForm(u"id "_s + text, text))});
        requests.append(
            {u"/postQuestion.php"_s, encodeForm(questionForm(u"id "_s + text, u"2"_s))});
    }
    // Repeats the tableName "id " of that last test, hence the conflict.
    requests.append({u"/postTest.php"_s, encodeForm(testForm(u"id "_s))});                 // 409
    requests.append({u"/postQuestion.php"_s, encodeForm(questionForm(u"нет"_s, u"q"_s))}); // 404
    requests.append({u"/postTest.php"_s, encodeForm(without(testForm(u"n"_s), u"class"_s))});
    // The plus stands for a space, so this removes question "2" of the test "id ".
    requests.append({u"/removeQuestion.php"_s, "question=2&tableName=id+"_ba});
    requests.append({u"/removeTest.php"_s, encodeForm({{u"tableName"_s, u"id a&b=c%20d+e%"_s}})});
    requests.append({u"/removeTest.php"_s, "tableName=%00"_ba});
    requests.append({u"/get_top_data.php"_s, "x=1"_ba}); // 405
    // A test with both questions, one that has lost its second, and one that does not exist.
    for (const QString& tableName : {u"id Ёж — Париж?"_s, u"id "_s, u"нет"_s})
        requests.append({u"/getFullTestData.php"_s, encodeForm({{u"tableName"_s, tableName}})});
    // A null body, which the loop below sends as a GET.
    requests.append({u"/get_top_data.php"_s, {}});
    requests.append({u"/getGrades.php"_s, {}});

    for (const auto& [path, body] : requests) {
        const auto ask = [&](quint16 port) {
            return body.isNull() ? httpGet(port, path) : httpPost(port, path, body);
        };
        // SQLite's answer is taken as the expected one.
        const HttpAnswer expected = ask(sqlitePort);
        const HttpAnswer actual = ask(m_port);
        // Status 0 means that no answer came; without this check, two failed requests would count
        // as alike.
        QVERIFY2(expected.status != 0, qPrintable(path));
        QCOMPARE(actual.status, expected.status);
        QCOMPARE(actual.contentType, expected.contentType);
        QCOMPARE(actual.body, expected.body);
    }
}

void ServerHttpTest::compressesOnlyWhenAsked_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("acceptEncoding"); // the header's line; none when empty
    QTest::addColumn<bool>("gzip");

    // The three answers that may be coded. Each is asked for under five different headers below,
    // which makes 15 rows.
    const QList<std::pair<const char*, QByteArray>> lists = {
        {"grades", rawRequest("GET", u"/getGrades.php"_s)},
        {"tests", rawRequest("GET", u"/get_top_data.php"_s)},
        {"questions",
         rawRequest("POST", u"/getFullTestData.php"_s, encodeForm({{u"tableName"_s, u"a"_s}}))},
    };
    for (const auto& [name, request] : lists) {
        // A client that does not mention gzip must get the plain list.
        QTest::addRow("%s, none offered", name) << request << QByteArray() << false;
        QTest::addRow("%s, the client's four", name)
            << request << "Accept-Encoding: gzip, deflate, br, zstd"_ba << true;
        // Header names do not depend on case in HTTP.
        QTest::addRow("%s, the header's name in small letters", name)
            << request << "accept-encoding: gzip"_ba << true;
        QTest::addRow("%s, other codings only", name)
            << request << "Accept-Encoding: deflate, br, zstd"_ba << false;
        // A weight of 0 means "not acceptable", so looking for the word gzip alone would give the
        // wrong answer.
        QTest::addRow("%s, gzip refused by its weight", name)
            << request << "Accept-Encoding: gzip;q=0, deflate"_ba << false;
    }
    // Only lists are coded: a change's answer and an error page stay the short text they are.
    QTest::newRow("a change's answer")
        << rawRequest("POST", u"/postTest.php"_s, encodeForm(testForm(u"c"_s)))
        << "Accept-Encoding: gzip"_ba << false;
    // The form lacks tableName, so the answer is an error although the path is that of a list.
    QTest::newRow("an error") << rawRequest("POST", u"/getFullTestData.php"_s, "x=1"_ba)
                              << "Accept-Encoding: gzip"_ba << false;
}

void ServerHttpTest::compressesOnlyWhenAsked() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, acceptEncoding);
    QFETCH(bool, gzip);

    // Enough repeating rows that the coded list is clearly smaller than the plain one.
    QList<GradeRow> grades;
    for (int i = 0; i < 2000; ++i)
        grades.append({u"Ученик %1"_s.arg(i), u"%1А"_s.arg(5 + i % 7), u"тест %1"_s.arg(i % 9),
                       QString::number(2 + i % 4)});
    QCOMPARE(m_storage->appendGrades(grades), Storage::Change::Done);
    // "b" has no questions. Neither is named "c", which the row posting a test still needs to be
    // free.
    for (const QString& tableName : {u"a"_s, u"b"_s})
        QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(tableName)).status, 200);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(
            postForm(m_port, u"/postQuestion.php"_s, questionForm(u"a"_s, u"вопрос %1"_s.arg(i)))
                .status,
            200);

    // A change's answer is compared with itself: the same request is refused the second time.
    const bool changes = request.startsWith("POST /postTest.php");
    // A list or an error is first asked for without the header, to have the plain answer for
    // comparison.
    const HttpAnswer plain = changes ? HttpAnswer{} : rawExchange(m_port, request);
    const HttpAnswer answer = rawExchange(m_port, withHeader(request, acceptEncoding));
    QVERIFY(answer.status != 0);
    // The coding has to be named exactly when it is used; an absent header reads as empty.
    QCOMPARE(answerHeader(answer, "Content-Encoding"), gzip ? "gzip"_ba : QByteArray());
    if (changes) {
        QCOMPARE(answer.body, "ok\n"_ba);
        return;
    }
    QCOMPARE(answer.status, plain.status);
    QCOMPARE(answerHeader(plain, "Content-Encoding"), QByteArray());
    QCOMPARE(answerHeader(answer, "Content-Type"), answerHeader(plain, "Content-Type"));
    // Expected on the uncoded list too: a cache between client and server has to know that the
    // answer depends on that header, whichever form it holds.
    if (plain.status == 200)
        QCOMPARE(answerHeader(answer, "Vary"), "Accept-Encoding"_ba);
    // Once unpacked, the list must equal the plain one byte for byte.
    QCOMPARE(gzip ? gunzipped(answer.body) : answer.body, plain.body);
    if (gzip)
        QVERIFY2(answer.body.size() < plain.body.size(),
                 qPrintable(u"%1 of %2 bytes"_s.arg(answer.body.size()).arg(plain.body.size())));
}

void ServerHttpTest::keepsCompressedListWithItsRevision() {
    // The gzip of the list is kept beside the list: a change through either instance must reach
    // both, in both codings.
    const QByteArray list = rawRequest("GET", u"/get_top_data.php"_s);
    const QByteArray coded = withHeader(list, "Accept-Encoding: gzip");
    // Reads the list in both codings and returns the plain one if they agree. Otherwise the marker
    // fails the comparison it is used in.
    const auto both = [&](quint16 port) {
        const QByteArray plain = rawExchange(port, list).body;
        const HttpAnswer gzip = rawExchange(port, coded);
        return answerHeader(gzip, "Content-Encoding") == "gzip" && gunzipped(gzip.body) == plain
                   ? plain
                   : "<codings differ>"_ba;
    };
    // Makes the instance keep both forms of the empty list before the other one changes it.
    QCOMPARE(both(m_port), "[]"_ba);
    QCOMPARE(postForm(m_otherPort, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);
    // rowsOf() reads just the body, so the other parts of this answer are left empty or nominal.
    QCOMPARE(rowsOf({200, {}, both(m_port), {}}, testKeys).size(), 1);
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"u"_s)).status, 200);
    QCOMPARE(rowsOf({200, {}, both(m_port), {}}, testKeys).size(), 2);
    QCOMPARE(both(m_port), both(m_otherPort));
    // Removed through the other instance, so the shorter list has to replace both kept forms here.
    QCOMPARE(postForm(m_otherPort, u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}).status, 200);
    QCOMPARE(rowsOf({200, {}, both(m_port), {}}, testKeys).size(), 1);
}

void ServerHttpTest::keepsQuestionsAndGradesWithTheirRevisions_data() {
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("change"); // through the other instance; empty: a grade row
    QTest::addColumn<int>("status");        // of the change
    QTest::addColumn<int>("rows");          // read after the change, 1 before it
    const QByteArray questions =
        rawRequest("POST", u"/getFullTestData.php"_s, encodeForm({{u"tableName"_s, u"t"_s}}));
    const auto post = [](const QString& path, const FormFields& form) {
        return rawRequest("POST", path, encodeForm(form));
    };
    QTest::newRow("a question posted")
        << questions << post(u"/postQuestion.php"_s, questionForm(u"t"_s, u"второй"_s)) << 200
        << 2;
    QTest::newRow("a question removed")
        << questions
        << post(u"/removeQuestion.php"_s, {{u"tableName"_s, u"t"_s}, {u"question"_s, u"первый"_s}})
        << 200 << 0;
    QTest::newRow("the test removed")
        << questions << post(u"/removeTest.php"_s, {{u"tableName"_s, u"t"_s}}) << 200 << 0;
    // Nothing was stored, so the one question must still be listed.
    QTest::newRow("a question refused, of no test")
        << questions << post(u"/postQuestion.php"_s, questionForm(u"нет"_s, u"второй"_s)) << 404
        << 1;
    // The same text is accepted again as a question of its own: repeated texts are not merged.
    QTest::newRow("a question posted twice")
        << questions << post(u"/postQuestion.php"_s, questionForm(u"t"_s, u"первый"_s)) << 200
        << 2;
    // Grades have no request that adds them here, so the empty change tells the test to use the
    // other storage. The status is then not looked at.
    QTest::newRow("a grade row appended") << rawRequest("GET", u"/getGrades.php"_s)
                                          << QByteArray() << 0 << 2;
}

void ServerHttpTest::keepsQuestionsAndGradesWithTheirRevisions() {
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, change);
    QFETCH(int, status);
    QFETCH(int, rows);
    // One test with one question and one grade row, so that either kind of list starts with a
    // single row.
    QCOMPARE(postForm(m_port, u"/postTest.php"_s, testForm(u"t"_s)).status, 200);
    QCOMPARE(postForm(m_port, u"/postQuestion.php"_s, questionForm(u"t"_s, u"первый"_s)).status,
             200);
    const GradeRow grade{u"Иван"_s, u"5А"_s, u"т"_s, u"5"_s};
    QCOMPARE(m_storage->appendGrades({grade}), Storage::Change::Done);
    const QByteArray coded = withHeader(read, "Accept-Encoding: gzip");
    // Both codings of the answer, read through this instance, which keeps them.
    const auto both = [&] {
        const QByteArray plain = rawExchange(m_port, read).body;
        const HttpAnswer gzip = rawExchange(m_port, coded);
        return answerHeader(gzip, "Content-Encoding") == "gzip" && gunzipped(gzip.body) == plain
                   ? QJsonDocument::fromJson(plain).array().size()
                   : -1;
    };
    QCOMPARE(both(), 1);
    // Asked twice before the change: the first reading gives the instance something to keep, the
    // second may be answered from it.
    QCOMPARE(both(), 1);
    // The change goes past the first instance, which has to find out about it from the database.
    if (change.isEmpty())
        QCOMPARE(m_otherStorage->appendGrades({grade}), Storage::Change::Done);
    else
        QCOMPARE(rawExchange(m_otherPort, change).status, status);
    QCOMPARE(both(), rows);
}

// Starts a server with the given limits on the case's first storage. It is held in a member, so
// that it outlives this call and cleanup() can end it before the storage.
quint16 ServerHttpTest::listenWith(const ConnectionLimits& limits) {
    m_limitedServer = std::make_unique<ZachetServer>(*m_storage, [](const QString&) {});
    QString error;
    const quint16 port = m_limitedServer->listen(QHostAddress::LocalHost, 0, &error, limits);
    if (port == 0)
        qWarning("cannot listen: %s", qPrintable(error));
    return port;
}

namespace {

// The two times lie apart so that a case can tell which one acted: an idle connection closed after
// 500 ms would fall short of the 800 ms required of it.
constexpr int headMs = 500;
constexpr int idleMs = 1000;
// How late a close may come after its time, on a loaded machine under the sanitizers; still
// short of the 60 s a connection would be kept without the limits.
constexpr int slackMs = 10000;
// What an answer may take there.
constexpr int answerMs = 30000;

// Reads the engine of the current global data row, so it works only when called from a running
// test function.
bool onSqliteOnly() {
    QFETCH_GLOBAL(QString, engine);
    return engine == QLatin1StringView(testdb::sqlite);
}

} // namespace

void ServerHttpTest::timesOutStalledConnections_data() {
    QTest::addColumn<QByteArray>("sent");     // at once, on connecting
    QTest::addColumn<QByteArray>("trickled"); // then a byte every 50 ms, while the connection lasts
    QTest::addColumn<QByteArray>("answer");   // how what the server sent begins
    QTest::addColumn<int>("closedAfterMs");   // at the earliest

    const QByteArray get = getTopData();
    // Nothing was asked, so the connection closes without an answer.
    QTest::newRow("silent from the start")
        << QByteArray() << QByteArray() << QByteArray() << headMs;
    // 2.6 s of head at this pace: the bytes arriving do not put the deadline off.
    QTest::newRow("head a byte at a time")
        << QByteArray() << get << QByteArray("HTTP/1.1 408 ") << headMs;
    // Declares 100 bytes and sends 10. The body is bound by the same time as the head.
    QTest::newRow("half-sent body")
        << QByteArray(
               "POST /postTest.php HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n"
               "testName=x")
        << QByteArray() << QByteArray("HTTP/1.1 408 ") << headMs;
    // The request is complete and answered, so from then on the longer idle time applies.
    QTest::newRow("idle after an answer")
        << get << QByteArray() << QByteArray("HTTP/1.1 200 ") << idleMs;
}

void ServerHttpTest::timesOutStalledConnections() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, trickled);
    QFETCH(QByteArray, answer);
    QFETCH(int, closedAfterMs);
    if (!onSqliteOnly())
        QSKIP("the same on every engine");

    // Short times, so that the case does not have to wait for the usual ones.
    const quint16 port = listenWith({headMs, idleMs, 0});
    QVERIFY(port != 0);
    Peer peer(port, sent);
    QTimer trickle;
    qsizetype next = 0;
    // Sends the next byte at each tick while the connection is open, so next also tells how far
    // the head had got when the server closed it.
    connect(&trickle, &QTimer::timeout, &trickle, [&] {
        if (next < trickled.size() && peer.open())
            peer.write(trickled.mid(next++, 1));
    });
    trickle.start(50);
    QVERIFY(peer.waitClosed(closedAfterMs + slackMs));
    // A deadline may be a tenth short, on purpose, and a coarse timer a little early.
    QVERIFY2(peer.closedAfterMs >= closedAfterMs * 8 / 10,
             qPrintable(u"closed after %1 ms"_s.arg(peer.closedAfterMs)));
    QVERIFY2(peer.received.startsWith(answer), peer.received.constData());
    // A single answer: the timeout of an idle connection must not add a 408 behind the 200 already
    // sent.
    QCOMPARE(peer.received.count("HTTP/1.1 "), answer.isEmpty() ? 0 : 1);
    // The close came before the head was complete, so it was the deadline that ended it and not an
    // answered request.
    if (!trickled.isEmpty())
        QVERIFY(next < trickled.size());
}

void ServerHttpTest::refusesLongHeads_data() {
    QTest::addColumn<qsizetype>("headBytes");
    QTest::addColumn<int>("status");

    // The limit counts the whole head, from the request line to the empty line at its end, and
    // includes its last byte.
    QTest::newRow("64 KiB exactly") << qsizetype(64 * 1024) << 200;
    QTest::newRow("one byte more") << qsizetype(64 * 1024 + 1) << 431;
    QTest::newRow("a header line of 1 MiB") << qsizetype(1024 * 1024) << 431;
}

void ServerHttpTest::refusesLongHeads() {
    QFETCH(qsizetype, headBytes);
    QFETCH(int, status);
    if (!onSqliteOnly())
        QSKIP("the same on every engine");

    // Filled to the size with one header line; closed after its answer either way.
    QByteArray head = getTopData("HTTP/1.1", "Connection: close\r\nX-Filler: \r\n");
    // "X-Filler: " is 10 characters long, so the filling goes in as the header's value, just
    // before its line break.
    head.insert(head.indexOf("X-Filler: ") + 10, QByteArray(headBytes - head.size(), 'x'));
    QCOMPARE(head.size(), headBytes);
    Peer peer(m_port, head);
    QVERIFY(peer.waitClosed(answerMs));
    QVERIFY2(peer.received.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status) + ' ')),
             peer.received.left(200).constData());
    // A refused head must not harm the server: a new connection is served as usual.
    QCOMPARE(httpGet(m_port, u"/get_top_data.php"_s).status, 200);
}

void ServerHttpTest::closesWhenAsked_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("closes");

    // HTTP/1.1 keeps a connection open unless told otherwise, and HTTP/1.0 closes it unless told
    // otherwise; the rows cover both defaults and what overrides them.
    QTest::newRow("HTTP/1.1") << getTopData() << false;
    QTest::newRow("HTTP/1.1, Connection: close")
        << getTopData("HTTP/1.1", "Connection: close\r\n") << true;
    // The header is a list whose words do not depend on case, and "close" wins over "keep-alive".
    QTest::newRow("HTTP/1.1, Connection: Keep-Alive, CLOSE")
        << getTopData("HTTP/1.1", "Connection: Keep-Alive, CLOSE\r\n") << true;
    QTest::newRow("HTTP/1.0") << getTopData("HTTP/1.0") << true;
    QTest::newRow("HTTP/1.0, Connection: keep-alive")
        << getTopData("HTTP/1.0", "Connection: keep-alive\r\n") << false;
}

void ServerHttpTest::closesWhenAsked() {
    QFETCH(QByteArray, request);
    QFETCH(bool, closes);
    if (!onSqliteOnly())
        QSKIP("the same on every engine");

    Peer peer(m_port, request);
    QVERIFY(peer.waitAnswers(1, answerMs));
    if (closes) {
        // Not the 60 s of an idle connection, nor the 5 s another client once waited.
        QVERIFY(peer.waitClosed(4000));
        return;
    }
    // A short wait shows that no close follows the answer. The second request on the same
    // connection then shows that it is still of use.
    QVERIFY(!peer.waitClosed(300));
    peer.write(request);
    QVERIFY(peer.waitAnswers(2, answerMs));
    QVERIFY(peer.received.startsWith("HTTP/1.1 200 "));
    QVERIFY(peer.open());
}

void ServerHttpTest::capsOpenConnections() {
    if (!onSqliteOnly())
        QSKIP("the same on every engine");
    constexpr int cap = 8;
    // Limits far beyond what the steps take on a loaded machine: no connection times out here.
    constexpr int limitMs = 30000;
    const quint16 port = listenWith({limitMs, limitMs, cap});
    QVERIFY(port != 0);
    QCOMPARE(m_limitedServer->listeners().size(), 1);
    // Belongs to the server, so it is valid as long as m_limitedServer is not replaced.
    const LimitedTcpServer* listener = m_limitedServer->listeners().first();
    QVERIFY(listener);

    // Idle connections fill the cap, accepted one after another; a good request displaces the
    // one idle longest.
    std::vector<std::unique_ptr<Peer>> idle;
    // Waits for every connection to be accepted before opening the next, so that idle[0] is
    // certain to be the oldest.
    for (int i = 0; i < cap; ++i) {
        idle.push_back(std::make_unique<Peer>(port));
        QTRY_COMPARE_WITH_TIMEOUT(listener->openConnections(), i + 1, answerMs);
    }
    // Each close awaited for half the time a connection may stay idle, or in its head: it comes
    // at once, or the cap did not act.
    constexpr int atOnceMs = limitMs / 2;
    // The ninth connection with a cap of 8. It asks to be closed, so it does not take up a place
    // afterwards.
    Peer good(port, getTopData("HTTP/1.1", "Connection: close\r\n"));
    QVERIFY(good.waitClosed(atOnceMs));
    QVERIFY2(good.received.startsWith("HTTP/1.1 200 "), good.received.constData());
    QVERIFY(idle[0]->waitClosed(atOnceMs));
    // One place was needed, so the other seven must be left alone.
    for (int i = 1; i < cap; ++i)
        QVERIFY2(idle[i]->open(), qPrintable(QString::number(i)));
    idle.erase(idle.begin());

    // Every connection in the middle of a head: one more is refused at once, not left hanging.
    idle.push_back(std::make_unique<Peer>(port));
    // Seven were left and one is added. Reaching exactly 8 also means that the displaced and the
    // answered connection are no longer counted.
    QTRY_COMPARE_WITH_TIMEOUT(listener->openConnections(), cap, answerMs);
    // "G" is the first letter of the request whose rest is sent further down. With one byte of a
    // head received, a connection is no longer idle and may not be displaced.
    for (const auto& peer : idle)
        peer->write("G");
    // Waits until the server has read all eight letters; a connection it still took for idle would
    // be displaced instead of the new one being refused.
    QTRY_COMPARE_WITH_TIMEOUT(listener->idleConnections(), 0, answerMs);
    Peer refused(port, getTopData());
    QVERIFY(refused.waitClosed(atOnceMs));
    QVERIFY2(refused.received.startsWith("HTTP/1.1 503 "), refused.received.constData());

    // Those heads completed and answered, their connections are idle and room is made again.
    for (const auto& peer : idle)
        peer->write(getTopData().mid(1));
    // All eight were kept through the refusal, and each gets its answer.
    for (const auto& peer : idle)
        QVERIFY(peer->waitAnswers(1, answerMs));
    // Succeeds by displacing one of the connections that have become idle again, so the refusal
    // lasted no longer than its cause.
    Peer later(port, getTopData("HTTP/1.1", "Connection: close\r\n"));
    QVERIFY(later.waitClosed(answerMs));
    QVERIFY2(later.received.startsWith("HTTP/1.1 200 "), later.received.constData());
}

// Sockets and timers need an event loop but no display. The moc include has to follow, as the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ServerHttpTest)
#include "test_server_http.moc"
